// The command-line tool's UTF-8 conversion against the window's, whatever
// the blocks the text arrives in; every case runs on the portable loops and,
// where the processor has them, on the vector loops.
#include "AnsiUtf8.h"
#include "CliTestSupport.h"
#include "CodePage1252.h"
#include "TextCodec.h"

#include <QObject>
#include <QTest>

#include <optional>
#include <random>
#include <vector>

using namespace CliTestSupport;
using CodePage::Utf8Failure;

Q_DECLARE_METATYPE(std::vector<int>)

namespace {

// On a failure, Bytes still holds what was converted before it, and Failure is empty when the
// whole text went through.
struct Result {
    QByteArray Bytes;
    std::optional<Utf8Failure> Failure;
};

// Converts `utf8` cut at the given positions.
Result ToAnsiInPieces(const QByteArray& utf8, const std::vector<int>& cuts)
{
    // One converter serves all the pieces, because a character may be split between two of them
    // and because lines and columns are counted from the start of the text, not of the piece.
    CodePage::Utf8ToAnsi converter;
    Result result;
    int from = 0;
    std::vector<int> ends = cuts;
    ends.push_back(static_cast<int>(utf8.size()));
    for (int end : ends) {
        const QByteArray piece = utf8.mid(from, end - from);
        // The output can be longer than the piece, as an LF becomes CR LF, so the room is asked of
        // the converter and not taken from the input size.
        std::vector<std::uint8_t> out(CodePage::Utf8ToAnsi::MaxOutput(piece.size()));
        const CodePage::Converted converted = converter.Convert(Bytes(piece), out.data());
        result.Bytes += ToQByteArray({out.data(), converted.Size});
        if (converted.Failure) {
            // The first failure ends the conversion. The remaining pieces and Finish are skipped,
            // so nothing later can replace it.
            result.Failure = converted.Failure;
            return result;
        }
        from = end;
    }
    // A character cut short by the end of the text shows up only here: after "é\xE2\x82" the
    // converter has been waiting for a third byte.
    result.Failure = converter.Finish();
    return result;
}

QByteArray ToUtf8InPieces(const QByteArray& ansi, const std::vector<int>& cuts)
{
    // This direction has neither a failure nor a Finish. A CR that ends the text must therefore be
    // written by the call that reads it, and an LF that opens the next piece must be recognised as
    // the rest of the same break.
    CodePage::AnsiToUtf8 converter;
    QByteArray result;
    int from = 0;
    std::vector<int> ends = cuts;
    ends.push_back(static_cast<int>(ansi.size()));
    for (int end : ends) {
        const QByteArray piece = ansi.mid(from, end - from);
        // One byte can become three: 0x80, the euro sign, is E2 82 AC in UTF-8.
        std::vector<std::uint8_t> out(CodePage::AnsiToUtf8::MaxOutput(piece.size()));
        result += ToQByteArray({out.data(), converter.Convert(Bytes(piece), out.data())});
        from = end;
    }
    return result;
}

// Whole, cut once at every position, and one byte at a time.
std::vector<std::vector<int>> Cuttings(int size)
{
    // The inner braces make one empty list, which stands for the uncut text. A text of three bytes
    // gives {}, {0}, {1}, {2}, {3} and {1,2}. The callers convert the whole text once per list, so
    // the work grows with the square of its length.
    std::vector<std::vector<int>> cuttings{{}};
    for (int i = 0; i <= size; ++i)
        cuttings.push_back({i});
    std::vector<int> everyByte;
    for (int i = 1; i < size; ++i)
        everyByte.push_back(i);
    cuttings.push_back(everyByte);
    return cuttings;
}

QString Describe(const std::vector<int>& cuts)
{
    QStringList parts;
    for (int c : cuts)
        parts << QString::number(c);
    return "cut at [" + parts.join(',') + "]";
}

// Every character Windows-1252 holds, in UTF-8, without the line breaks.
QByteArray WholeCodePage()
{
    QString text;
    // Zero is left out as well, which leaves 253 characters. Bytes the code page does not assign,
    // such as 0x81, are taken as the control character of the same number.
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            text += QChar(CodePage::ToUnicode(static_cast<std::uint8_t>(b)));
    return text.toUtf8();
}

} // namespace

class CodecTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase_data();
    void init();

    void toAnsiMatchesWindow_data();
    void toAnsiMatchesWindow();
    void unencodableMatchesWindow_data();
    void unencodableMatchesWindow();
    void invalidUtf8_data();
    void invalidUtf8();
    void byteOrderMark();
    void randomTextsMatchWindow_data();
    void randomTextsMatchWindow();
    void failuresFarIn_data();
    void failuresFarIn();
    void toUtf8MatchesWindow_data();
    void toUtf8MatchesWindow();
};

void CodecTest::initTestCase_data()
{
    // A column of the global table: Qt Test runs each test function once for every row added here,
    // so a processor without the vector loops runs the tests once and the others twice.
    QTest::addColumn<bool>("vector");
    QTest::newRow("portable") << false;
    if (CodePage::TextVectorLoopsAvailable())
        QTest::newRow("vector") << true;
}

void CodecTest::init()
{
    // The choice of loops is a setting shared by all converters, so it is made again before each
    // row of each test function.
    QFETCH_GLOBAL(bool, vector);
    CodePage::UseTextVectorLoops(vector);
}

void CodecTest::toAnsiMatchesWindow_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("ascii") << QByteArray("Bonjour, le monde.");
    QTest::newRow("whole code page") << WholeCodePage();
    // The length is given because a literal without one would end at its zero byte.
    QTest::newRow("zero byte") << QByteArray("a\0b", 3);
    QTest::newRow("LF") << QByteArray("un\ndeux\n");
    QTest::newRow("CR LF") << QByteArray("un\r\ndeux\r\n");
    QTest::newRow("lone CR") << QByteArray("un\rdeux\r");
    QTest::newRow("CR CR LF") << QByteArray("un\r\r\ndeux");
    QTest::newRow("LF CR") << QByteArray("un\n\rdeux");
    QTest::newRow("empty lines") << QByteArray("\n\n\r\n\r\r\n");
    QTest::newRow("line and paragraph separators") << QByteArray("a\u2028b\u2029c");
    QTest::newRow("tabs and spaces") << QByteArray("\tà  la\t ligne ");
    QTest::newRow("accents in a long line")
        << QByteArray("Là-bas, l'été où l'œuf coûtait 3 € « et » … voilà ; ŽžŸ™ fin!");
    // Specials at every place of an eight-byte word, after long ASCII runs.
    QByteArray runs;
    // The run grows from 0 to 16 characters, and CR LF, 'é' and a lone CR take turns behind it:
    // "\r\n", "xé", "xx\r", "xxx\r\n" and so on. The specials thus drift across the word edges.
    for (int i = 0; i < 17; ++i)
        runs += QByteArray(i, 'x') + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "é" : "\r");
    QTest::newRow("specials at every offset") << runs;
}

void CodecTest::toAnsiMatchesWindow()
{
    QFETCH(QByteArray, utf8);
    // The window converts the text once, whole; each cutting must then give exactly these bytes.
    const QByteArray expected = Ansi(utf8);
    for (const auto& cuts : Cuttings(static_cast<int>(utf8.size()))) {
        const Result result = ToAnsiInPieces(utf8, cuts);
        QVERIFY2(!result.Failure, qPrintable(Describe(cuts)));
        QVERIFY2(result.Bytes == expected, qPrintable(Describe(cuts)));
    }
}

void CodecTest::unencodableMatchesWindow_data()
{
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<uint>("character");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    // The emoji is two UTF-16 units in the window's text and four bytes in UTF-8, yet both sides
    // must report one character, at column 3.
    QTest::newRow("emoji") << QByteArray("ab😀c") << 0x1F600u << 1 << 3;
    QTest::newRow("first character") << QByteArray("😀") << 0x1F600u << 1 << 1;
    QTest::newRow("narrow no-break space after accents")
        << QByteArray("été\u202F!") << 0x202Fu << 1 << 4;
    QTest::newRow("third line after CR LF and CR")
        << QByteArray("un\r\ndeux\r\u0100") << 0x100u << 3 << 1;
    QTest::newRow("after a separator") << QByteArray("a\u2028bc\u4E2D") << 0x4E2Du << 2 << 3;
    QTest::newRow("C1 control without a byte") << QByteArray("x\u0085") << 0x85u << 1 << 2;
    QTest::newRow("replacement character") << QByteArray("\n\n\uFFFD") << 0xFFFDu << 3 << 1;
    // Only at the start of the text is U+FEFF a signature; after 'a' it is an ordinary character
    // that the code page lacks.
    QTest::newRow("byte-order mark not first") << QByteArray("a\uFEFF") << 0xFEFFu << 1 << 2;
}

void CodecTest::unencodableMatchesWindow()
{
    QFETCH(QByteArray, utf8);
    QFETCH(uint, character);
    QFETCH(int, line);
    QFETCH(int, column);

    Cipher::SecureBytes ignored;
    const auto window = Platform::TextToAnsi(QString::fromUtf8(utf8), ignored);
    // The window is held to the table first, so the table's numbers are known to be its own before
    // the tool is compared with them.
    QVERIFY(window);
    QCOMPARE(uint(window->Character), character);
    QCOMPARE(window->Line, line);
    QCOMPARE(window->Column, column);

    for (const auto& cuts : Cuttings(static_cast<int>(utf8.size()))) {
        const Result result = ToAnsiInPieces(utf8, cuts);
        QVERIFY2(result.Failure, qPrintable(Describe(cuts)));
        QCOMPARE(result.Failure->What, Utf8Failure::Kind::Unencodable);
        QCOMPARE(uint(result.Failure->Character), character);
        QCOMPARE(result.Failure->Line, std::uint64_t(line));
        QCOMPARE(result.Failure->Column, std::uint64_t(column));
    }
}

void CodecTest::invalidUtf8_data()
{
    QTest::addColumn<QByteArray>("utf8");
    // The bytes to report run from the start of the sequence to the byte that broke it, that one
    // included: E9 announces three bytes, so "\xE9 " is reported with its space. C0 can start no
    // character and is reported alone.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xE9 noir") << QByteArray("\xE9\x20") << 1 << 4;
    QTest::newRow("lone continuation") << QByteArray("a\n\x80") << QByteArray("\x80") << 2 << 1;
    QTest::newRow("overlong two bytes") << QByteArray("\xC0\x80") << QByteArray("\xC0") << 1 << 1;
    QTest::newRow("overlong three bytes")
        << QByteArray("\xE0\x80\x80") << QByteArray("\xE0\x80") << 1 << 1;
    // ED must be followed by 80 to 9F, since higher values would encode surrogates; A0 is refused
    // at once, without waiting for the third byte.
    QTest::newRow("surrogate") << QByteArray("ab\xED\xA0\x80") << QByteArray("\xED\xA0") << 1 << 3;
    QTest::newRow("beyond U+10FFFF")
        << QByteArray("\xF4\x90\x80\x80") << QByteArray("\xF4\x90") << 1 << 1;
    QTest::newRow("FF") << QByteArray("\r\n\r\nx\xFF") << QByteArray("\xFF") << 3 << 2;
    // No further byte arrives to break this sequence, so Finish has to report it, with the two
    // bytes read so far and column 2, where the sequence starts.
    QTest::newRow("cut short by the end") << QByteArray("é\xE2\x82") << QByteArray("\xE2\x82") << 1 << 2;
    QTest::newRow("cut short by ASCII") << QByteArray("\xE2\x82z") << QByteArray("\xE2\x82z") << 1 << 1;
}

void CodecTest::invalidUtf8()
{
    QFETCH(QByteArray, utf8);
    QFETCH(QByteArray, bytes);
    QFETCH(int, line);
    QFETCH(int, column);
    // The window would refuse the replacement characters such bytes become.
    Cipher::SecureBytes ignored;
    QVERIFY(Platform::TextToAnsi(QString::fromUtf8(utf8), ignored));

    for (const auto& cuts : Cuttings(static_cast<int>(utf8.size()))) {
        const Result result = ToAnsiInPieces(utf8, cuts);
        QVERIFY2(result.Failure, qPrintable(Describe(cuts)));
        QCOMPARE(result.Failure->What, Utf8Failure::Kind::Invalid);
        // The piece and the converter are gone by now, so the failure has to hold the bytes
        // itself, even when they came from two pieces.
        QCOMPARE(ToQByteArray({result.Failure->Bytes, result.Failure->ByteCount}), bytes);
        QCOMPARE(result.Failure->Line, std::uint64_t(line));
        QCOMPARE(result.Failure->Column, std::uint64_t(column));
    }
}

void CodecTest::byteOrderMark()
{
    // A file's signature is not part of its text; columns count after it.
    const QByteArray text = "\xEF\xBB\xBF" "été\n€";
    for (const auto& cuts : Cuttings(static_cast<int>(text.size()))) {
        const Result result = ToAnsiInPieces(text, cuts);
        QVERIFY(!result.Failure);
        QCOMPARE(result.Bytes, QByteArray("\xE9t\xE9\r\n\x80"));
    }
    // The literal is split because "ab" would otherwise be read as more digits of the \xBF escape.
    // The cut falls inside the mark, which must still take no column: a, b and U+0100 are columns
    // 1 to 3.
    const Result refused = ToAnsiInPieces("\xEF\xBB\xBF" "ab\u0100", {1});
    QVERIFY(refused.Failure);
    QCOMPARE(refused.Failure->Column, std::uint64_t(3));
}

void CodecTest::randomTextsMatchWindow_data()
{
    QTest::addColumn<int>("maxCount");
    QTest::newRow("short") << 60;
    QTest::newRow("long, for the vector loops") << 2000;
}

void CodecTest::randomTextsMatchWindow()
{
    // Texts drawn from characters that exercise every path, cut at random,
    // both ways.
    QFETCH(int, maxCount);
    // Each entry has a Windows-1252 form, so no failure is expected. "\r" and "\n" are also listed
    // apart, so that chance can join them into a CR LF.
    const QStringList pool = {"a", "Z", " ", "\t", "\n", "\r", "\r\n", "é", "€", "’", "\u2028",
                              "\u0081", "ÿ", "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx",
                              "\u2029", "\u009D", "à", "Ç", "«", "\u00A0", "œ", "Ÿ", "Š",
                              "™", "…", "—", "ƒ", "˜"};
    // The seed is fixed, so a failing round can be repeated.
    std::mt19937 random(20250);
    for (int round = 0; round < 300; ++round) {
        QString text;
        const int count = std::uniform_int_distribution<int>(0, maxCount)(random);
        for (int i = 0; i < count; ++i)
            text += pool[std::uniform_int_distribution<int>(0, pool.size() - 1)(random)];
        const QByteArray utf8 = text.toUtf8();
        std::vector<int> cuts;
        for (int at = 0; at < utf8.size();) {
            // A step of 0 is allowed and repeats a cut, which gives an empty piece. Steps reach 10
            // for the short texts and 333 for the long ones.
            at += std::uniform_int_distribution<int>(0, maxCount / 6)(random);
            if (at < utf8.size())
                cuts.push_back(at);
        }
        const Result result = ToAnsiInPieces(utf8, cuts);
        QVERIFY(!result.Failure);
        const QByteArray ansi = Ansi(utf8);
        QVERIFY2(result.Bytes == ansi, qPrintable(Describe(cuts) + " of " + utf8.toHex()));
        const QByteArray back = Platform::AnsiToText(Bytes(ansi)).toUtf8();
        // The cuts were drawn for the UTF-8 text and can lie past the end of the often shorter
        // `ansi`. The slices there are simply empty, so each byte is still converted once.
        QVERIFY2(ToUtf8InPieces(ansi, cuts) == back, qPrintable(Describe(cuts) + " of " + ansi.toHex()));
    }
}

void CodecTest::failuresFarIn_data()
{
    // Long enough that the vector loops meet the lines before the fault.
    QTest::addColumn<QByteArray>("utf8");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<bool>("invalid");
    QByteArray lines;
    for (int i = 0; i < 40; ++i)
        lines += QByteArray(i, 'x') + (i % 2 ? "é\n" : "\r\nà");
    QTest::newRow("emoji after many lines") << lines + "ab😀" << 41 << 3 << false;
    QTest::newRow("Latin-1 byte after many lines") << lines + "ab\xE9z" << 41 << 3 << true;
    QTest::newRow("emoji in a long first line")
        << QByteArray(100, 'y') + "ééé😀" << 1 << 104 << false;
    QTest::newRow("C1 control amid letters")
        << QByteArray(40, 'q') + "\xC2\x85" + QByteArray(40, 'q') << 1 << 41 << false;
    // 'œ', 'Œ' and U+0151 share the lead byte C5, so the second byte decides. Thirty letters and
    // two good characters put the fault at column 33.
    QTest::newRow("C5 letter the code page lacks")
        << QByteArray(30, 'q') + "œŒ\xC5\x91" + QByteArray(60, 'q') << 1 << 33 << false;
    QTest::newRow("E2 character the code page lacks")
        << QByteArray(30, 'q') + "’€™\xE2\x80\xAF" + QByteArray(60, 'q') << 1 << 34 << false;
    // U+0080 is not the byte 0x80, which stands for the euro sign; it has no place in the code
    // page and must be refused.
    QTest::newRow("U+0080 amid letters")
        << QByteArray(20, 'q') + "éé\xC2\x80" + QByteArray(60, 'q') << 1 << 23 << false;
}

void CodecTest::failuresFarIn()
{
    QFETCH(QByteArray, utf8);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(bool, invalid);
    // Invalid bytes reach the window as replacement characters, so its answer is compared only for
    // characters that are valid but have no byte.
    if (!invalid) {
        Cipher::SecureBytes ignored;
        const auto window = Platform::TextToAnsi(QString::fromUtf8(utf8), ignored);
        QVERIFY(window);
        QCOMPARE(window->Line, line);
        QCOMPARE(window->Column, column);
    }
    // A few cuts replace the full set for these longer texts: none, one at 33, and a single byte
    // on its own between 64 and 65.
    for (const auto& cuts : {std::vector<int>{}, std::vector<int>{33}, std::vector<int>{64, 65}}) {
        const Result result = ToAnsiInPieces(utf8, cuts);
        QVERIFY2(result.Failure, qPrintable(Describe(cuts)));
        QCOMPARE(result.Failure->What,
                 invalid ? Utf8Failure::Kind::Invalid : Utf8Failure::Kind::Unencodable);
        QCOMPARE(result.Failure->Line, std::uint64_t(line));
        QCOMPARE(result.Failure->Column, std::uint64_t(column));
    }
}

void CodecTest::toUtf8MatchesWindow_data()
{
    QTest::addColumn<QByteArray>("ansi");
    QByteArray everyByte;
    for (int b = 0; b < 256; ++b)
        everyByte += static_cast<char>(b);
    QTest::newRow("every byte") << everyByte;
    QTest::newRow("line breaks") << QByteArray("a\r\nb\rc\nd\r\r\n\n\re\r");
    // The first CR is the eighth byte and its LF the ninth, so the pair lies across the edge of an
    // eight-byte word.
    QTest::newRow("CR LF at word edges") << QByteArray("1234567\r\n89abcdef\r\n\r\n");
    std::mt19937 random(7);
    QByteArray mixed;
    // Runs of 'k' ending in a lone CR alternate with five random bytes; when the first of these is
    // an LF, it completes a CR LF.
    for (int i = 0; i < 64; ++i)
        mixed += i % 2 ? RandomBytes(random, 5) : QByteArray(i % 13, 'k') + "\r";
    QTest::newRow("random with runs") << mixed;
}

void CodecTest::toUtf8MatchesWindow()
{
    QFETCH(QByteArray, ansi);
    const QByteArray expected = Platform::AnsiToText(Bytes(ansi)).toUtf8();
    for (const auto& cuts : Cuttings(static_cast<int>(ansi.size())))
        QVERIFY2(ToUtf8InPieces(ansi, cuts) == expected, qPrintable(Describe(cuts)));
}

// The tests need no application object. The include that follows brings in the meta-object code,
// which a class with Q_OBJECT declared in a .cpp file requires.
QTEST_APPLESS_MAIN(CodecTest)
#include "CodecTest.moc"
