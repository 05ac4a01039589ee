#pragma once

#include <exception>

// Start-up services of the application object.
namespace Platform {

// Sets the application's title (its name) and the application icon.
void InitApplication();

// The default error report: a message box with an error icon, one OK button
// and the application title as caption, showing the exception's text.
void ShowException(const std::exception& error);
void ShowUnknownException();

} // namespace Platform
