// What the page's script calls: plain C functions over buffers in the
// module's memory. The script puts the key and the text there in UTF-16 and
// shows what comes back; every decision and every message comes from App.
#include "app/Command.h"
#include "app/Error.h"
#include "app/Fingerprint.h"
#include "base/LoopChoice.h"
#include "base/SecureBytes.h"
#include "web/FileCommand.h"
#include "web/PageControls.h"

#include <emscripten/emscripten.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

// What a call gives back to the script.
enum Outcome : int {
    Skipped = 0,
    Done = 1,
    Refused = 2,
    Failed = 3, // out of memory: Message says so, and nothing changed
};

// Room that the script writes into; wiped before it grows or is given back.
template <typename Unit>
class Room {
public:
    Unit* Take(std::size_t size)
    {
        if (size > units_.size()) {
            Forget();
            units_ = std::vector<Unit>(size);
        }
        return units_.data();
    }
    void Forget() { Base::Wipe(units_.data(), units_.size() * sizeof(Unit)); }
    std::u16string_view View(std::size_t size) const
    {
        return {reinterpret_cast<const char16_t*>(units_.data()), size};
    }
    std::span<const Unit> Span(std::size_t size) const { return {units_.data(), size}; }

private:
    std::vector<Unit> units_;
};

Room<char16_t> keyRoom;
Room<char16_t> textRoom;
Room<std::uint8_t> fileRoom;
std::u16string result;
std::u16string message;
std::optional<App::Fingerprint> print;
std::unique_ptr<Web::FileCommand> file;

void Replace(std::u16string& text, std::u16string value)
{
    Base::Wipe(text.data(), text.size() * sizeof(char16_t));
    text = std::move(value);
}

App::Command CommandOf(int command) { return command == 0 ? App::Command::Encrypt : App::Command::Decrypt; }

int Failure(const std::exception& error)
{
    Replace(message, App::ErrorReportText(error));
    return Failed;
}

} // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE char16_t* kn_key_room(std::size_t units) { return keyRoom.Take(units); }
EMSCRIPTEN_KEEPALIVE char16_t* kn_text_room(std::size_t units) { return textRoom.Take(units); }

// Runs a command (0 encrypts, 1 decrypts) on the key and the text put in
// their rooms: Done leaves the new text in the result and any warning in
// the message, Refused the refusal in the message.
EMSCRIPTEN_KEEPALIVE int kn_run(int command, std::size_t keyUnits, std::size_t textUnits)
{
    try {
        Web::PageControls controls(keyRoom.View(keyUnits), textRoom.View(textUnits));
        App::CommandResult outcome = App::RunCommand(CommandOf(command), controls);
        textRoom.Forget();
        Replace(message, outcome.Outcome == App::CommandOutcome::Refused ? outcome.Message : outcome.Warning);
        if (outcome.Outcome == App::CommandOutcome::Done)
            Replace(result, std::move(controls.Written()));
        return outcome.Outcome == App::CommandOutcome::Done      ? Done
               : outcome.Outcome == App::CommandOutcome::Refused ? Refused
                                                                 : Skipped;
    } catch (const std::exception& error) {
        textRoom.Forget();
        return Failure(error);
    }
}

EMSCRIPTEN_KEEPALIVE const char16_t* kn_result_data() { return result.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t kn_result_size() { return result.size(); }
// The script has shown the result: the module's copy goes.
EMSCRIPTEN_KEEPALIVE void kn_result_forget() { Replace(result, {}); }
EMSCRIPTEN_KEEPALIVE const char16_t* kn_message_data() { return message.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t kn_message_size() { return message.size(); }

// The key's fingerprint: its 16 bits, or -1 when the key box gives none;
// its label goes to the message, its cells (row by row, bit 0 first) and
// colour come from the two calls after.
EMSCRIPTEN_KEEPALIVE int kn_fingerprint(std::size_t keyUnits)
{
    print = App::KeyTextFingerprint(keyRoom.View(keyUnits));
    keyRoom.Forget();
    Replace(message, print ? App::FingerprintLabel(*print) : std::u16string());
    return print ? print->Value : -1;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kn_fingerprint_cells()
{
    std::uint32_t cells = 0;
    for (std::size_t i = 0; print && i < print->Cells.size(); ++i)
        cells |= std::uint32_t{print->Cells[i]} << i;
    return cells;
}

EMSCRIPTEN_KEEPALIVE std::uint32_t kn_fingerprint_colour() { return print ? print->Colour : 0; }

// The eye's name, in the message.
EMSCRIPTEN_KEEPALIVE void kn_show_key_label(int shown)
{
    Replace(message, std::u16string(App::ShowKeyLabel(shown != 0)));
}

// A command on a file: begins (Done, or Refused for the key), then takes
// the file's pieces through the file room and gives the result's pieces.
// `toFile` is 1 where the page writes the result to a file as it goes.
EMSCRIPTEN_KEEPALIVE int kn_file_begin(int command, std::size_t keyUnits, int toFile)
{
    try {
        file.reset();
        const std::u16string_view key = keyRoom.View(keyUnits);
        Replace(message, Web::FileCommand::KeyRefusal(CommandOf(command), key));
        if (message.empty())
            file = std::make_unique<Web::FileCommand>(CommandOf(command), key,
                                                      toFile != 0 ? App::Wording::PageFile : App::Wording::Page);
        keyRoom.Forget();
        return message.empty() ? Done : Refused;
    } catch (const std::exception& error) {
        keyRoom.Forget();
        return Failure(error);
    }
}

// The name of the loops this module runs, in ASCII, ended by a zero byte:
// "simd128" in the module built with SIMD128, "portable" in the other.
EMSCRIPTEN_KEEPALIVE const char* kn_loops() { return Base::ImplementationName(Base::ActiveImplementation()).data(); }

// How far the module's memory has been used: its data, its stack and its
// heap at the highest it has reached (the heap is never given back), for
// tests and benchmarks.
EMSCRIPTEN_KEEPALIVE std::size_t kn_memory_used() { return reinterpret_cast<std::uintptr_t>(sbrk(0)); }

// The most bytes a piece of the file may hold.
EMSCRIPTEN_KEEPALIVE std::size_t kn_file_block() { return Stream::ChunkSize; }
EMSCRIPTEN_KEEPALIVE std::uint8_t* kn_file_room(std::size_t bytes) { return fileRoom.Take(bytes); }

namespace {
// The result's bytes from the last piece, in the stream's own buffer: the
// script copies them out before the next piece, so that the module's memory
// holds one piece's worth whatever the file's size.
std::span<const std::uint8_t> fileOut;
}

// The next piece of the file (or, with `last`, its end): Done with the
// result's next bytes at kn_file_data, Refused with the message, or Failed.
EMSCRIPTEN_KEEPALIVE int kn_file_push(std::size_t bytes, int last)
{
    try {
        fileOut = {}; // nothing to take should the piece fail
        fileOut = last ? file->Finish() : file->Push(fileRoom.Span(bytes));
        fileRoom.Forget();
        if (!file->Refusal().empty()) {
            Replace(message, file->Refusal());
            return Refused;
        }
        if (last)
            Replace(message, file->Warning());
        return Done;
    } catch (const std::exception& error) {
        return Failure(error);
    }
}

EMSCRIPTEN_KEEPALIVE const std::uint8_t* kn_file_data() { return fileOut.data(); }
EMSCRIPTEN_KEEPALIVE std::size_t kn_file_size() { return fileOut.size(); }
// The result's last bytes go with the stream, whose buffers are wiped as
// they are freed.
EMSCRIPTEN_KEEPALIVE void kn_file_end()
{
    fileOut = {};
    file.reset();
}

} // extern "C"
