// Wiping: what can be observed without reading freed memory. Bytes past the
// end inside the storage are read directly; blocks on their way to free() are
// seen through the test observer, after they were wiped.
#include "CipherTestSupport.h"
#include "SecureBytes.h"

#include <QObject>
#include <QTest>

#include <algorithm>

using namespace CipherTestSupport;

namespace {

struct FreedBlock {
    std::size_t capacity;
    bool wiped;
};

std::vector<FreedBlock> freed;

void RecordFree(const std::uint8_t* data, std::size_t capacity)
{
    freed.push_back({capacity, std::all_of(data, data + capacity, [](std::uint8_t b) { return b == 0; })});
}

bool AllFreedWereWiped()
{
    return std::all_of(freed.begin(), freed.end(), [](const FreedBlock& b) { return b.wiped; });
}

bool TailIsZero(const Cipher::SecureBytes& s)
{
    return std::all_of(s.Data() + s.Size(), s.Data() + s.Capacity(), [](std::uint8_t b) { return b == 0; });
}

} // namespace

class SecureBytesTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void holdsAnyBytes();
    void copiesAndMoves();
    void assignsPartOfItself();
    void shrinkingWipesTheTail();
    void resizeKeepsTheBytes_data();
    void resizeKeepsTheBytes();
    void freedStorageWasWiped_data();
    void freedStorageWasWiped();
    void decodingWipesTheCharactersItNoLongerNeeds();
};

void SecureBytesTest::init()
{
    freed.clear();
    Cipher::SecureBytes::ObserveFreesForTesting(RecordFree);
}

void SecureBytesTest::cleanup()
{
    Cipher::SecureBytes::ObserveFreesForTesting(nullptr);
    Cipher::Release();
}

void SecureBytesTest::holdsAnyBytes()
{
    const QByteArray bytes("\0a\0\xFF\0", 5);
    Cipher::SecureBytes s(Bytes(bytes));
    QCOMPARE(s.Size(), std::size_t(5));
    QCOMPARE(ToQByteArray(s), bytes);
    s.Assign(std::string_view());
    QVERIFY(s.Empty());
    QCOMPARE(s.Data(), nullptr);
}

void SecureBytesTest::copiesAndMoves()
{
    Cipher::SecureBytes a(std::string_view("secret"));
    Cipher::SecureBytes b(a);
    b.Data()[0] = 'S';
    QCOMPARE(a.View(), std::string_view("secret"));

    Cipher::SecureBytes c(std::move(b));
    QVERIFY(b.Empty());
    QCOMPARE(c.View(), std::string_view("Secret"));

    a = std::move(c);
    QVERIFY(c.Empty());
    QCOMPARE(a.View(), std::string_view("Secret"));
    QVERIFY(AllFreedWereWiped());
    QCOMPARE(freed.size(), std::size_t(1)); // a's former storage
}

void SecureBytesTest::assignsPartOfItself()
{
    Cipher::SecureBytes s(std::string_view("0123456789"));
    s.Assign(s.Bytes().subspan(3, 4));
    QCOMPARE(s.View(), std::string_view("3456"));
    QVERIFY(AllFreedWereWiped());
}

void SecureBytesTest::shrinkingWipesTheTail()
{
    Cipher::SecureBytes s(std::string_view("a long secret text"));
    s.Assign(std::string_view("short"));
    QCOMPARE(s.View(), std::string_view("short"));
    QCOMPARE(s.Capacity(), std::size_t(18)); // kept, so the tail can be read
    QVERIFY(TailIsZero(s));
    QVERIFY(freed.empty());
}

void SecureBytesTest::resizeKeepsTheBytes_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("short, growing") << 10 << 100;
    QTest::newRow("short to large") << 1000 << (3 << 20);
    QTest::newRow("large, growing") << (3 << 20) << (4 << 20) + 5;
    QTest::newRow("large, shrinking") << (3 << 20) << 1000;
}

void SecureBytesTest::resizeKeepsTheBytes()
{
    QFETCH(int, from);
    QFETCH(int, to);
    std::mt19937 random(from);
    const QByteArray bytes = RandomBytes(random, from);
    Cipher::SecureBytes s(Bytes(bytes));
    s.Resize(to);
    QCOMPARE(s.Size(), std::size_t(to));
    QCOMPARE(ToQByteArray(s).left(std::min(from, to)), bytes.left(std::min(from, to)));
    QVERIFY(AllFreedWereWiped());
    if (to < from)
        QVERIFY(TailIsZero(s));
}

void SecureBytesTest::freedStorageWasWiped_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("size");
    // Texts of a few megabytes get storage of another kind than short ones.
    for (int size : {13, 3 << 20}) {
        const char* kind = size < 100 ? "short" : "large";
        QTest::addRow("growing, %s", kind) << "grow" << size;
        QTest::addRow("clearing, %s", kind) << "clear" << size;
        QTest::addRow("SixBitEncode replacing WorkText, %s", kind) << "encode" << size;
        QTest::addRow("Encrypt replacing WorkText, %s", kind) << "encrypt" << size;
        QTest::addRow("Release, %s", kind) << "release" << size;
    }
}

void SecureBytesTest::freedStorageWasWiped()
{
    QFETCH(QString, operation);
    QFETCH(int, size);
    Cipher::KeyText.Assign(std::string_view("the key"));
    Cipher::WorkText.Assign(Bytes(QByteArray(size, 'p')));
    if (operation == "grow")
        Cipher::WorkText.Assign(Bytes(QByteArray(size + 1, 'P')));
    else if (operation == "clear")
        Cipher::WorkText.Clear();
    else if (operation == "encode")
        Cipher::SixBitEncode();
    else if (operation == "encrypt")
        Cipher::Encrypt();
    else
        Cipher::Release();

    QVERIFY(AllFreedWereWiped());
    // The encodings grow WorkText: a large text's mapping may grow in place
    // or move whole, and then nothing is freed.
    const bool grownInPlace = (operation == "encode" || operation == "encrypt") && freed.empty() && size > 100;
    if (!grownInPlace) {
        QCOMPARE(freed.size(), std::size_t(operation == "release" ? 2 : 1));
        QCOMPARE(freed.front().capacity, std::size_t(size)); // the plaintext's block
    }
}

void SecureBytesTest::decodingWipesTheCharactersItNoLongerNeeds()
{
    Cipher::KeyText.Assign(std::string_view("key"));
    Cipher::WorkText.Assign(std::string_view("the plaintext, long enough for a few vector blocks"));
    Cipher::Encrypt();
    freed.clear();
    Cipher::Decrypt();
    QCOMPARE(Cipher::WorkText.View(),
             std::string_view("the plaintext, long enough for a few vector blocks"));
    QVERIFY(Cipher::WorkText.Capacity() > Cipher::WorkText.Size());
    QVERIFY(TailIsZero(Cipher::WorkText));
    QVERIFY(freed.empty());
}

QTEST_APPLESS_MAIN(SecureBytesTest)
#include "SecureBytesTest.moc"
