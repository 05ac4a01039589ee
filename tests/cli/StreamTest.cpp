// Encryption and decryption block by block give the window's result for the
// whole text, wherever the blocks are cut.
#include "CipherStream.h"
#include "CliTestSupport.h"

#include <QObject>
#include <QTest>

#include <random>
#include <type_traits>
#include <vector>

using namespace CliTestSupport;
using Cli::Mode;

// Lets a Mode be stored in a column of the test tables; the macro has to stand outside any
// namespace.
Q_DECLARE_METATYPE(Cli::Mode)

namespace {

// Feeds `input` cut at `cuts` (positions in increasing order).
template <typename Stream>
QByteArray InPieces(Stream& stream, const QByteArray& input, const std::vector<qsizetype>& cuts)
{
    QByteArray out;
    qsizetype from = 0;
    // Declared outside the loops so that the two ways of feeding a decrypt stream alternate over
    // the whole input, also when each piece is a single block.
    bool useRoom = true;
    std::vector<qsizetype> ends = cuts;
    ends.push_back(input.size());
    for (qsizetype end : ends) {
        for (qsizetype at = from; at < end; useRoom = !useRoom) {
            // Each block in its own buffer, gone after Push, as the tool
            // reads; or, where the stream offers it, read into its room.
            const qsizetype size = std::min<qsizetype>(end - at, qsizetype(Cli::ChunkSize));
            const QByteArray block = input.mid(at, size);
            // Decided at compile time, so Room and PushRoom are asked of DecryptStream alone. If
            // its room is empty at the moment, the block goes through Push below.
            if constexpr (std::is_same_v<Stream, Cli::DecryptStream>) {
                if (useRoom && !stream.Room().empty()) {
                    std::memcpy(stream.Room().data(), block.constData(), size_t(size));
                    out += ToQByteArray(stream.PushRoom(size_t(size)));
                    at += size;
                    // This still runs the loop's own step, so useRoom flips here as it does after
                    // Push.
                    continue;
                }
            }
            // The result is copied into `out` before the stream is used again, so it does not
            // matter if the stream reuses its output buffer.
            out += ToQByteArray(stream.Push(Bytes(block)));
            at += size;
        }
        from = end;
    }
    // Needed even for an empty input: the end of the output, such as the line break after an
    // encrypted text, can be written only once the input is known to be over.
    out += ToQByteArray(stream.Finish());
    return out;
}

QByteArray Encrypt(const QByteArray& key, Mode mode, const QByteArray& input,
                   const std::vector<qsizetype>& cuts)
{
    // The stream is given a view of the key's bytes, so the key is a named variable declared
    // before the stream and outlives it.
    const QByteArray ansiKey = Ansi(key);
    Cli::EncryptStream stream(Bytes(ansiKey), mode);
    return InPieces(stream, input, cuts);
}

QByteArray Decrypt(const QByteArray& key, Mode mode, const QByteArray& input,
                   const std::vector<qsizetype>& cuts)
{
    const QByteArray ansiKey = Ansi(key);
    // A new stream for each call, so nothing carries over from one cutting to the next.
    Cli::DecryptStream stream(Bytes(ansiKey), mode);
    return InPieces(stream, input, cuts);
}

// Whole; short inputs cut once at every place, and into runs of one to
// seven bytes so that every group edge is met; longer ones cut at random.
std::vector<std::vector<qsizetype>> Cuttings(qsizetype size)
{
    std::vector<std::vector<qsizetype>> cuttings{{}};
    // Cutting at each place costs one run per byte, which is why it is kept to 64 bytes.
    if (size <= 64)
        for (qsizetype i = 1; i < size; ++i)
            cuttings.push_back({i});
    for (qsizetype step = 1; step <= 7; ++step) {
        std::vector<qsizetype> cuts;
        for (qsizetype at = step; at < size; at += step)
            cuts.push_back(at);
        // Inputs above 4096 bytes keep only the runs of seven, since smaller steps would mean very
        // many tiny calls.
        if (size <= 4096 || step == 7)
            cuttings.push_back(cuts);
    }
    // The seed comes from the size, so a given input is cut at the same places in each run.
    std::mt19937 random(size_t(size) * 31 + 1);
    for (int round = 0; round < 3; ++round) {
        std::vector<qsizetype> cuts;
        for (qsizetype at = 0;;) {
            // The upper bound is at least 1, which keeps the range valid for sizes below 5. The
            // lower bound of 1 makes the positions strictly increase and the loop end.
            at += std::uniform_int_distribution<qsizetype>(1, std::max<qsizetype>(size / 5, 1))(random);
            if (at >= size)
                break;
            cuts.push_back(at);
        }
        cuttings.push_back(cuts);
    }
    return cuttings;
}

QByteArray WholeCodePageText()
{
    QByteArray ansi;
    // CR and LF are included here. The bytes are turned into the window's text at once, so the
    // result is already in the form a decrypted text is shown in and can serve as its own expected
    // value.
    for (int b = 1; b < 256; ++b)
        ansi += static_cast<char>(b);
    return Platform::AnsiToText(Bytes(ansi)).toUtf8();
}

// The window's text for `utf8`, shown again: line breaks come back as LF.
QByteArray AsShown(const QByteArray& utf8)
{
    return Platform::AnsiToText(Bytes(Ansi(utf8))).toUtf8();
}

QByteArray Wrapped(const QByteArray& text, int width, const QByteArray& lineBreak)
{
    QByteArray out;
    // The break also follows the last line, however short: ten characters at width 7 give seven, a
    // break, three and a break. A width of 1 puts it after each byte.
    for (qsizetype at = 0; at < text.size(); at += width)
        out += text.mid(at, width) + lineBreak;
    return out;
}

} // namespace

class StreamTest : public QObject {
    Q_OBJECT

private slots:
    void encryptMatchesWindow_data();
    void encryptMatchesWindow();
    void decryptMatchesWindow_data();
    void decryptMatchesWindow();
    void chunkEdges_data();
    void chunkEdges();
    void textErrors_data();
    void textErrors();
    void removeWhiteSpace_data();
    void removeWhiteSpace();
};

void StreamTest::encryptMatchesWindow_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("input");
    std::mt19937 random(11);
    QTest::newRow("text: empty") << Mode::Text << QByteArray("k") << QByteArray();
    QTest::newRow("text: one byte") << Mode::Text << QByteArray("k") << QByteArray("a");
    QTest::newRow("text: two bytes") << Mode::Text << QByteArray("k") << QByteArray("ab");
    QTest::newRow("text: three bytes") << Mode::Text << QByteArray("clé") << QByteArray("abc");
    QTest::newRow("text: thirty bytes") << Mode::Text << QByteArray("clé") << QByteArray(30, 'z');
    QTest::newRow("text: lines and accents")
        << Mode::Text << QByteArray("Mot de passe €")
        << QByteArray("Première ligne\nDeuxième, « citée »\r\n\r\n\tTroisième… 3 €\rfin\n");
    QTest::newRow("text: whole code page") << Mode::Text << QByteArray("k") << WholeCodePageText();
    QTest::newRow("binary: empty") << Mode::Binary << QByteArray("k") << QByteArray();
    QTest::newRow("binary: one byte") << Mode::Binary << QByteArray("k") << QByteArray("\xFF");
    // Zero bytes are data in binary mode and must not end the input.
    QTest::newRow("binary: zero bytes") << Mode::Binary << QByteArray("k") << QByteArray(5, '\0');
    QTest::newRow("binary: line breaks kept")
        << Mode::Binary << QByteArray("k") << QByteArray("a\nb\r\nc\r");
    // The key 'Ÿ' is two bytes in UTF-8 but the single byte 0x9F in Windows-1252, so the wrong
    // form of the key would give another ciphertext.
    QTest::newRow("binary: random 1000") << Mode::Binary << QByteArray("Ÿ") << RandomBytes(random, 1000);
}

void StreamTest::encryptMatchesWindow()
{
    QFETCH(Mode, mode);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, input);
    const bool binary = mode == Mode::Binary;
    // In text mode the tool ends its output with a line break the window does not write, so an
    // empty text gives "\n" alone. In binary mode nothing is added.
    const QByteArray expected = WindowEncrypt(key, input, binary) + (binary ? "" : "\n");
    for (const auto& cuts : Cuttings(input.size()))
        QCOMPARE(Encrypt(key, mode, input, cuts), expected);
}

void StreamTest::decryptMatchesWindow_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("cipherText");
    QTest::addColumn<QByteArray>("plain");

    const QByteArray key = "clé €";
    const QByteArray text = "Première ligne\nDeuxième, « citée »\r\n\r\n\tTroisième… 3 €\rfin\n";
    // Encrypted by the window and not by the tool, so that a mistake made alike in the tool's two
    // directions cannot cancel out.
    const QByteArray cipher = WindowEncrypt(key, text, false);
    QTest::newRow("text: one line") << Mode::Text << key << cipher << AsShown(text);
    QTest::newRow("text: with the tool's line break")
        << Mode::Text << key << cipher + "\n" << AsShown(text);
    QTest::newRow("text: wrapped with CR LF")
        << Mode::Text << key << Wrapped(cipher, 7, "\r\n") << AsShown(text);
    QTest::newRow("text: spaces and tabs everywhere")
        << Mode::Text << key << Wrapped(cipher, 1, " \t") << AsShown(text);
    QTest::newRow("text: whole code page")
        << Mode::Text << key << WindowEncrypt(key, WholeCodePageText(), false)
        << WholeCodePageText();
    // Not a ciphertext: whatever the window makes of it, the tool makes too.
    const QByteArray stray = cipher.left(9) + "é" + cipher.mid(9);
    QTest::newRow("text: stray accent") << Mode::Text << key << stray
                                        << WindowDecrypt(key, stray, false);
    // Ciphertexts broken off early, where the last characters may not make a full group. The
    // window's own answer is the expected one.
    for (int length : {1, 2, 3, 4, 5})
        QTest::addRow("text: %d characters", length)
            << Mode::Text << key << cipher.left(length) << WindowDecrypt(key, cipher.left(length), false);
    QTest::newRow("text: empty") << Mode::Text << key << QByteArray() << QByteArray();
    QTest::newRow("text: only white space") << Mode::Text << key << QByteArray(" \r\n\t") << QByteArray();

    std::mt19937 random(3);
    const QByteArray bytes = RandomBytes(random, 3000);
    const QByteArray binaryCipher = WindowEncrypt(key, bytes, true);
    QTest::newRow("binary: random 3000") << Mode::Binary << key << binaryCipher << bytes;
    QTest::newRow("binary: wrapped with LF")
        << Mode::Binary << key << Wrapped(binaryCipher, 76, "\n") << bytes;
    QTest::newRow("binary: empty") << Mode::Binary << key << QByteArray() << QByteArray();
}

void StreamTest::decryptMatchesWindow()
{
    QFETCH(Mode, mode);
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, cipherText);
    QFETCH(QByteArray, plain);
    // For the rows whose plain text is written out, this confirms that the window agrees with it
    // before the tool is tried.
    QCOMPARE(WindowDecrypt(key, cipherText, mode == Mode::Binary), plain);
    for (const auto& cuts : Cuttings(cipherText.size()))
        QCOMPARE(Decrypt(key, mode, cipherText, cuts), plain);
}

void StreamTest::chunkEdges_data()
{
    QTest::addColumn<Mode>("mode");
    QTest::addColumn<QByteArray>("input");
    std::mt19937 random(5);
    const qsizetype chunk = qsizetype(Cli::ChunkSize);
    // Sizes just below, at and above three chunks, so that the last block is nearly full, full, or
    // holds a few bytes.
    for (qsizetype extra : {-1, 0, 1, 2, 3, 5})
        QTest::addRow("binary: three chunks %+lld", static_cast<long long>(extra))
            << Mode::Binary << RandomBytes(random, size_t(3 * chunk + extra));
    // A two-byte character, then a CR LF, then a three-byte one straddle the
    // chunk edges.
    QByteArray text(chunk - 1, 'a');
    // The 'é' takes the last byte of chunk one and the first of chunk two. After chunk - 2 letters
    // the CR ends chunk two and the LF opens chunk three; after chunk - 3 more, the euro sign has
    // two bytes in chunk three and one in the next.
    text += "é" + QByteArray(chunk - 2, 'b') + "\r\n" + QByteArray(chunk - 3, 'c') + "€ fin";
    QTest::newRow("text: characters across chunks") << Mode::Text << text;
    QByteArray lines;
    while (lines.size() < 3 * chunk)
        lines += "Ligne numéro " + QByteArray::number(lines.size()) + " — ça va\r\n";
    QTest::newRow("text: many lines") << Mode::Text << lines;
}

void StreamTest::chunkEdges()
{
    QFETCH(Mode, mode);
    QFETCH(QByteArray, input);
    const QByteArray key = "clé";
    const bool binary = mode == Mode::Binary;
    const QByteArray expected = WindowEncrypt(key, input, binary) + (binary ? "" : "\n");
    const qsizetype chunk = qsizetype(Cli::ChunkSize);
    // Full chunks as the tool reads them, and chunks one short of full.
    for (const std::vector<qsizetype>& cuts :
         {std::vector<qsizetype>{}, {chunk - 1, 2 * chunk - 2, 3 * chunk - 3}}) {
        // The second set of cuts makes blocks of chunk - 1 bytes, so the stream's own edges and
        // those of the input drift apart. The same cuts serve for the ciphertext, whose remainder
        // goes in as full chunks.
        const QByteArray cipher = Encrypt(key, mode, input, cuts);
        QVERIFY(cipher == expected);
        const QByteArray back = Decrypt(key, mode, cipher, cuts);
        // Binary data must return byte for byte; a text returns as the window shows it, with its
        // line breaks as LF.
        QVERIFY(back == (binary ? input : AsShown(input)));
    }
}

void StreamTest::textErrors_data()
{
    QTest::addColumn<bool>("encrypt");
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("line");
    // The first chunk holds only letters, and both line breaks come in the second. The line count
    // must carry on across chunks to arrive at 3.
    QTest::newRow("encrypt: emoji in a later chunk")
        << true << QByteArray(qsizetype(Cli::ChunkSize) + 10, 'a') + "\n\n😀" << 3;
    QTest::newRow("encrypt: Latin-1 text") << true << QByteArray("un\ndeux\xE9") << 2;
    // C3 announces a second byte that never comes, so the error can be raised only when the stream
    // is finished.
    QTest::newRow("encrypt: cut short at the end") << true << QByteArray("\xC3") << 1;
    QTest::newRow("decrypt: emoji in a ciphertext") << false << QByteArray("abcd\r\nef😀") << 2;
}

void StreamTest::textErrors()
{
    QFETCH(bool, encrypt);
    QFETCH(QByteArray, input);
    QFETCH(int, line);
    try {
        if (encrypt)
            Encrypt("k", Mode::Text, input, {});
        else
            Decrypt("k", Mode::Text, input, {});
        // Reached only if no exception was thrown; without it, a text wrongly accepted would let
        // the row pass.
        QFAIL("the text converted");
    } catch (const Cli::TextError& error) {
        QCOMPARE(error.Failure.Line, std::uint64_t(line));
    }
    // Bytes are bytes.
    if (encrypt)
        QCOMPARE(Encrypt("k", Mode::Binary, input, {}), WindowEncrypt("k", input, true));
}

void StreamTest::removeWhiteSpace_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("none") << QByteArray("abcdefghijklmnopq") << QByteArray("abcdefghijklmnopq");
    QTest::newRow("all four kinds") << QByteArray(" a\tb\rc\nd ") << QByteArray("abcd");
    QTest::newRow("only white space") << QByteArray(" \t\r\n \t\r\n\n") << QByteArray();
    // Vertical tab, form feed and the zero byte are not among the four kinds removed. The length
    // of 7 keeps the literal from ending at its zero.
    QTest::newRow("other controls kept") << QByteArray("a\0b\x01\x0B\x0C\x1F", 7)
                                         << QByteArray("a\0b\x01\x0B\x0C\x1F", 7);
    QTest::newRow("long runs between breaks")
        << QByteArray("0123456789abcdefg\r\n0123456789abcdefg\n ")
        << QByteArray("0123456789abcdefg0123456789abcdefg");
    // 0xA0 is the no-break space of Windows-1252, but to this function it is an ordinary byte and
    // stays.
    QTest::newRow("high bytes") << QByteArray("\xA0\xFF \x80") << QByteArray("\xA0\xFF\x80");
    // Past the blocks that are skipped whole, at every place of a block.
    for (int at : {63, 64, 65, 100, 127, 128, 191}) {
        QByteArray text(200, 'k');
        text[at] = '\n';
        // The space moves the other way as the break advances: a break at 63 has it at 168, behind
        // the break, and one at 191 has it at 104, in front. Both go, which leaves 198 letters.
        text[199 - at / 2] = '\x20';
        QTest::addRow("long, breaks at %d", at) << text << QByteArray(text).replace(' ', "").replace('\n', "");
    }
}

void StreamTest::removeWhiteSpace()
{
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // The function works in place, so it is given a copy and the row's input stays as it was.
    QByteArray data = input;
    const std::size_t size =
        Cli::RemoveWhiteSpace(reinterpret_cast<std::uint8_t*>(data.data()), size_t(data.size()));
    // Only the first `size` bytes are the result; what lies behind them is left over from the
    // longer input.
    QCOMPARE(data.left(qsizetype(size)), expected);
}

QTEST_APPLESS_MAIN(StreamTest)
#include "StreamTest.moc"
