#pragma once

#include <QString>

#include <exception>

// Start-up services of the application object.
namespace Platform {

// The program's title: the caption of every message box.
inline constexpr char16_t ApplicationTitle[] = u"Korvanote";

// Sets the application's title (its name) and the application icon.
void InitApplication();

// The text the default error report shows for `text`: a full stop is added
// when the text is not empty and its last character comes after ".".
QString ErrorReportText(const QString& text);

// The default error report: a message box with an error icon, one OK button
// and the application title as caption, showing the exception's text.
void ShowException(const std::exception& error);
void ShowUnknownException();

} // namespace Platform
