#pragma once

#include "app/Command.h"
#include "cipher/Cipher.h"
#include "platform/TextCodec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <random>
#include <span>
#include <string>

// What the window's commands make of a key and a text, for comparing the
// command-line tool with them; and small byte helpers.
namespace CliTestSupport {

inline std::span<const std::uint8_t> Bytes(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()), static_cast<std::size_t>(a.size())};
}

inline QByteArray ToQByteArray(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
}

inline QByteArray RandomBytes(std::mt19937& random, std::size_t size)
{
    QByteArray a(static_cast<qsizetype>(size), Qt::Uninitialized);
    std::uniform_int_distribution<int> byte(0, 255);
    for (char& c : a)
        c = static_cast<char>(byte(random));
    return a;
}

// The window's conversion of a typed text; these tests only give it texts
// that convert.
inline QByteArray Ansi(const QByteArray& utf8)
{
    Base::SecureBytes bytes;
    if (Platform::TextToAnsi(QString::fromUtf8(utf8), bytes))
        qFatal("the test text does not convert to Windows-1252");
    return ToQByteArray(bytes.Bytes());
}

// The window's key box and text area holding UTF-8 texts, as its commands
// see them; the text area takes the result as it is given (without the
// window's cut at a zero byte).
class WindowControls : public App::CommandControls {
public:
    WindowControls(const QByteArray& keyUtf8, const QByteArray& textUtf8)
        : key_(QString::fromUtf8(keyUtf8).toStdU16String())
        , text_(QString::fromUtf8(textUtf8).toStdU16String())
    {}

    std::u16string Key() const override { return key_; }
    bool TextIsEmpty() const override { return text_.empty(); }
    std::size_t TextLength() const override { return text_.size(); }
    void ReadText(const App::TextSink& take) const override { take(text_); }
    void SetRunning(bool) override {}
    void WriteText(std::span<const std::uint8_t> bytes) override { Written = ToQByteArray(bytes); }

    QByteArray Written;

private:
    std::u16string key_;
    std::u16string text_;
};

// The window's command on a key and a text; these tests only give it texts
// that convert. An empty text stays empty.
inline QByteArray WindowCommand(App::Command command, const QByteArray& keyUtf8, const QByteArray& textUtf8)
{
    WindowControls controls(keyUtf8, textUtf8);
    const App::CommandResult result = App::RunCommand(command, controls);
    if (result.Outcome == App::CommandOutcome::Refused)
        qFatal("the test text does not convert to Windows-1252");
    return controls.Written;
}

// The encrypt command. `binary` takes the text's bytes as they are, which no
// text area could hold: they go to the command's cipher part directly.
inline QByteArray WindowEncrypt(const QByteArray& keyUtf8, const QByteArray& text, bool binary)
{
    if (!binary)
        return WindowCommand(App::Command::Encrypt, keyUtf8, text);
    App::RunCipher(App::Command::Encrypt, Base::SecureBytes(Bytes(Ansi(keyUtf8))), Base::SecureBytes(Bytes(text)));
    return ToQByteArray(Cipher::WorkText.Bytes());
}

// The decrypt command, its result shown as text unless `binary`.
inline QByteArray WindowDecrypt(const QByteArray& keyUtf8, const QByteArray& cipherText, bool binary)
{
    const QByteArray plain = WindowCommand(App::Command::Decrypt, keyUtf8, cipherText);
    return binary ? plain : Platform::AnsiToText(Bytes(plain)).toUtf8();
}

} // namespace CliTestSupport
