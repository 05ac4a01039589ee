#include "CipherStream.h"

#include "Cipher.h"
#include "Loops.h"
#include "Prefetch.h"
#include "WhiteSpace.h"
#include "Words.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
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

// Whether every byte is printable ASCII: 21..7F, no white space. Such bytes
// convert to Windows-1252 as they are and hold no line break.
bool PrintableWords(const std::uint8_t* p, std::size_t size)
{
    std::uint64_t flags = 0;
    std::size_t i = 0;
    for (; size - i >= 8; i += 8) {
        const std::uint64_t w = Cipher::Words::LoadLittle(p + i);
        flags |= w | (w - Cipher::Words::Ones * 0x21);
    }
    for (; i < size; ++i)
        flags |= p[i] > 0x20 && p[i] < 0x80 ? 0 : Cipher::Words::Highs;
    return (flags & Cipher::Words::Highs) == 0;
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define KORVANOTE_CLI_X86 1

// As PrintableWords; the target attributes give these functions, and only
// these, the instructions. Reached only where the code page's loops run the
// same instructions.
__attribute__((target("avx2"))) bool PrintableAvx2(const std::uint8_t* p, std::size_t size)
{
    const __m256i space = _mm256_set1_epi8(0x20);
    std::size_t i = 0;
    for (; size - i >= 128; i += 128) {
        // The next pages are asked for ahead, as the cipher's loops do.
        for (std::size_t line = 0; line < 128; line += Cipher::CacheLine)
            __builtin_prefetch(p + i + Cipher::PrefetchDistance + line, 0, 3);
        const __m256i* v = reinterpret_cast<const __m256i*>(p + i);
        const __m256i above =
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpgt_epi8(_mm256_loadu_si256(v), space),
                                              _mm256_cmpgt_epi8(_mm256_loadu_si256(v + 1), space)),
                             _mm256_and_si256(_mm256_cmpgt_epi8(_mm256_loadu_si256(v + 2), space),
                                              _mm256_cmpgt_epi8(_mm256_loadu_si256(v + 3), space)));
        if (_mm256_movemask_epi8(above) != -1)
            return false;
    }
    return PrintableWords(p + i, size - i);
}

__attribute__((target("avx512f,avx512bw"))) bool PrintableAvx512(const std::uint8_t* p, std::size_t size)
{
    const __m512i space = _mm512_set1_epi8(0x20);
    std::size_t i = 0;
    for (; size - i >= 256; i += 256) {
        const std::uint8_t* q = p + i;
        for (std::size_t line = 0; line < 256; line += Cipher::CacheLine)
            __builtin_prefetch(q + Cipher::PrefetchDistance + line, 0, 3);
        const __mmask64 above = _mm512_cmpgt_epi8_mask(_mm512_loadu_si512(q), space)
                                & _mm512_cmpgt_epi8_mask(_mm512_loadu_si512(q + 64), space)
                                & _mm512_cmpgt_epi8_mask(_mm512_loadu_si512(q + 128), space)
                                & _mm512_cmpgt_epi8_mask(_mm512_loadu_si512(q + 192), space);
        if (above != ~__mmask64{0})
            return false;
    }
    return PrintableWords(p + i, size - i);
}
#endif

bool Printable(std::span<const std::uint8_t> bytes)
{
#if defined(KORVANOTE_CLI_X86)
    switch (CodePage::ActiveImplementation()) {
    case Cipher::Implementation::Avx512:
        return PrintableAvx512(bytes.data(), bytes.size());
    case Cipher::Implementation::Avx2:
        return PrintableAvx2(bytes.data(), bytes.size());
    default:
        break;
    }
#endif
    return PrintableWords(bytes.data(), bytes.size());
}

} // namespace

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
    // The buffers hold what one block makes, and no more.
    if (block.size() > ChunkSize)
        throw std::length_error("a block larger than ChunkSize");
    if (mode_ == Mode::Text) {
        const CodePage::Converted converted = toAnsi_.Convert(block, plain_.Data() + carried_);
        if (converted.Failure)
            throw TextError{*converted.Failure};
        return Encrypt(converted.Size, false);
    }
    std::size_t made = 0;
    if (carried_ > 0) {
        const std::size_t taken = std::min(EncodeGroup - carried_, block.size());
        std::copy_n(block.data(), taken, plain_.Data() + carried_);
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
    std::copy_n(block.begin() + static_cast<std::ptrdiff_t>(whole), carried_, plain_.Data());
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

PlainText::PlainText(std::size_t capacity, CodePage::AnsiToUtf8 toUtf8) : toUtf8_(toUtf8)
{
    utf8_.ResizeForOverwrite(CodePage::AnsiToUtf8::MaxOutput(capacity));
}

std::span<const std::uint8_t> PlainText::Push(std::span<const std::uint8_t> codePage)
{
    return {utf8_.Data(), toUtf8_.Convert(codePage, utf8_.Data())};
}

namespace {

std::size_t CipherRoom(Mode mode)
{
    return DecodeGroup - 1
           + (mode == Mode::Text ? CodePage::Utf8ToAnsi::MaxOutput(ChunkSize) : ChunkSize);
}

} // namespace

DecryptStream::DecryptStream(std::span<const std::uint8_t> key, Mode mode, Result result)
    : keys_(key), mode_(mode), result_(result),
      plainText_(mode == Mode::Text && result == Result::Utf8
                     ? Cipher::DecodedLength(CipherRoom(mode))
                     : 0)
{
    cipher_.ResizeForOverwrite(CipherRoom(mode));
    plain_.ResizeForOverwrite(Cipher::DecodedLength(cipher_.Size()));
}

std::span<const std::uint8_t> DecryptStream::Push(std::span<const std::uint8_t> block)
{
    if (block.size() > ChunkSize)
        throw std::length_error("a block larger than ChunkSize");
    if (mode_ == Mode::Binary)
        return PushBinary(block);
    std::uint8_t* const added = cipher_.Data() + carried_;
    if (toAnsiAtRest_ && Printable(block)) {
        passedOnLine_ += block.size();
        return DecryptPrintable(block);
    }
    const CodePage::Converted converted = toAnsi_.Convert(block, added);
    if (converted.Failure)
        throw TextError{Placed(*converted.Failure, {added, converted.Size})};
    // Nothing is under way after ASCII other than CR, which waits for an LF.
    if (!block.empty())
        toAnsiAtRest_ = block.back() < 0x80 && block.back() != '\r';
    if (passedOnLine_ != 0 && std::memchr(added, '\n', converted.Size) != nullptr)
        passedOnLine_ = 0;
    return Decrypt(Cipher::RemoveWhiteSpace({added, converted.Size}), false);
}

DecryptStream::Pushed DecryptStream::PushSharing(std::span<const std::uint8_t> block, std::size_t share)
{
    share_ = result_ == Result::CodePage ? share : 0;
    const Pushed pushed{Push(block), sharedAt_, sharedFrom_};
    share_ = 0;
    sharedAt_ = NothingShared;
    sharedFrom_ = NothingShared;
    return pushed;
}

void DecryptStream::PassOver(std::uint64_t characters)
{
    if (mode_ == Mode::Text) {
        // The converter goes on from a line's middle: a byte-order mark there
        // is a character, and its failures' columns count these characters too.
        toAnsi_ = CodePage::Utf8ToAnsi::FromLineStart();
        toAnsiAtRest_ = true;
        passedOnLine_ += characters;
    }
    keys_.Skip(static_cast<std::size_t>(characters / DecodeGroup * EncodeGroup));
}

// toAnsi_ counted columns without the bytes that went past it on the
// failure's line, unless that line began in the block that failed.
CodePage::Utf8Failure DecryptStream::Placed(CodePage::Utf8Failure failure,
                                            std::span<const std::uint8_t> converted) const
{
    if (std::find(converted.begin(), converted.end(), '\n') == converted.end())
        failure.Column += passedOnLine_;
    return failure;
}

std::span<const std::uint8_t> DecryptStream::PushBinary(std::span<const std::uint8_t> block)
{
    std::size_t made = 0;
    if (carried_ > 0) {
        const std::size_t taken =
            Cipher::LengthAboveSpace(block.first(std::min(DecodeGroup - carried_, block.size())));
        if (taken > 0)
            std::memcpy(cipher_.Data() + carried_, block.data(), taken);
        carried_ += taken;
        block = block.subspan(taken);
        if (carried_ == DecodeGroup) {
            made = DecryptBlock(keys_, {cipher_.Data(), DecodeGroup}, Plain());
            carried_ = 0;
        }
    }
    if (carried_ == 0) {
        // Most of a ciphertext is checked for white space as it is decoded.
        const std::size_t run = keys_.DecodeAboveSpaceThenApply(block, Plain() + made);
        made += Cipher::DecodedLength(run);
        block = block.subspan(run);
        const std::size_t clean = Cipher::LengthAboveSpace(block);
        const std::size_t whole = clean - clean % DecodeGroup;
        made += DecryptBlock(keys_, block.first(whole), Plain() + made);
        block = block.subspan(whole);
    }
    // Less than a group, or white space and what follows it.
    std::uint8_t* const added = cipher_.Data() + carried_;
    if (!block.empty())
        std::memcpy(added, block.data(), block.size());
    return Decrypt(Cipher::RemoveWhiteSpace({added, block.size()}), false, made);
}

std::span<std::uint8_t> DecryptStream::Room()
{
    if (mode_ == Mode::Text)
        return {};
    return {cipher_.Data() + carried_, ChunkSize};
}

std::span<const std::uint8_t> DecryptStream::PushRoom(std::size_t size)
{
    return Decrypt(Cipher::RemoveWhiteSpace({cipher_.Data() + carried_, size}), false);
}

std::span<const std::uint8_t> DecryptStream::Finish()
{
    if (mode_ == Mode::Text) {
        if (const auto failure = toAnsi_.Finish())
            throw TextError{Placed(*failure, {})};
    }
    return Decrypt(0, true);
}

std::span<const std::uint8_t> DecryptStream::Decrypt(std::size_t size, bool last, std::size_t made)
{
    const std::size_t total = carried_ + size;
    const std::size_t whole = last ? total : total - total % DecodeGroup;
    const std::size_t decoded =
        made + DecryptBlock(keys_, {cipher_.Data(), whole}, Plain() + made);
    carried_ = total - whole;
    std::memmove(cipher_.Data(), cipher_.Data() + whole, carried_);
    if (mode_ == Mode::Binary)
        return {Plain(), decoded};
    return Decrypted(decoded);
}

// The characters of `text` after those carried over, where they are: whole
// groups of four decode from there, the rest waits.
std::span<const std::uint8_t> DecryptStream::DecryptPrintable(std::span<const std::uint8_t> text)
{
    if (text.empty())
        return {};
    std::size_t decoded = 0;
    if (carried_ > 0) {
        const std::size_t taken = std::min(DecodeGroup - carried_, text.size());
        std::memcpy(cipher_.Data() + carried_, text.data(), taken);
        carried_ += taken;
        text = text.subspan(taken);
        if (carried_ < DecodeGroup)
            return {};
        decoded = DecryptBlock(keys_, {cipher_.Data(), DecodeGroup}, Plain());
        carried_ = 0;
    }
    const std::size_t whole = text.size() - text.size() % DecodeGroup;
    // Characters left to SharedDecryption go where their bytes would: they
    // decode where they lie, into less room than they take.
    const std::size_t shared = std::min(share_, whole) / DecodeGroup * DecodeGroup;
    const std::size_t own = whole - shared;
    decoded += DecryptBlock(keys_, text.first(own), Plain() + decoded);
    if (shared != 0) {
        // Characters read into the end of the buffer stay there: those
        // decoded before them, into its start, end before them.
        const std::uint8_t* const characters = text.data() + own;
        const std::uint8_t* const buffer = Plain();
        if (std::less_equal<>{}(buffer, characters) && std::less<>{}(characters, buffer + MaxDecrypted())) {
            sharedFrom_ = static_cast<std::size_t>(characters - buffer);
        } else {
            std::memcpy(Plain() + decoded, characters, shared);
            sharedFrom_ = decoded;
        }
        sharedAt_ = decoded;
        const std::size_t bytes = Cipher::DecodedLength(shared);
        keys_.Skip(bytes);
        decoded += bytes;
    }
    carried_ = text.size() - whole;
    std::memcpy(cipher_.Data(), text.data() + whole, carried_);
    return Decrypted(decoded);
}

// Text mode: the first `size` bytes decrypted, counted and as UTF-8, or as
// they are for a PlainText to finish.
std::span<const std::uint8_t> DecryptStream::Decrypted(std::size_t size)
{
    if (result_ == Result::CodePage) {
        tally_.Add({Plain(), std::min(size, sharedAt_)});
        return {Plain(), size};
    }
    tally_.Add({Plain(), size});
    return plainText_.Push({Plain(), size});
}

BlockAlone::BlockAlone(std::span<const std::uint8_t> key, Mode mode) : mode_(mode), keys_(key)
{
    plain_.ResizeForOverwrite(Plain);
    if (mode == Mode::Text)
        utf8_.ResizeForOverwrite(CodePage::AnsiToUtf8::MaxOutput(Plain));
}

bool BlockAlone::Decrypt(std::span<const std::uint8_t> characters, std::uint64_t index)
{
    static_assert(ChunkSize % DecodeGroup == 0);
    const std::uint64_t at = index * Plain;
    if (characters.size() != ChunkSize || at < position_)
        return false;
    keys_.Skip(static_cast<std::size_t>(at - position_));
    position_ = at;
    if (mode_ == Mode::Binary) {
        // Checked for white space as it is decoded.
        const std::size_t taken = keys_.DecodeAboveSpaceThenApply(characters, plain_.Data());
        position_ += Cipher::DecodedLength(taken);
        return taken == ChunkSize;
    }
    if (!Printable(characters))
        return false;
    keys_.DecodeThenApply(characters, plain_.Data());
    position_ += Plain;
    tally_ = {};
    tally_.Add(plain_.Bytes());
    CodePage::AnsiToUtf8 toUtf8;
    utf8Size_ = toUtf8.Convert(plain_.Bytes(), utf8_.Data());
    return true;
}

std::span<const std::uint8_t> BlockAlone::Result(bool afterCarriageReturn) const
{
    if (mode_ == Mode::Binary)
        return plain_.Bytes();
    // Alone, the block's first LF was a line break of its own.
    const std::size_t skip = afterCarriageReturn && plain_.Data()[0] == '\n' ? 1 : 0;
    return {utf8_.Data() + skip, utf8Size_ - skip};
}

void SharedDecryption::Complete(std::span<std::uint8_t> block, std::size_t at, std::size_t from)
{
    if (at != DecryptStream::NothingShared) {
        keys_.Skip(behind_ + at);
        const std::size_t characters = (block.size() - at) / EncodeGroup * DecodeGroup;
        // From further on, each block of characters is read before its
        // bytes are written, no further on than it was read.
        keys_.DecodeThenApply({block.data() + from, characters}, block.data() + at);
        tally_.Add(block.subspan(at));
        behind_ = 0;
    } else {
        behind_ += block.size();
    }
}

} // namespace Cli
