// F1 and F12, each only with Shift, Alt and Ctrl up.
#include "app/Keys.h"

#include <doctest/doctest.h>

#include <vector>

using App::FunctionKey;
using App::KeyAction;

// The rule holds at compile time, where a front end may use it.
static_assert(App::KeyDownAction(FunctionKey::F1, false, false, false) == KeyAction::ShowHelp);

// Checks the rule that turns a key and the state of three modifiers into an action for the window.
// KeyDownAction gets all it needs as arguments and keeps no state, so a front end can translate
// its own key codes to FunctionKey, call it and carry out the result.
TEST_CASE("the keys the window acts on")
{
    struct Case {
        const char* name;
        FunctionKey key;
        bool shift;
        bool alt;
        bool ctrl;
        KeyAction action;
    };
    // Each modifier is tried alone with F1 and with F12, so a rule that overlooks one of them
    // fails a case that names it. Other gives None even with no modifier down.
    const std::vector<Case> cases = {
        {"F1", FunctionKey::F1, false, false, false, KeyAction::ShowHelp},
        {"F12", FunctionKey::F12, false, false, false, KeyAction::ToggleStayOnTop},
        {"Shift+F1", FunctionKey::F1, true, false, false, KeyAction::None},
        {"Alt+F1", FunctionKey::F1, false, true, false, KeyAction::None},
        {"Ctrl+F1", FunctionKey::F1, false, false, true, KeyAction::None},
        {"Shift+F12", FunctionKey::F12, true, false, false, KeyAction::None},
        {"Alt+F12", FunctionKey::F12, false, true, false, KeyAction::None},
        {"Ctrl+F12", FunctionKey::F12, false, false, true, KeyAction::None},
        {"Ctrl+Alt+Shift+F12", FunctionKey::F12, true, true, true, KeyAction::None},
        {"another key", FunctionKey::Other, false, false, false, KeyAction::None},
        {"another key with Ctrl", FunctionKey::Other, false, false, true, KeyAction::None},
    };
    for (const Case& c : cases) {
        INFO(c.name);
        CHECK(App::KeyDownAction(c.key, c.shift, c.alt, c.ctrl) == c.action);
    }
}
