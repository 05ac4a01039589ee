// The printable six-bit encoding: known answers, round trips, the decoder's
// lengths and its arithmetic on texts that no encoder produced.
#include "CipherTestSupport.h"
#include "Stream.h"

#include <QObject>
#include <QTest>

using namespace CipherTestSupport;

namespace {

QByteArray Encoded(const QByteArray& bytes)
{
    Cipher::WorkText.Assign(Bytes(bytes));
    Cipher::SixBitEncode();
    return ToQByteArray(Cipher::WorkText);
}

QByteArray Decoded(const QByteArray& text)
{
    Cipher::WorkText.Assign(Bytes(text));
    Cipher::SixBitDecode();
    return ToQByteArray(Cipher::WorkText);
}

QByteArray ReferenceDecoded(const QByteArray& text)
{
    ReferenceCipher reference;
    reference.WorkText = ToVector(text);
    reference.SixBitDecode();
    return ToQByteArray(reference.WorkText);
}

bool AllInAlphabet(const QByteArray& text)
{
    for (char c : text)
        if (c < ';' || c > 'z')
            return false;
    return true;
}

} // namespace

class SixBitTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Cipher::Release(); }

    void knownEncodings_data();
    void knownEncodings();
    void roundTripEveryLength();
    void roundTripEveryByteValue();
    void lengths_data();
    void lengths();
    void textsNoEncoderMade_data();
    void textsNoEncoderMade();
    void blocksEqualWhole_data();
    void blocksEqualWhole();
};

void SixBitTest::knownEncodings_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("characters");

    QTest::newRow("a") << QByteArray("a") << QByteArray("\\K");
    QTest::newRow("ab") << QByteArray("ab") << QByteArray("\\]O");
    QTest::newRow("abc") << QByteArray("abc") << QByteArray("\\]^P");
    QTest::newRow("zero byte") << QByteArray(1, '\0') << QByteArray(";;");
    QTest::newRow("byte 255") << QByteArray("\xFF") << QByteArray("zk");
    QTest::newRow("top bits in the high character, first byte highest")
        << QByteArray("\x00\x80\xFF", 3) << QByteArray(";;zF");
    QTest::newRow("two groups") << QByteArray("abcabc") << QByteArray("\\]^P\\]^P");
}

void SixBitTest::knownEncodings()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, characters);
    QCOMPARE(Encoded(bytes), characters);
    QCOMPARE(Decoded(characters), bytes);
}

void SixBitTest::roundTripEveryLength()
{
    std::mt19937 random(20250101);
    for (std::size_t n = 0; n <= 400; ++n) {
        const QByteArray bytes = RandomBytes(random, n);
        const QByteArray text = Encoded(bytes);
        QCOMPARE(std::size_t(text.size()), n + (n + 2) / 3);
        QVERIFY2(AllInAlphabet(text), qPrintable(QString("length %1").arg(n)));
        QCOMPARE(Decoded(text), bytes);
    }
}

void SixBitTest::roundTripEveryByteValue()
{
    // i & 255 for i < 768 puts every value at each of a group's three places.
    QByteArray groups;
    for (int i = 0; i < 768; ++i)
        groups.append(static_cast<char>(i));
    QCOMPARE(Decoded(Encoded(groups)), groups);

    // And in the final groups of one and two bytes.
    for (int v = 0; v < 256; ++v) {
        const QByteArray one(1, static_cast<char>(v));
        const QByteArray two = QByteArray(1, static_cast<char>(255 - v)) + one;
        const QByteArray four = QByteArray("xyz") + one;
        const QByteArray five = QByteArray("xyz") + two;
        for (const QByteArray& bytes : {one, two, four, five})
            QCOMPARE(Decoded(Encoded(bytes)), bytes);
    }
}

void SixBitTest::lengths_data()
{
    QTest::addColumn<int>("characters");
    QTest::addColumn<int>("bytes");

    QTest::newRow("0") << 0 << 0;
    QTest::newRow("1: never read") << 1 << 0;
    QTest::newRow("2") << 2 << 1;
    QTest::newRow("3") << 3 << 2;
    QTest::newRow("4") << 4 << 3;
    QTest::newRow("5: the fifth ignored") << 5 << 3;
    QTest::newRow("6") << 6 << 4;
    QTest::newRow("7") << 7 << 5;
    QTest::newRow("8") << 8 << 6;
    QTest::newRow("4g + 0, several blocks") << 4000 << 3000;
    QTest::newRow("4g + 1, several blocks") << 4001 << 3000;
    QTest::newRow("4g + 2, several blocks") << 4002 << 3001;
    QTest::newRow("4g + 3, several blocks") << 4003 << 3002;
}

void SixBitTest::lengths()
{
    QFETCH(int, characters);
    QFETCH(int, bytes);
    QCOMPARE(Cipher::DecodedLength(characters), std::size_t(bytes));
    // Any characters, not only the alphabet's.
    QByteArray text;
    for (int i = 0; i < characters; ++i)
        text.append(static_cast<char>(i * 37));
    QCOMPARE(Decoded(text).size(), bytes);
    if (characters % 4 != 1)
        QCOMPARE(Cipher::EncodedLength(bytes), std::size_t(characters));
}

void SixBitTest::textsNoEncoderMade_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("one character") << QByteArray("A") << QByteArray();
    QTest::newRow("five characters, the fifth ignored") << QByteArray("\\]^P!") << QByteArray("abc");
    // High value -17: -17 div 16 = -1 gives 3, -17 div 4 = -4 gives 0, -17 gives 3.
    QTest::newRow("high value -17") << QByteArray(";;;*") << QByteArray("\xC0\x00\xC0", 3);
    // High value -59 (a zero byte): quotients -3 and -14, bits 1, 2, 1.
    QTest::newRow("zero byte as the high character") << QByteArray("abc\0", 4) << QByteArray("\x66\xA7\x68");
    // High value -46 (CR): quotients -2 and -11, bits 2, 1, 2.
    QTest::newRow("CR as the high character") << QByteArray("abc\r") << QByteArray("\xA6\x67\xA8");
    // High value 196: quotients 12 and 49, bits 0, 1, 0.
    QTest::newRow("byte 255 as the high character") << QByteArray("abc\xFF") << QByteArray("\x26\x67\x28");
    // Low characters below the alphabet wrap modulo 256.
    QTest::newRow("zero bytes as low characters") << QByteArray("\0\0\0;", 4) << QByteArray("\xC5\xC5\xC5");
    QTest::newRow("spaces as low characters") << QByteArray("   z") << QByteArray("\xE5\xE5\xE5");
    // Extra characters after a ciphertext make a final group of their own,
    // whose high character is the last one; the complete groups keep their bytes.
    QTest::newRow("ciphertext then CR LF") << QByteArray("\\]^P\r\n") << QByteArray("abc\xD2");
    QTest::newRow("ciphertext then three characters")
        << QByteArray("\\]^Pabx") << QByteArray("abc\xE6\xE7");
}

void SixBitTest::textsNoEncoderMade()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(Decoded(text), bytes);
    QCOMPARE(ReferenceDecoded(text), bytes);
}

void SixBitTest::blocksEqualWhole_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("shorter than a block") << 20;
    QTest::newRow("a few blocks") << 1000;
    QTest::newRow("many blocks") << 100003;
}

// The command-line tool encodes in blocks of multiples of 3 bytes and decodes
// in blocks of multiples of 4 characters; the pieces must join up exactly.
void SixBitTest::blocksEqualWhole()
{
    QFETCH(int, size);
    std::mt19937 random(size);
    const QByteArray bytes = RandomBytes(random, size);
    const auto in = Bytes(bytes);

    std::vector<std::uint8_t> whole(Cipher::EncodedLength(in.size()));
    Cipher::EncodeSixBit(in, whole.data());
    std::vector<std::uint8_t> pieces(whole.size());
    std::uniform_int_distribution<std::size_t> groups(0, 40);
    for (std::size_t done = 0, out = 0; done < in.size();) {
        const std::size_t take = std::min(3 * groups(random), in.size() - done);
        Cipher::EncodeSixBit(in.subspan(done, take), pieces.data() + out);
        done += take;
        out += Cipher::EncodedLength(take);
    }
    QVERIFY(pieces == whole);

    // Any text decodes the same whole, in pieces, and in place.
    const auto text = in; // arbitrary bytes as characters
    std::vector<std::uint8_t> decoded(Cipher::DecodedLength(text.size()));
    Cipher::DecodeSixBit(text, decoded.data());
    QCOMPARE(ToQByteArray(decoded), ReferenceDecoded(bytes));
    std::vector<std::uint8_t> decodedPieces(decoded.size());
    for (std::size_t done = 0, out = 0; done < text.size();) {
        const std::size_t take = std::min(4 * groups(random), text.size() - done);
        Cipher::DecodeSixBit(text.subspan(done, take), decodedPieces.data() + out);
        done += take;
        out += Cipher::DecodedLength(take);
    }
    QVERIFY(decodedPieces == decoded);
    std::vector<std::uint8_t> inPlace(text.begin(), text.end());
    Cipher::DecodeSixBit(inPlace, inPlace.data());
    inPlace.resize(decoded.size());
    QVERIFY(inPlace == decoded);
}

QTEST_APPLESS_MAIN(SixBitTest)
#include "SixBitTest.moc"
