// Every version of the byte loops against the reference: the same bytes and
// the same RandState after every operation, for many lengths and seeds.
#include "CipherTestSupport.h"
#include "Implementation.h"
#include "Stream.h"

#include <QObject>
#include <QTest>

using namespace CipherTestSupport;

Q_DECLARE_METATYPE(Cipher::Implementation)

namespace {

// Lengths 0 to 300 cover every tail after the vector blocks; the longer ones
// run many blocks, and straddle their sizes by one.
std::vector<std::size_t> Lengths()
{
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 300; ++n)
        lengths.push_back(n);
    for (std::size_t n : {383, 384, 385, 1023, 1024, 1025, 4097, 65536 + 2, (1 << 20) + 3})
        lengths.push_back(n);
    return lengths;
}

QByteArray RandomKey(std::mt19937& random)
{
    return RandomBytes(random, std::uniform_int_distribution<std::size_t>(0, 40)(random));
}

} // namespace

class FastPathTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void operations_data();
    void operations();
    void sequences_data();
    void sequences();
    void streams_data();
    void streams();

private:
    void AddImplementations();
};

void FastPathTest::AddImplementations()
{
    QTest::addColumn<Cipher::Implementation>("implementation");
    for (auto which : {Cipher::Implementation::Portable, Cipher::Implementation::Sse41,
                       Cipher::Implementation::Avx2})
        QTest::newRow(Cipher::ImplementationName(which).data()) << which;
}

void FastPathTest::init()
{
    QFETCH(Cipher::Implementation, implementation);
    if (!Cipher::UseImplementation(implementation))
        QSKIP("this processor can't run it");
    QCOMPARE(Cipher::ActiveImplementation(), implementation);
}

void FastPathTest::cleanup()
{
    Cipher::Release();
    Cipher::UseImplementation(Cipher::AvailableImplementations().back());
}

void FastPathTest::operations_data() { AddImplementations(); }

// XorWithRandom, SixBitEncode and SixBitDecode one at a time, from random
// states and on random bytes (the decoder on any bytes, not only ciphertexts).
void FastPathTest::operations()
{
    std::mt19937 random(1);
    ReferenceCipher reference;
    for (std::size_t n : Lengths()) {
        const QByteArray bytes = RandomBytes(random, n);
        SetBoth(reference, bytes, QByteArray(), static_cast<std::uint32_t>(random()));

        Cipher::XorWithRandom();
        reference.XorWithRandom();
        COMPARE_WITH_REFERENCE(reference);

        Cipher::SixBitEncode();
        reference.SixBitEncode();
        COMPARE_WITH_REFERENCE(reference);

        SetBoth(reference, bytes, QByteArray(), Cipher::RandState);
        Cipher::SixBitDecode();
        reference.SixBitDecode();
        COMPARE_WITH_REFERENCE(reference);
    }
}

void FastPathTest::sequences_data() { AddImplementations(); }

// Encrypt and Decrypt with random keys; Decrypt also on random bytes.
void FastPathTest::sequences()
{
    std::mt19937 random(2);
    ReferenceCipher reference;
    // Also a text large enough for storage of the other kind.
    std::vector<std::size_t> lengths = Lengths();
    lengths.push_back((2 << 20) + 1);
    for (std::size_t n : lengths) {
        const QByteArray key = RandomKey(random);
        SetBoth(reference, RandomBytes(random, n), key, static_cast<std::uint32_t>(random()));
        Cipher::Encrypt();
        reference.Encrypt();
        COMPARE_WITH_REFERENCE(reference);

        Cipher::Decrypt();
        reference.Decrypt();
        COMPARE_WITH_REFERENCE(reference);

        // Again, now that WorkText's storage already has room.
        Cipher::Encrypt();
        reference.Encrypt();
        COMPARE_WITH_REFERENCE(reference);

        SetBoth(reference, RandomBytes(random, n), key, 0);
        Cipher::Decrypt();
        reference.Decrypt();
        COMPARE_WITH_REFERENCE(reference);
    }
}

void FastPathTest::streams_data() { AddImplementations(); }

// The block functions for streaming: any number of generators at once, and
// a key's stream applied, encoded or decoded in pieces, equal the passes one
// after the other over the whole.
void FastPathTest::streams()
{
    std::mt19937 random(3);
    std::uniform_int_distribution<std::size_t> groups(0, 50);
    for (std::size_t n : Lengths()) {
        const QByteArray bytes = RandomBytes(random, n);
        const auto in = Bytes(bytes);

        // XorStreams with 1 to 9 generators: one pass each, in turn.
        const std::size_t count = 1 + n % 9;
        std::vector<std::uint32_t> states(count);
        for (auto& s : states)
            s = static_cast<std::uint32_t>(random());
        ReferenceCipher reference;
        reference.WorkText = ToVector(bytes);
        std::vector<std::uint32_t> statesAfter;
        for (std::uint32_t s : states) {
            reference.RandState = s;
            reference.XorWithRandom();
            statesAfter.push_back(reference.RandState);
        }
        std::vector<std::uint8_t> data(in.begin(), in.end());
        Cipher::XorStreams(states, data);
        QVERIFY(data == reference.WorkText);
        QVERIFY(states == statesAfter);

        // A key's four passes then the encoding, in pieces of whole groups.
        const QByteArray key = RandomKey(random);
        reference.WorkText = ToVector(bytes);
        reference.KeyText = ToVector(key);
        reference.Encrypt();
        Cipher::KeyStream encrypting(Bytes(key));
        std::vector<std::uint8_t> encrypted(Cipher::EncodedLength(n));
        for (std::size_t done = 0, out = 0; done < n;) {
            const std::size_t take = std::min(3 * groups(random), n - done);
            encrypting.ApplyThenEncode(in.subspan(done, take), encrypted.data() + out);
            done += take;
            out += Cipher::EncodedLength(take);
        }
        QVERIFY(encrypted == reference.WorkText);
        QCOMPARE(encrypting.State(3), reference.RandState);

        // And back, decoding in place piece by piece, then with Apply alone.
        reference.Decrypt();
        Cipher::KeyStream decrypting(Bytes(key));
        std::vector<std::uint8_t> decrypted(encrypted.size());
        for (std::size_t done = 0, out = 0; done < encrypted.size();) {
            const std::size_t take = std::min(4 * groups(random), encrypted.size() - done);
            std::uint8_t* piece = encrypted.data() + done;
            decrypting.DecodeThenApply({piece, take}, piece);
            std::copy_n(piece, Cipher::DecodedLength(take), decrypted.data() + out);
            done += take;
            out += Cipher::DecodedLength(take);
        }
        decrypted.resize(n);
        QVERIFY(decrypted == reference.WorkText);
        QCOMPARE(decrypting.State(0), reference.RandState);

        Cipher::KeyStream applying(Bytes(key));
        std::vector<std::uint8_t> applied(in.begin(), in.end());
        for (std::size_t done = 0; done < n;) {
            const std::size_t take = std::min(groups(random) * 7, n - done);
            applying.Apply({applied.data() + done, take});
            done += take;
        }
        Cipher::KeyStream whole(Bytes(key));
        std::vector<std::uint8_t> appliedWhole(in.begin(), in.end());
        whole.Apply(appliedWhole);
        QVERIFY(applied == appliedWhole);
        for (int pass = 0; pass < 4; ++pass)
            QCOMPARE(applying.State(pass), whole.State(pass));
    }
}

QTEST_APPLESS_MAIN(FastPathTest)
#include "FastPathTest.moc"
