// The module's operations: hashes, the generator, seeding, the XOR pass and
// the two fixed sequences.
#include "CipherTestSupport.h"
#include "Implementation.h"

#include <QObject>
#include <QTest>

using namespace CipherTestSupport;

class CipherTest : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { Cipher::Release(); }

    void hashes_data();
    void hashes();
    void draws_data();
    void draws();
    void seedsHashKeyThenSalt_data();
    void seedsHashKeyThenSalt();
    void saltsHaveTheirLengths();
    void xorOnEmptyTextDrawsNothing();
    void xorTwiceFromOneSeedRestores_data();
    void xorTwiceFromOneSeedRestores();
    void sequencesMatchTheStepByStepCalls_data();
    void sequencesMatchTheStepByStepCalls();
    void decryptUndoesEncrypt_data();
    void decryptUndoesEncrypt();
    void releaseEmptiesBoth();
    void widestLoopsByDefault();
};

void CipherTest::hashes_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<quint32>("rol7");
    QTest::addColumn<quint32>("rol5");

    QTest::newRow("empty") << QByteArray() << quint32(0) << quint32(0);
    QTest::newRow("abc") << QByteArray("abc") << quint32(0x00187163) << quint32(0x000190A3);
    // Bytes count as unsigned values.
    QTest::newRow("high bytes") << QByteArray("\xFF\x80") << quint32(0x8000) << quint32(0x2060);
    // Long enough for the rotations to wrap; a zero byte still rotates.
    QTest::newRow("wrapping, with a zero byte")
        << QByteArray("Korvanote \0\xFF key", 16) << quint32(0x80524680) << quint32(0xA24A84F4);
}

void CipherTest::hashes()
{
    QFETCH(QByteArray, input);
    QFETCH(quint32, rol7);
    QFETCH(quint32, rol5);
    QCOMPARE(Cipher::HashRol7(Bytes(input)), rol7);
    QCOMPARE(Cipher::HashRol5(Bytes(input)), rol5);
}

void CipherTest::draws_data()
{
    QTest::addColumn<quint32>("state");
    QTest::addColumn<quint32>("range");
    QTest::addColumn<QList<quint32>>("results");
    QTest::addColumn<quint32>("stateAfter");

    QTest::newRow("five bytes from 0")
        << quint32(0) << quint32(256) << QList<quint32>{0, 8, 220, 51, 69} << quint32(0x45DE2B0D);
    // The state wraps modulo 2^32; the result scales the new state.
    QTest::newRow("wrapping state, range 1000")
        << quint32(0xFFFFFFFF) << quint32(1000) << QList<quint32>{968} << quint32(0xF7F77BFC);
    QTest::newRow("range 7") << quint32(12345) << quint32(7) << QList<quint32>{2} << quint32(0x62A6551E);
}

void CipherTest::draws()
{
    QFETCH(quint32, state);
    QFETCH(quint32, range);
    QFETCH(QList<quint32>, results);
    QFETCH(quint32, stateAfter);

    Cipher::RandState = state;
    QList<quint32> drawn;
    for (qsizetype i = 0; i < results.size(); ++i)
        drawn.append(Cipher::RandNext(range));
    QCOMPARE(drawn, results);
    QCOMPARE(Cipher::RandState, stateAfter);
}

void CipherTest::seedsHashKeyThenSalt_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty key") << QByteArray();
    QTest::newRow("short key") << QByteArray("k");
    QTest::newRow("key with zero and high bytes") << QByteArray("cl\xE9\0 secr\xE8te", 12);
}

void CipherTest::seedsHashKeyThenSalt()
{
    QFETCH(QByteArray, key);
    Cipher::KeyText.Assign(Bytes(key));
    const auto keyThenSalt = [&](int pass) {
        QByteArray joined = key;
        joined.append(ToQByteArray(Cipher::Salt(pass)));
        return joined;
    };
    // Seeding doesn't touch WorkText.
    Cipher::WorkText.Assign(std::string_view("unchanged"));

    Cipher::SeedA();
    QCOMPARE(Cipher::RandState, Cipher::HashRol7(Bytes(keyThenSalt(0))));
    Cipher::SeedB();
    QCOMPARE(Cipher::RandState, Cipher::HashRol5(Bytes(keyThenSalt(1))));
    Cipher::SeedC();
    QCOMPARE(Cipher::RandState, Cipher::HashRol7(Bytes(keyThenSalt(2))));
    Cipher::SeedD();
    QCOMPARE(Cipher::RandState, Cipher::HashRol5(Bytes(keyThenSalt(3))));
    QCOMPARE(Cipher::WorkText.View(), std::string_view("unchanged"));
}

void CipherTest::saltsHaveTheirLengths()
{
    const std::size_t lengths[] = {3, 3, 6, 6};
    for (int pass = 0; pass < 4; ++pass) {
        const auto salt = Cipher::Salt(pass);
        QCOMPARE(salt.size(), lengths[pass]);
        for (std::uint8_t c : salt)
            QVERIFY2(c > ' ' && c < 127, "a salt is printable ASCII without spaces");
    }
}

void CipherTest::xorOnEmptyTextDrawsNothing()
{
    Cipher::RandState = 0x12345678;
    Cipher::XorWithRandom();
    QVERIFY(Cipher::WorkText.Empty());
    QCOMPARE(Cipher::RandState, quint32(0x12345678));
}

void CipherTest::xorTwiceFromOneSeedRestores_data()
{
    QTest::addColumn<int>("pass");
    QTest::newRow("SeedA") << 0;
    QTest::newRow("SeedB") << 1;
    QTest::newRow("SeedC") << 2;
    QTest::newRow("SeedD") << 3;
}

void CipherTest::xorTwiceFromOneSeedRestores()
{
    QFETCH(int, pass);
    void (*const seeds[])() = {Cipher::SeedA, Cipher::SeedB, Cipher::SeedC, Cipher::SeedD};
    // Zero bytes are bytes like any other.
    static const char raw[] = "\0\0zero\0bytes\0\0 and more than one block of them, "
                              "so the vector loops and their tail both run\0";
    const QByteArray text(raw, sizeof raw - 1);
    Cipher::KeyText.Assign(std::string_view("key"));
    Cipher::WorkText.Assign(Bytes(text));

    seeds[pass]();
    Cipher::XorWithRandom();
    QCOMPARE(Cipher::WorkText.Size(), std::size_t(text.size()));
    QVERIFY(ToQByteArray(Cipher::WorkText) != text);
    seeds[pass]();
    Cipher::XorWithRandom();
    QCOMPARE(ToQByteArray(Cipher::WorkText), text);
}

void CipherTest::sequencesMatchTheStepByStepCalls_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("key");
    QTest::newRow("empty text") << QByteArray() << QByteArray("key");
    QTest::newRow("empty key") << QByteArray("abc") << QByteArray();
    QTest::newRow("one byte") << QByteArray("a") << QByteArray("key");
    QTest::newRow("text and key with zero bytes")
        << QByteArray("line one\r\n\0line two", 19) << QByteArray("k\0y", 3);
    QTest::newRow("several blocks") << QByteArray(1000, '\xA5') << QByteArray("long key, long text");
}

// Encrypt and Decrypt against the module's own operations called one by one,
// WorkText and RandState alike.
void CipherTest::sequencesMatchTheStepByStepCalls()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, key);
    Cipher::KeyText.Assign(Bytes(key));

    Cipher::WorkText.Assign(Bytes(text));
    Cipher::SeedA(); Cipher::XorWithRandom();
    Cipher::SeedB(); Cipher::XorWithRandom();
    Cipher::SeedC(); Cipher::XorWithRandom();
    Cipher::SeedD(); Cipher::XorWithRandom();
    Cipher::SixBitEncode();
    const QByteArray stepByStep = ToQByteArray(Cipher::WorkText);
    const auto stateAfterSteps = Cipher::RandState;

    Cipher::RandState = 0;
    Cipher::WorkText.Assign(Bytes(text));
    Cipher::Encrypt();
    QCOMPARE(ToQByteArray(Cipher::WorkText), stepByStep);
    QCOMPARE(Cipher::RandState, stateAfterSteps);

    Cipher::SixBitDecode();
    Cipher::SeedD(); Cipher::XorWithRandom();
    Cipher::SeedC(); Cipher::XorWithRandom();
    Cipher::SeedB(); Cipher::XorWithRandom();
    Cipher::SeedA(); Cipher::XorWithRandom();
    const auto stateAfterDecryptSteps = Cipher::RandState;
    QCOMPARE(ToQByteArray(Cipher::WorkText), text);

    Cipher::RandState = 0;
    Cipher::WorkText.Assign(Bytes(stepByStep));
    Cipher::Decrypt();
    QCOMPARE(ToQByteArray(Cipher::WorkText), text);
    QCOMPARE(Cipher::RandState, stateAfterDecryptSteps);
}

void CipherTest::decryptUndoesEncrypt_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("otherKey");
    QTest::newRow("one-character keys") << QByteArray("a") << QByteArray("b");
    QTest::newRow("keys that differ in the last byte") << QByteArray("secret1") << QByteArray("secret2");
}

void CipherTest::decryptUndoesEncrypt()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, otherKey);
    QByteArray text;
    for (int i = 0; i < 777; ++i)
        text.append(static_cast<char>(i * 7));

    Cipher::KeyText.Assign(Bytes(key));
    Cipher::WorkText.Assign(Bytes(text));
    Cipher::Encrypt();
    const QByteArray ciphertext = ToQByteArray(Cipher::WorkText);
    QCOMPARE(ciphertext.size(), text.size() + (text.size() + 2) / 3);
    for (char c : ciphertext)
        QVERIFY(c >= ';' && c <= 'z');

    Cipher::Decrypt();
    QCOMPARE(ToQByteArray(Cipher::WorkText), text);

    // Another key gives other bytes, with nothing to tell.
    Cipher::KeyText.Assign(Bytes(otherKey));
    Cipher::WorkText.Assign(Bytes(ciphertext));
    Cipher::Decrypt();
    QCOMPARE(Cipher::WorkText.Size(), std::size_t(text.size()));
    QVERIFY(ToQByteArray(Cipher::WorkText) != text);
}

void CipherTest::releaseEmptiesBoth()
{
    Cipher::KeyText.Assign(std::string_view("key"));
    Cipher::WorkText.Assign(std::string_view("text"));
    Cipher::Release();
    QVERIFY(Cipher::WorkText.Empty());
    QVERIFY(Cipher::KeyText.Empty());
    QCOMPARE(Cipher::WorkText.Capacity(), std::size_t(0));
    QCOMPARE(Cipher::KeyText.Capacity(), std::size_t(0));
}

void CipherTest::widestLoopsByDefault()
{
    const auto available = Cipher::AvailableImplementations();
    QVERIFY(!available.empty());
    QCOMPARE(available.front(), Cipher::Implementation::Portable);
    QCOMPARE(Cipher::ActiveImplementation(), available.back());
}

QTEST_APPLESS_MAIN(CipherTest)
#include "CipherTest.moc"
