#pragma once

#include "Cipher.h"
#include "TextCodec.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <random>
#include <span>

// What the window's commands make of a key and a text, for comparing the
// command-line tool with them; and small byte helpers.
namespace CliTestSupport {

inline std::span<const std::uint8_t> Bytes(const QByteArray& a)
{
    return {reinterpret_cast<const std::uint8_t*>(a.constData()),
            static_cast<std::size_t>(a.size())};
}

inline QByteArray ToQByteArray(std::span<const std::uint8_t> bytes)
{
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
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
    Cipher::SecureBytes bytes;
    if (Platform::TextToAnsi(QString::fromUtf8(utf8), bytes))
        qFatal("the test text does not convert to Windows-1252");
    return ToQByteArray(bytes.Bytes());
}

// The encrypt command: the key box and the text area as the window reads
// them, then the cipher's sequence. `binary` takes the text's bytes as they are.
inline QByteArray WindowEncrypt(const QByteArray& keyUtf8, const QByteArray& text, bool binary)
{
    Cipher::KeyText.Assign(Bytes(Ansi(keyUtf8)));
    Cipher::WorkText.Assign(Bytes(binary ? text : Ansi(text)));
    Cipher::Encrypt();
    return ToQByteArray(Cipher::WorkText.Bytes());
}

// The decrypt command: white space is removed before decoding, and the
// result shown as text (without the window's cut at a zero byte).
inline QByteArray WindowDecrypt(const QByteArray& keyUtf8, const QByteArray& cipherText,
                                bool binary)
{
    QByteArray work = binary ? cipherText : Ansi(cipherText);
    work.removeIf([](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
    Cipher::KeyText.Assign(Bytes(Ansi(keyUtf8)));
    Cipher::WorkText.Assign(Bytes(work));
    Cipher::Decrypt();
    const QByteArray plain = ToQByteArray(Cipher::WorkText.Bytes());
    return binary ? plain : Platform::AnsiToText(Bytes(plain)).toUtf8();
}

} // namespace CliTestSupport
