// e2e_decrypt KEY: decrypts the ciphertext on standard input with KEY (both
// UTF-8) and writes the plaintext to standard output as UTF-8, each CR LF as
// LF. The end-to-end test reads the window's result through the clipboard
// and checks it with this.

#include "cipher/Cipher.h"
#include "platform/TextCodec.h"

#include <QString>

#include <cstdio>
#include <iostream>
#include <iterator>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: e2e_decrypt KEY < ciphertext\n");
        return 2;
    }
    const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    Base::SecureBytes key;
    Base::SecureBytes text;
    if (Platform::TextToAnsi(QString::fromUtf8(argv[1]), key)
        || Platform::TextToAnsi(QString::fromUtf8(input.data(), static_cast<qsizetype>(input.size())), text)) {
        std::fprintf(stderr, "e2e_decrypt: a character outside the code page\n");
        return 1;
    }
    Cipher::KeyText = std::move(key);
    Cipher::WorkText = std::move(text);
    Cipher::Decrypt();
    const QByteArray out = Platform::AnsiToText(Cipher::WorkText.Bytes()).toUtf8();
    std::fwrite(out.constData(), 1, static_cast<std::size_t>(out.size()), stdout);
    Cipher::Release();
    return 0;
}
