/*
 * Pins down how text is read as a 32-bit integer or a bool: decimal or hexadecimal, with an
 * optional sign after optional leading spaces, and the whole text or nothing. The _data slots fill
 * a table, and Qt Test runs the slot of the same base name once for each row. Both integer
 * functions run over the same rows, so they cannot come to differ on one unnoticed.
 */
#include "IntegerText.h"

#include <QtTest>

#include <cstdint>
#include <limits>

namespace {

// No row has this number as its text, so getting it back can only mean that the text was refused.
constexpr std::int32_t Fallback = -7777;
constexpr std::int32_t Min = std::numeric_limits<std::int32_t>::min();
constexpr std::int32_t Max = std::numeric_limits<std::int32_t>::max();

} // namespace

class TestIntegerText : public QObject {
    Q_OBJECT

private slots:
    void integerFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("value"); // Fallback when the text is no integer

        QTest::newRow("decimal") << "493" << 493;
        QTest::newRow("zero") << "0" << 0;
        // Longer than any 32-bit number in decimal, so length alone must not refuse a text.
        QTest::newRow("leading zeros") << "000000000000537" << 537;
        QTest::newRow("plus sign") << "+12" << 12;
        QTest::newRow("minus sign") << "-12" << -12;
        QTest::newRow("leading spaces") << "   12" << 12;
        QTest::newRow("spaces then sign") << "  -12" << -12;
        QTest::newRow("largest") << "2147483647" << Max;
        // Decimal is held to the signed range and does not wrap: 2147483648 is refused, though the
        // same bits in hex, $80000000, are taken below.
        QTest::newRow("one above the largest") << "2147483648" << Fallback;
        QTest::newRow("smallest") << "-2147483648" << Min;
        QTest::newRow("one below the smallest") << "-2147483649" << Fallback;
        QTest::newRow("far too long") << "99999999999999999999" << Fallback;

        QTest::newRow("0x") << "0x20" << 32;
        QTest::newRow("0X") << "0X20" << 32;
        QTest::newRow("dollar") << "$20" << 32;
        QTest::newRow("x") << "x20" << 32;
        QTest::newRow("X") << "X20" << 32;
        QTest::newRow("hex digits of both cases") << "$aBcDeF" << 0xABCDEF;
        QTest::newRow("hex after spaces and sign") << "  -0x10" << -16;
        QTest::newRow("hex after plus") << "+$10" << 16;
        // Up to eight hex digits give the 32 bits themselves, read as two's complement: all bits
        // set is -1.
        QTest::newRow("eight hex digits as a pattern") << "$FFFFFFFF" << -1;
        QTest::newRow("top bit alone") << "$80000000" << Min;
        QTest::newRow("largest positive pattern") << "0x7FFFFFFF" << Max;
        // The sign is applied after the pattern is read: $FFFFFFFF is -1, and minus that is 1.
        QTest::newRow("minus negates the pattern") << "-$FFFFFFFF" << 1;
        // Negating -2147483648 gives 2147483648, which does not fit and wraps to -2147483648
        // again.
        QTest::newRow("minus of the top bit wraps") << "-$80000000" << Min;
        // This needs 33 bits. The next row has twelve digits but only one significant, so the
        // limit counts from the first digit that is not zero.
        QTest::newRow("nine significant hex digits") << "$100000000" << Fallback;
        QTest::newRow("hex leading zeros are free") << "$000000000001" << 1;

        QTest::newRow("empty") << "" << Fallback;
        QTest::newRow("spaces only") << "   " << Fallback;
        QTest::newRow("sign only") << "-" << Fallback;
        QTest::newRow("two signs") << "--5" << Fallback;
        QTest::newRow("space after sign") << "- 5" << Fallback;
        QTest::newRow("letters") << "abc" << Fallback;
        QTest::newRow("trailing space") << "12 " << Fallback;
        QTest::newRow("trailing letter") << "12a" << Fallback;
        QTest::newRow("inner space") << "1 2" << Fallback;
        QTest::newRow("exponent") << "1e3" << Fallback;
        QTest::newRow("decimal point") << "1.0" << Fallback;
        QTest::newRow("leading tab") << "\t12" << Fallback;
        // Unicode classes these as decimal digits, so a check by class instead of by '0' to '9'
        // would take them.
        QTest::newRow("non-ASCII digits") << QString::fromUtf8("\u0661\u0662") << Fallback;
        QTest::newRow("full-width digits") << QString::fromUtf8("\uFF11\uFF12") << Fallback;
        QTest::newRow("dollar alone") << "$" << Fallback;
        QTest::newRow("0x alone") << "0x" << Fallback;
        QTest::newRow("x alone") << "x" << Fallback;
        QTest::newRow("sign and hex mark alone") << "-$" << Fallback;
        QTest::newRow("not a hex digit") << "$1G" << Fallback;
        QTest::newRow("hex with a sign inside") << "0x-5" << Fallback;
        QTest::newRow("two hex marks") << "$$5" << Fallback;
        QTest::newRow("0x then dollar") << "0x$5" << Fallback;
        QTest::newRow("0 then space then x") << "0 x5" << Fallback;
        // The length 3 is given so that the NUL becomes part of the string; without it the text
        // would end at "12" and be valid.
        QTest::newRow("NUL after digits") << QString::fromUtf16(u"12\u0000", 3) << Fallback;
    }

    void integerFromText()
    {
        QFETCH(QString, text);
        QFETCH(int, value);
        QCOMPARE(Platform::IntegerFromText(text, Fallback), value);
        // The plain conversion agrees: "0x" only ever changes its spelling.
        QCOMPARE(Platform::TextToInteger(text).value_or(Fallback), value);
    }

    void boolFromText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("fallback");
        QTest::addColumn<bool>("value");

        // Where the text is an integer, the fallback is the opposite of the expected value, so
        // returning the fallback by mistake fails the row.
        QTest::newRow("one") << "1" << false << true;
        QTest::newRow("two") << "2" << false << true;
        QTest::newRow("five") << "5" << false << true;
        QTest::newRow("minus one") << "-1" << false << true;
        QTest::newRow("hex one") << "0x1" << false << true;
        QTest::newRow("zero") << "0" << true << false;
        QTest::newRow("hex zero") << "$0" << true << false;
        QTest::newRow("empty, fallback false") << "" << false << false;
        QTest::newRow("empty, fallback true") << "" << true << true;
        QTest::newRow("word, fallback false") << "abc" << false << false;
        QTest::newRow("word, fallback true") << "abc" << true << true;
        // The word is not read as a boolean: it yields the fallback, false.
        QTest::newRow("true is no integer") << "true" << false << false;
    }

    void boolFromText()
    {
        QFETCH(QString, text);
        QFETCH(bool, fallback);
        QFETCH(bool, value);
        QCOMPARE(Platform::BoolFromText(text, fallback), value);
    }
};

QTEST_GUILESS_MAIN(TestIntegerText)
#include "tst_integertext.moc"
