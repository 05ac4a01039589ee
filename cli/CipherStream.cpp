#include "CipherStream.h"

#include "Cipher.h"

#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Cli {

namespace {

constexpr std::size_t EncodeGroup = 3; // bytes that make four characters
constexpr std::size_t DecodeGroup = 4;

// One block of whole groups, or the last block.
void EncryptBlock(Cipher::KeyStream& keys, std::span<const std::uint8_t> plain, std::uint8_t* out)
{
    if (!plain.empty())
        keys.ApplyThenEncode(plain, out);
}

std::size_t DecryptBlock(Cipher::KeyStream& keys, std::span<const std::uint8_t> text,
                         std::uint8_t* out)
{
    keys.DecodeThenApply(text, out);
    return Cipher::DecodedLength(text.size());
}

bool IsWhiteSpace(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r' || b == '\n'; }

// The first position from `from` whose byte is at most a space, or `size`.
// Eight bytes at a time: a ciphertext holds none, or a line break now and then.
std::uint64_t LoadLittle(const std::uint8_t* p)
{
    std::uint64_t w = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&w, p, 8);
    } else {
        for (int k = 7; k >= 0; --k)
            w = (w << 8) | p[k];
    }
    return w;
}

// Flags the bytes below 0x21; the lowest flag is exact.
std::uint64_t LowBytes(std::uint64_t w)
{
    constexpr std::uint64_t Ones = 0x0101010101010101;
    constexpr std::uint64_t Highs = 0x8080808080808080;
    return (w - Ones * 0x21) & ~w & Highs;
}

std::size_t NextLowByte(const std::uint8_t* data, std::size_t from, std::size_t size)
{
    std::size_t i = from;
    // Whole blocks while there is nothing to find; the words below find it.
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    auto lowIn = [&](std::size_t at) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
        return _mm_cmpeq_epi8(_mm_min_epu8(x, space), x); // x <= ' '
    };
    for (; size - i >= 64; i += 64) {
        const __m128i any = _mm_or_si128(_mm_or_si128(lowIn(i), lowIn(i + 16)),
                                         _mm_or_si128(lowIn(i + 32), lowIn(i + 48)));
        if (_mm_movemask_epi8(any) != 0)
            break;
    }
#else
    for (; size - i >= 32; i += 32) {
        if ((LowBytes(LoadLittle(data + i)) | LowBytes(LoadLittle(data + i + 8))
             | LowBytes(LoadLittle(data + i + 16)) | LowBytes(LoadLittle(data + i + 24)))
            != 0)
            break;
    }
#endif
    for (; size - i >= 8; i += 8) {
        const std::uint64_t low = LowBytes(LoadLittle(data + i));
        if (low != 0)
            return i + static_cast<std::size_t>(std::countr_zero(low)) / 8;
    }
    for (; i < size; ++i)
        if (data[i] <= ' ')
            return i;
    return size;
}

} // namespace

std::size_t RemoveWhiteSpace(std::uint8_t* data, std::size_t size)
{
    std::size_t kept = 0;
    std::size_t i = 0;
    while (i < size) {
        const std::size_t next = NextLowByte(data, i, size);
        if (kept != i)
            std::memmove(data + kept, data + i, next - i);
        kept += next - i;
        if (next == size)
            break;
        if (!IsWhiteSpace(data[next]))
            data[kept++] = data[next];
        i = next + 1;
    }
    return kept;
}

EncryptStream::EncryptStream(std::span<const std::uint8_t> key, Mode mode)
    : keys_(key), mode_(mode)
{
    // Binary mode encrypts the blocks where they are; only an unfinished
    // group is copied.
    const std::size_t room = mode == Mode::Text ? CodePage::Utf8ToAnsi::MaxOutput(ChunkSize) : 0;
    plain_.ResizeForOverwrite(EncodeGroup + room);
    cipher_.ResizeForOverwrite(
        Cipher::EncodedLength(std::max(plain_.Size(), ChunkSize + EncodeGroup)) + 1);
}

std::span<const std::uint8_t> EncryptStream::Push(std::span<const std::uint8_t> block)
{
    if (mode_ == Mode::Text) {
        const CodePage::Converted converted = toAnsi_.Convert(block, plain_.Data() + carried_);
        if (converted.Failure)
            throw TextError{*converted.Failure};
        return Encrypt(converted.Size, false);
    }
    std::size_t made = 0;
    if (carried_ > 0) {
        const std::size_t taken = std::min(EncodeGroup - carried_, block.size());
        std::memcpy(plain_.Data() + carried_, block.data(), taken);
        carried_ += taken;
        block = block.subspan(taken);
        if (carried_ < EncodeGroup)
            return {};
        EncryptBlock(keys_, {plain_.Data(), EncodeGroup}, cipher_.Data());
        made = Cipher::EncodedLength(EncodeGroup);
        carried_ = 0;
    }
    const std::size_t whole = block.size() - block.size() % EncodeGroup;
    EncryptBlock(keys_, block.first(whole), cipher_.Data() + made);
    made += Cipher::EncodedLength(whole);
    carried_ = block.size() - whole;
    std::memcpy(plain_.Data(), block.data() + whole, carried_);
    return {cipher_.Data(), made};
}

std::span<const std::uint8_t> EncryptStream::Finish()
{
    if (mode_ == Mode::Binary)
        return Encrypt(0, true);
    if (const auto failure = toAnsi_.Finish())
        throw TextError{*failure};
    const std::span<const std::uint8_t> last = Encrypt(0, true);
    cipher_.Data()[last.size()] = '\n';
    return {cipher_.Data(), last.size() + 1};
}

std::span<const std::uint8_t> EncryptStream::Encrypt(std::size_t size, bool last)
{
    const std::size_t total = carried_ + size;
    const std::size_t whole = last ? total : total - total % EncodeGroup;
    EncryptBlock(keys_, {plain_.Data(), whole}, cipher_.Data());
    carried_ = total - whole;
    std::memmove(plain_.Data(), plain_.Data() + whole, carried_);
    return {cipher_.Data(), Cipher::EncodedLength(whole)};
}

DecryptStream::DecryptStream(std::span<const std::uint8_t> key, Mode mode)
    : keys_(key), mode_(mode)
{
    const std::size_t room =
        mode == Mode::Text ? CodePage::Utf8ToAnsi::MaxOutput(ChunkSize) : ChunkSize;
    cipher_.ResizeForOverwrite(DecodeGroup - 1 + room);
    plain_.ResizeForOverwrite(Cipher::DecodedLength(cipher_.Size()));
    if (mode == Mode::Text)
        plainText_.ResizeForOverwrite(CodePage::AnsiToUtf8::MaxOutput(plain_.Size()));
}

std::span<const std::uint8_t> DecryptStream::Push(std::span<const std::uint8_t> block)
{
    std::uint8_t* const added = cipher_.Data() + carried_;
    if (mode_ == Mode::Binary) {
        if (!block.empty())
            std::memcpy(added, block.data(), block.size());
        return PushRoom(block.size());
    }
    const CodePage::Converted converted = toAnsi_.Convert(block, added);
    if (converted.Failure)
        throw TextError{*converted.Failure};
    return Decrypt(RemoveWhiteSpace(added, converted.Size), false);
}

std::span<std::uint8_t> DecryptStream::Room()
{
    if (mode_ == Mode::Text)
        return {};
    return {cipher_.Data() + carried_, ChunkSize};
}

std::span<const std::uint8_t> DecryptStream::PushRoom(std::size_t size)
{
    return Decrypt(RemoveWhiteSpace(cipher_.Data() + carried_, size), false);
}

std::span<const std::uint8_t> DecryptStream::Finish()
{
    if (mode_ == Mode::Text) {
        if (const auto failure = toAnsi_.Finish())
            throw TextError{*failure};
    }
    return Decrypt(0, true);
}

std::span<const std::uint8_t> DecryptStream::Decrypt(std::size_t size, bool last)
{
    const std::size_t total = carried_ + size;
    const std::size_t whole = last ? total : total - total % DecodeGroup;
    const std::size_t decoded = DecryptBlock(keys_, {cipher_.Data(), whole}, plain_.Data());
    carried_ = total - whole;
    std::memmove(cipher_.Data(), cipher_.Data() + whole, carried_);
    if (mode_ == Mode::Binary)
        return {plain_.Data(), decoded};
    const std::size_t converted = toUtf8_.Convert({plain_.Data(), decoded}, plainText_.Data());
    return {plainText_.Data(), converted};
}

} // namespace Cli
