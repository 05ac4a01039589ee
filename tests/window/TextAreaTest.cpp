// The text area as bytes: line breaks, the whole code page, and long lines
// held in pieces that reading, copying and the editing keys don't see.

#include "window/TextArea.h"
#include "text/CodePage1252.h"
#include "text/Utf16.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QTest>
#include <QTextBlock>

#include <algorithm>
#include <optional>

namespace {

using CodePage::UnencodableCharacter;

// The span points into the array and copies nothing, so the array must outlive it. A temporary
// passed straight into the call lives until that call returns, which is long enough.
std::span<const std::uint8_t> Span(const QByteArray& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.constData()), static_cast<std::size_t>(bytes.size())};
}

// The area's pieces in the code page, as a command converts them: into
// `out`, or the first character the code page lacks.
std::optional<UnencodableCharacter> ReadBytes(const TextArea& area, QByteArray& out)
{
    // One converter takes the pieces in turn, so the line and column it reports count from the
    // start of the text and not from the start of a piece.
    CodePage::Utf16ToAnsi converter;
    std::optional<UnencodableCharacter> failure;
    QByteArray bytes;
    area.ReadPieces([&](std::u16string_view piece) {
        // The callback can't stop the reading, so later pieces are passed over. Without this a
        // second bad character would replace the first as the one reported.
        if (failure)
            return;
        const qsizetype at = bytes.size();
        // Room is made for the largest output the piece can give, and the array is cut back to the
        // real size afterwards. The data pointer is taken after this resize because growing may
        // move the buffer.
        bytes.resize(at + static_cast<qsizetype>(CodePage::Utf16ToAnsi::MaxOutput(piece.size())));
        const auto converted = converter.Convert(piece, reinterpret_cast<std::uint8_t*>(bytes.data()) + at);
        failure = converted.Failure;
        bytes.resize(at + static_cast<qsizetype>(converted.Size));
    });
    // Finish is asked only when no piece failed, so it can't overwrite an earlier failure.
    if (!failure)
        failure = converter.Finish();
    // A failure leaves `out` empty: neither the bytes converted so far nor what the caller had in
    // it remain.
    out = failure ? QByteArray() : bytes;
    return failure;
}

QByteArray ReadAll(const TextArea& area)
{
    QByteArray out;
    // The marker makes a failed conversion show up in a comparison, where an empty array could
    // pass for an empty area.
    if (ReadBytes(area, out))
        return "<unencodable>";
    return out;
}

// Every byte but zero, CR and LF, with a CR LF pair in the middle.
QByteArray EveryByte()
{
    QByteArray bytes;
    // Gives 255 bytes: the 253 values other than zero, CR and LF, and the two of the pair. Zero is
    // left out because the area ends its text there, as cutAtZeroByte checks.
    for (int b = 1; b < 256; ++b) {
        if (b == '\r' || b == '\n')
            continue;
        bytes.append(static_cast<char>(b));
        if (b == 0x7F)
            bytes.append("\r\n");
    }
    return bytes;
}

// A line of `n` characters drawn from the ciphertext's alphabet.
QString CipherLine(int n)
{
    QString line(n, u' ');
    // The characters run from ';' to 'z', 64 in a row with no white space among them. As 7 is odd,
    // each run of 64 holds every one of them once, and i / 64 shifts the next run by one: index 0
    // gives ';', index 1 gives 'B', index 64 gives '<'.
    for (int i = 0; i < n; ++i)
        line[i] = QChar(u';' + (i * 7 + i / 64) % 64);
    return line;
}

// Counts the blocks that carry on the line of the block before them, so a line held in three
// pieces adds two.
int ContinuingBlocks(const TextArea& area)
{
    int n = 0;
    for (QTextBlock b = area.document()->begin(); b.isValid(); b = b.next())
        n += area.ContinuesLine(b.position()) ? 1 : 0;
    return n;
}

} // namespace

class TestTextArea : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void bytesRoundTrip_data();
    void bytesRoundTrip();
    void cutAtZeroByte();
    void textKeepsEveryCharacter_data();
    void textKeepsEveryCharacter();
    void unencodableIsReported_data();
    void unencodableIsReported();

    void longLineIsHeldInPieces_data();
    void longLineIsHeldInPieces();
    void copyLeavesPiecesOut_data();
    void copyLeavesPiecesOut();
    void pasteOfLongLine();
    void editingKeysStepOverPieces_data();
    void editingKeysStepOverPieces();
    void enterMakesRealBreak();
    void undoAndRedoKeepPieces();
    void historyIsBounded_data();
    void historyIsBounded();

private:
    // Made by init and deleted by cleanup around each test function, so no text, undo history or
    // limit passes from one test or data row to the next.
    TextArea* area_ = nullptr;
};

void TestTextArea::init()
{
    area_ = new TextArea;
    area_->resize(477, 458);
    area_->show();
    QVERIFY(QTest::qWaitForWindowExposed(area_));
    // The key tests send their keys to this widget, so it is made active and given the focus once
    // it is on the screen.
    area_->activateWindow();
    area_->setFocus();
}

void TestTextArea::cleanup()
{
    delete area_;
    area_ = nullptr;
}

void TestTextArea::bytesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<QByteArray>("read");

    QTest::newRow("one line") << QByteArray("abc") << QByteArray("abc");
    QTest::newRow("CR LF pairs") << QByteArray("a\r\nb\r\n\r\nc") << QByteArray("a\r\nb\r\n\r\nc");
    QTest::newRow("trailing and leading breaks") << QByteArray("\r\nabc\r\n\r\n") << QByteArray("\r\nabc\r\n\r\n");
    // A lone CR or LF is a break by itself and is read back as CR LF. LF CR is not a pair, so
    // "c\n\rd" comes back with two breaks.
    QTest::newRow("lone CR and LF") << QByteArray("a\rb\nc\n\rd") << QByteArray("a\r\nb\r\nc\r\n\r\nd");
    QTest::newRow("only a break") << QByteArray("\r\n") << QByteArray("\r\n");
    QTest::newRow("tabs and spaces") << QByteArray("\t a \t\r\n  ") << QByteArray("\t a \t\r\n  ");
    QTest::newRow("every byte") << EveryByte() << EveryByte();
    // The literals are cut after each escape because b and c are hex digits: written in one piece,
    // "\xA0b" would be read as a single longer escape.
    QTest::newRow("no-break space and soft hyphen") << QByteArray("a\xA0"
                                                                  "b\xAD"
                                                                  "c\xA0")
                                                    << QByteArray("a\xA0"
                                                                  "b\xAD"
                                                                  "c\xA0");
    // Windows-1252 assigns no character to these five bytes, yet they must come back unchanged.
    QTest::newRow("undefined bytes") << QByteArray("\x81\x8D\x8F\x90\x9D") << QByteArray("\x81\x8D\x8F\x90\x9D");
}

void TestTextArea::bytesRoundTrip()
{
    QFETCH(QByteArray, written);
    QFETCH(QByteArray, read);
    area_->WriteBytes(Span(written));
    QCOMPARE(ReadAll(*area_), read);
}

void TestTextArea::cutAtZeroByte()
{
    // The length is given because the constructor would otherwise stop at the zero. Of the nine
    // bytes, the six before the zero are kept.
    const QByteArray bytes("ab\r\ncd\0ef", 9);
    area_->WriteBytes(Span(bytes));
    QCOMPARE(ReadAll(*area_), QByteArray("ab\r\ncd"));
    area_->WriteBytes(Span(QByteArray("\0abc", 4)));
    QVERIFY(area_->IsEmpty());
}

void TestTextArea::textKeepsEveryCharacter_data()
{
    QTest::addColumn<QString>("text");
    QString all;
    for (int b = 1; b < 256; ++b)
        if (b != '\r' && b != '\n')
            all.append(QChar(CodePage::ToUnicode(static_cast<std::uint8_t>(b))));
    QTest::newRow("the whole code page") << all;
    // Qt's own toPlainText turns U+00A0 into a plain space, so a text read that way would fail
    // this row.
    QTest::newRow("no-break spaces") << QStringLiteral("\u00A0a\u00A0\u00A0b\u00A0");
    QTest::newRow("accents and euro") << QStringLiteral("Clé à €\nÇa ŒŸ");
}

void TestTextArea::textKeepsEveryCharacter()
{
    QFETCH(QString, text);
    area_->SetText(text);
    QCOMPARE(area_->Text(), text);
    // Copying is checked beside Text() because both must give the same characters, with a bare
    // line feed for each break.
    area_->selectAll();
    area_->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), text);
}

void TestTextArea::unencodableIsReported_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<uint>("character");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");

    QTest::newRow("emoji on line 2") << QStringLiteral("abc\nde\U0001F600f") << 0x1F600u << 2 << 3;
    QTest::newRow("narrow no-break space") << QStringLiteral("1\u202F000") << 0x202Fu << 1 << 2;
    QTest::newRow("after a shift-enter break") << QStringLiteral("ab\u2028c\u2192") << 0x2192u << 2 << 2;
    // The column runs on through the whole line however it is held: 9000 characters come first,
    // which gives 9001.
    QTest::newRow("far into a long line")
        << QStringLiteral("x\n") + QString(9000, u'k') + QStringLiteral("\u0100") << 0x100u << 2 << 9001;
}

void TestTextArea::unencodableIsReported()
{
    QFETCH(QString, text);
    QFETCH(uint, character);
    QFETCH(int, line);
    QFETCH(int, column);

    area_->SetText(text);
    // Filled beforehand so that the last check proves ReadBytes clears it on failure.
    QByteArray out("left over");
    const auto failure = ReadBytes(*area_, out);
    QVERIFY(failure);
    QCOMPARE(static_cast<uint>(failure->Character), character);
    QCOMPARE(failure->Line, std::uint64_t(line));
    QCOMPARE(failure->Column, std::uint64_t(column));
    QVERIFY(out.isEmpty());
}

void TestTextArea::longLineIsHeldInPieces_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<int>("minPieces");
    // Without white space the pieces are full ones, so three full lengths and 17 characters over
    // need a fourth piece.
    QTest::newRow("ciphertext") << CipherLine(3 * TextArea::PieceLength + 17) << 4;
    QString words;
    // Each turn adds ten characters holding a tab and spaces. The line ends up longer than two
    // full pieces, so it needs at least three, wherever the cuts fall.
    while (words.size() < 2 * TextArea::PieceLength + 100)
        words += QStringLiteral("mot\tà mot ");
    QTest::newRow("words cut after white space") << words << 3;
    QString pairs;
    // Each emoji is two UTF-16 units, so this line is twice PieceLength long and a cut at an odd
    // offset would split a pair.
    for (int i = 0; i < TextArea::PieceLength; ++i)
        pairs += QStringLiteral("\U0001F600");
    QTest::newRow("surrogate pairs stay whole") << pairs << 2;
}

void TestTextArea::longLineIsHeldInPieces()
{
    QFETCH(QString, line);
    QFETCH(int, minPieces);

    const QString text = QStringLiteral("début\n") + line + QStringLiteral("\nfin");
    area_->SetText(text);
    QVERIFY(area_->document()->blockCount() >= minPieces);
    for (QTextBlock b = area_->document()->begin(); b.isValid(); b = b.next()) {
        // A block's length counts its closing separator, which is taken off to get the text alone.
        QVERIFY(b.length() - 1 <= TextArea::PieceLength);
        // A block that began with a low surrogate would mean that the cut before it went through a
        // pair.
        QVERIFY(!b.text().isEmpty() && !b.text().front().isLowSurrogate());
    }
    QCOMPARE(area_->Text(), text);
    // Emoji have no place in the code page, so that row stops at the text. The other lines hold
    // only characters whose Latin-1 and Windows-1252 bytes are the same, which is why toLatin1 can
    // give the expected bytes.
    if (!line.front().isSurrogate())
        QCOMPARE(ReadAll(*area_), QByteArray("d\xE9"
                                             "but\r\n")
                                      + line.toLatin1() + "\r\nfin");
}

void TestTextArea::copyLeavesPiecesOut_data()
{
    // Both bounds count characters of the text, not positions in the document, and a `to` of -1
    // means the end of the text.
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    const int piece = static_cast<int>(TextArea::PieceLength);
    QTest::newRow("all") << 0 << -1;
    QTest::newRow("across one piece break") << piece - 10 << piece + 10;
    QTest::newRow("across two piece breaks") << 5 << 2 * piece + 5;
    QTest::newRow("ending just before a piece break") << piece - 3 << piece;
    QTest::newRow("starting just after a piece break") << piece << piece + 3;
}

void TestTextArea::copyLeavesPiecesOut()
{
    QFETCH(int, from);
    QFETCH(int, to);

    const QString line = CipherLine(3 * static_cast<int>(TextArea::PieceLength));
    const QString text = line + QStringLiteral("\nsuite");
    area_->SetText(text);
    if (to < 0)
        to = static_cast<int>(text.size());
    // A piece of a line without white space is exactly PieceLength long, so
    // character i of the text sits at position i plus the breaks before it.
    const int piece = static_cast<int>(TextArea::PieceLength);
    // With pieces of length P, index P - 1 stays where it is, index P goes to P + 1, past the
    // first break, and 2P + 5 goes to 2P + 7. The cap is two because three pieces have two breaks
    // between them; the real line feed after the third is a character of the text and is counted
    // in i already.
    auto position = [piece](int i) { return i + std::min(i / piece, 2); };
    QTextCursor cursor(area_->document());
    cursor.setPosition(position(from));
    cursor.setPosition(position(to), QTextCursor::KeepAnchor);
    area_->setTextCursor(cursor);
    area_->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), text.mid(from, to - from));
}

void TestTextArea::pasteOfLongLine()
{
    const QString line = CipherLine(5 * static_cast<int>(TextArea::PieceLength) + 1);
    // The closing CR LF must arrive as one line break, seen as a single line feed in the expected
    // text.
    QGuiApplication::clipboard()->setText(line + QStringLiteral("\r\n"));
    area_->SetText(QStringLiteral("avant  après"));
    QTextCursor cursor = area_->textCursor();
    // Position 6 lies between the two spaces, so one stays before the pasted line and the other
    // after its break.
    cursor.setPosition(6);
    area_->setTextCursor(cursor);
    area_->paste();
    QCOMPARE(area_->Text(), QStringLiteral("avant ") + line + QStringLiteral("\n après"));
    // "avant " and the line make 5 * PieceLength + 7 characters, which need at least six blocks,
    // five of them continuing.
    QVERIFY(ContinuingBlocks(*area_) >= 5);
    // A single undo must take back the paste together with the cuts made to hold it.
    area_->undo();
    QCOMPARE(area_->Text(), QStringLiteral("avant  après"));
}

void TestTextArea::editingKeysStepOverPieces_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("atPieceStart");
    QTest::addColumn<QString>("expected");

    const int piece = static_cast<int>(TextArea::PieceLength);
    const QString line = CipherLine(2 * piece);
    // The key must remove the last character of the first piece. Removing just the join between
    // the blocks would leave the text as it was.
    QTest::newRow("backspace at a piece's start")
        << int(Qt::Key_Backspace) << 0 << true << QString(line).remove(piece - 1, 1);
    QTest::newRow("delete at a piece's end") << int(Qt::Key_Delete) << 0 << false << QString(line).remove(piece, 1);
    // The end of the first piece and the start of the second are one place in the text, so Left
    // must go on to before character piece - 1. A caret that merely crossed the break would put
    // the "!" at index piece.
    QTest::newRow("left then type") << int(Qt::Key_Left) << 0 << true << QString(line).insert(piece - 1, u'!');
    QTest::newRow("right then type") << int(Qt::Key_Right) << 0 << false << QString(line).insert(piece + 1, u'!');
}

void TestTextArea::editingKeysStepOverPieces()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, atPieceStart);
    QFETCH(QString, expected);

    area_->SetText(CipherLine(2 * static_cast<int>(TextArea::PieceLength)));
    // Two exact lengths make two blocks, with no empty third one, so begin().next() below is the
    // last piece.
    QCOMPARE(area_->document()->blockCount(), 2);
    QTextCursor cursor(area_->document()->begin());
    if (atPieceStart)
        cursor = QTextCursor(area_->document()->begin().next());
    else
        cursor.movePosition(QTextCursor::EndOfBlock);
    area_->setTextCursor(cursor);
    QTest::keyClick(area_, static_cast<Qt::Key>(key), Qt::KeyboardModifiers(modifiers));
    // An arrow key changes no text, so the typed character shows where the caret came to rest.
    if (key == Qt::Key_Left || key == Qt::Key_Right)
        QTest::keyClicks(area_, QStringLiteral("!"));
    QCOMPARE(area_->Text(), expected);
}

void TestTextArea::enterMakesRealBreak()
{
    const int piece = static_cast<int>(TextArea::PieceLength);
    const QString line = CipherLine(2 * piece);
    area_->SetText(line);
    // Positions in the document and the characters before them: inside the
    // continuing piece, at its start, at the end of the first piece, at the
    // end of the text.
    const QList<QPair<int, int>> places = {
        {piece + 10, piece + 9}, {piece + 1, piece}, {piece, piece}, {2 * piece + 1, 2 * piece}};
    for (const auto& [at, logical] : places) {
        // Set again for each place, so that the positions always refer to freshly cut pieces.
        area_->SetText(line);
        QTextCursor cursor(area_->document());
        cursor.setPosition(at);
        area_->setTextCursor(cursor);
        QTest::keyClick(area_, Qt::Key_Return);
        // Positions piece and piece + 1 lie on either side of the same break and must give the
        // same result: one line feed at index piece.
        QCOMPARE(area_->Text(), QString(line).insert(logical, u'\n'));
        area_->undo();
        QCOMPARE(area_->Text(), line);
    }
}

void TestTextArea::undoAndRedoKeepPieces()
{
    const QString first = QStringLiteral("premier\ntexte");
    const QString second = CipherLine(3 * static_cast<int>(TextArea::PieceLength)) + QStringLiteral("\nz");
    area_->SetText(first);
    area_->SetText(second);
    QCOMPARE(area_->Text(), second);
    // Each SetText is one step of undo, so one undo goes straight back to the first text.
    area_->undo();
    QCOMPARE(area_->Text(), first);
    area_->redo();
    QCOMPARE(area_->Text(), second);
    // The text alone can't show this: the pieces brought back by redo must still be known as parts
    // of one line, and three pieces give two continuing blocks.
    QVERIFY(ContinuingBlocks(*area_) >= 2);
}

void TestTextArea::historyIsBounded_data()
{
    QTest::addColumn<qsizetype>("limit");
    QTest::addColumn<QStringList>("afterUndos");
    const QString a(4000, u'a'), b(4000, u'b');
    QTest::newRow("room for all") << TextArea::DefaultHistoryLimit << QStringList{b, a, QString()};
    // The third text would pass the limit: the first two leave the history,
    // the third can still be undone.
    QTest::newRow("room for two texts") << qsizetype(10000) << QStringList{b, b, b};
    // Two fresh starts: the area lets go of a document of its own as well.
    QTest::newRow("room for one text") << qsizetype(6000) << QStringList{b, b};
}

void TestTextArea::historyIsBounded()
{
    QFETCH(qsizetype, limit);
    QFETCH(QStringList, afterUndos);

    area_->SetHistoryLimit(limit);
    // Taken as copies before any text is set, because the area may change to another document on
    // the way.
    const QTextOption option = area_->document()->defaultTextOption();
    const QFont font = area_->document()->defaultFont();
    area_->SetText(QString(4000, u'a'));
    area_->SetText(QString(4000, u'b'));
    const QByteArray c(4000, 'c');
    // The last text comes in as bytes, so this way of writing has to keep to the limit and the
    // undo steps as SetText does.
    area_->WriteBytes(Span(c));
    QCOMPARE(area_->Text(), QString(4000, u'c'));
    // A fresh document shows the text as the old one did.
    QCOMPARE(area_->document()->defaultTextOption().wrapMode(), option.wrapMode());
    QCOMPARE(area_->document()->defaultFont(), font);
    for (const QString& expected : afterUndos) {
        area_->undo();
        QCOMPARE(area_->Text(), expected);
    }
}

QTEST_MAIN(TestTextArea)
#include "TextAreaTest.moc"
