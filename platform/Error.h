#pragma once

#include <QString>

#include <stdexcept>

namespace Platform {

// A failure of the platform layer that the user is shown: `Text()` is the
// message exactly as it appears, `Subject()` what it is about (a path).
class Error : public std::runtime_error {
public:
    explicit Error(const QString& text, const QString& subject = {})
        : std::runtime_error(text.toStdString()), text_(text), subject_(subject)
    {
    }

    const QString& Text() const noexcept { return text_; }
    const QString& Subject() const noexcept { return subject_; }

private:
    QString text_;
    QString subject_;
};

} // namespace Platform
