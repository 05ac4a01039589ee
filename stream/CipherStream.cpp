#include "stream/CipherStream.h"

#include "cipher/Cipher.h"
#include "cipher/WhiteSpace.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace Stream {

namespace {

constexpr std::size_t EncodeGroup = 3; // bytes that make four characters
constexpr std::size_t DecodeGroup = 4;
// Text mode converts and encrypts, or decrypts and converts, a block in
// pieces that stay in the processor's first cache from one step to the next.
constexpr std::size_t CachedPiece = std::size_t{16} << 10;

// One block of whole groups, or the last block.
void EncryptBlock(Cipher::KeyStream& keys, std::span<const std::uint8_t> plain, std::uint8_t* out)
{
    if (!plain.empty())
        keys.ApplyThenEncode(plain, out);
}

std::size_t DecryptBlock(Cipher::KeyStream& keys, std::span<const std::uint8_t> text, std::uint8_t* out)
{
    keys.DecodeThenApply(text, out);
    return Cipher::DecodedLength(text.size());
}

// Whether every byte is a character of the alphabet, ';' to 'z'. Such bytes
// convert to Windows-1252 as they are, hold no line break, and nothing in
// them is left out of a ciphertext.
bool InAlphabet(std::span<const std::uint8_t> bytes) { return Cipher::LengthInAlphabet(bytes) == bytes.size(); }

} // namespace

EncryptStream::EncryptStream(std::span<const std::uint8_t> key, Mode mode)
    : keys_(key)
    , mode_(mode)
{
    // Binary mode encrypts the blocks where they are; only an unfinished
    // group is copied.
    const std::size_t room = mode == Mode::Text ? CodePage::Utf8ToAnsi::MaxOutput(ChunkSize) : 0;
    plain_.ResizeForOverwrite(EncodeGroup + room);
    cipher_.ResizeForOverwrite(Cipher::EncodedLength(std::max(plain_.Size(), ChunkSize + EncodeGroup)) + 1);
}

std::span<const std::uint8_t> EncryptStream::Push(std::span<const std::uint8_t> block)
{
    // The buffers hold what one block makes, and no more.
    if (block.size() > ChunkSize)
        throw std::length_error("a block larger than ChunkSize");
    if (mode_ == Mode::Text) {
        // A piece at a time, each encrypted while its bytes are still in
        // the cache that the conversion wrote them to.
        std::size_t made = 0;
        for (std::size_t at = 0; at < block.size(); at += CachedPiece) {
            const std::span<const std::uint8_t> piece = block.subspan(at, std::min(CachedPiece, block.size() - at));
            const CodePage::Converted converted = toAnsi_.Convert(piece, plain_.Data() + carried_);
            if (converted.Failure)
                throw TextError{*converted.Failure};
            made += Encrypt(converted.Size, false, made).size();
        }
        return {cipher_.Data(), made};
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

std::span<const std::uint8_t> EncryptStream::Encrypt(std::size_t size, bool last, std::size_t made)
{
    const std::size_t total = carried_ + size;
    const std::size_t whole = last ? total : total - total % EncodeGroup;
    EncryptBlock(keys_, {plain_.Data(), whole}, cipher_.Data() + made);
    carried_ = total - whole;
    std::memmove(plain_.Data(), plain_.Data() + whole, carried_);
    return {cipher_.Data() + made, Cipher::EncodedLength(whole)};
}

PlainText::PlainText(std::size_t capacity, CodePage::AnsiToUtf8 toUtf8)
    : toUtf8_(toUtf8)
{
    utf8_.ResizeForOverwrite(CodePage::AnsiToUtf8::MaxOutput(capacity));
}

std::span<const std::uint8_t> PlainText::Push(std::span<const std::uint8_t> codePage)
{
    return {utf8_.Data(), toUtf8_.Convert(codePage, utf8_.Data())};
}

std::size_t PlainText::Append(std::span<const std::uint8_t> codePage, std::size_t made)
{
    return made + toUtf8_.Convert(codePage, utf8_.Data() + made);
}

namespace {

// Room in front of what the filter takes: it writes up to what it held back
// more than it reads, and the ignored spaces up to what waited.
constexpr std::size_t FilterLead = Cipher::CipherTextFilter::MaxHeld;
constexpr std::size_t SpacesLead = Cipher::Utf8Spaces::MaxCarried;

// The characters carried over, then the filter's lead, then a block.
std::size_t CipherRoom(Mode mode)
{
    const std::size_t block = ChunkSize + SpacesLead;
    return DecodeGroup - 1 + FilterLead + SpacesLead
           + (mode == Mode::Text ? CodePage::Utf8ToAnsi::MaxOutput(block) : block);
}

} // namespace

DecryptStream::DecryptStream(std::span<const std::uint8_t> key, Mode mode, Result result)
    : keys_(key)
    , mode_(mode)
    , filter_(mode == Mode::Binary ? Cipher::CipherTextFilter::Characters::Utf8
                                   : Cipher::CipherTextFilter::Characters::SingleByte)
    , result_(result)
    , plainText_(mode == Mode::Text && result == Result::Utf8 ? Cipher::DecodedLength(CipherRoom(mode)) : 0)
{
    cipher_.ResizeForOverwrite(CipherRoom(mode));
    plain_.ResizeForOverwrite(Cipher::DecodedLength(cipher_.Size()));
    if (mode == Mode::Text)
        spaced_.ResizeForOverwrite(ChunkSize + SpacesLead);
}

std::span<const std::uint8_t> DecryptStream::Push(std::span<const std::uint8_t> block)
{
    if (block.size() > ChunkSize)
        throw std::length_error("a block larger than ChunkSize");
    if (mode_ == Mode::Binary)
        return PushBinary(block);
    // The clean path: characters of the alphabet inside a line.
    if (toAnsiAtRest_ && filter_.InLine() && InAlphabet(block)) {
        passedOnLine_ += block.size();
        filter_.Pass(block.size());
        return DecryptPrintable(block);
    }
    // Nothing is under way after ASCII other than CR, which waits for an LF.
    if (!block.empty())
        toAnsiAtRest_ = block.back() < 0x80 && block.back() != '\r';
    // A wrapped ciphertext is ASCII: no copy for the Unicode spaces.
    if (!spaces_.MayChange(block))
        return Decrypt(ConvertAndFilter(block), false);
    const std::size_t spaced = spaces_.Map(block, spaced_.Data());
    return Decrypt(ConvertAndFilter({spaced_.Data(), spaced}), false);
}

// Text mode: `utf8` in Windows-1252, then filtered to the characters
// carried over; returns how many it added to them.
std::size_t DecryptStream::ConvertAndFilter(std::span<const std::uint8_t> utf8)
{
    std::uint8_t* const added = cipher_.Data() + carried_;
    std::uint8_t* const converted = added + FilterLead;
    const CodePage::Converted done = toAnsi_.Convert(utf8, converted);
    if (done.Failure)
        throw TextError{Placed(*done.Failure, {converted, done.Size})};
    if (passedOnLine_ != 0 && std::memchr(converted, '\n', done.Size) != nullptr)
        passedOnLine_ = 0;
    return filter_.Filter({converted, done.Size}, added);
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
    if (characters != 0)
        filter_.Pass(characters);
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
    // The clean path, inside a line: characters of the alphabet are decoded
    // where they lie, checked as they are.
    if (filter_.InLine() && !spaces_.Waiting()) {
        if (carried_ > 0) {
            const std::size_t taken = Cipher::LengthInAlphabet(
                block.first(std::min(DecodeGroup - carried_, block.size())));
            if (taken > 0)
                std::memcpy(cipher_.Data() + carried_, block.data(), taken);
            carried_ += taken;
            filter_.Pass(taken);
            block = block.subspan(taken);
            if (carried_ == DecodeGroup) {
                made = DecryptBlock(keys_, {cipher_.Data(), DecodeGroup}, Plain());
                carried_ = 0;
            }
        }
        if (carried_ == 0) {
            const std::size_t run = keys_.DecodeInAlphabetThenApply(block, Plain() + made);
            made += Cipher::DecodedLength(run);
            block = block.subspan(run);
            const std::size_t clean = Cipher::LengthInAlphabet(block);
            const std::size_t whole = clean - clean % DecodeGroup;
            made += DecryptBlock(keys_, block.first(whole), Plain() + made);
            filter_.Pass(run + whole);
            block = block.subspan(whole);
        }
    }
    // Less than a group, or what is not the alphabet and what follows it.
    std::uint8_t* const added = cipher_.Data() + carried_;
    std::uint8_t* const spaced = added + FilterLead;
    const std::size_t size = spaces_.Map(block, spaced);
    return Decrypt(filter_.Filter({spaced, size}, added), false, made);
}

// Binary mode reads into the buffer past the room the filter and the
// ignored spaces may write ahead of what they read.
std::span<std::uint8_t> DecryptStream::Room()
{
    if (mode_ == Mode::Text)
        return {};
    return {cipher_.Data() + carried_ + FilterLead + SpacesLead, ChunkSize};
}

std::span<const std::uint8_t> DecryptStream::PushRoom(std::size_t size)
{
    return PushBinary({cipher_.Data() + carried_ + FilterLead + SpacesLead, size});
}

std::span<const std::uint8_t> DecryptStream::Finish()
{
    std::size_t size = 0;
    if (mode_ == Mode::Text) {
        size = ConvertAndFilter({spaced_.Data(), spaces_.Finish(spaced_.Data())});
        if (const auto failure = toAnsi_.Finish())
            throw TextError{Placed(*failure, {})};
    } else {
        std::uint8_t* const spaced = cipher_.Data() + carried_ + FilterLead;
        size = filter_.Filter({spaced, spaces_.Finish(spaced)}, cipher_.Data() + carried_);
    }
    size += filter_.Finish(cipher_.Data() + carried_ + size);
    return Decrypt(size, true);
}

std::span<const std::uint8_t> DecryptStream::Decrypt(std::size_t size, bool last, std::size_t made)
{
    const std::size_t total = carried_ + size;
    const std::size_t whole = last ? total : total - total % DecodeGroup;
    std::span<const std::uint8_t> result;
    if (mode_ == Mode::Text && result_ == Result::Utf8) {
        result = DecryptToUtf8({cipher_.Data(), whole}, made);
    } else {
        const std::size_t decoded = made + DecryptBlock(keys_, {cipher_.Data(), whole}, Plain() + made);
        result = mode_ == Mode::Binary ? std::span<const std::uint8_t>{Plain(), decoded} : Decrypted(decoded);
    }
    carried_ = total - whole;
    std::memmove(cipher_.Data(), cipher_.Data() + whole, carried_);
    return result;
}

// Text mode to UTF-8: `text` decoded after the `decoded` bytes already
// there, a piece at a time, each counted and converted while it is still
// in the cache. Each piece goes to the same place, which stays in the
// first cache: once converted, its bytes are no longer needed.
std::span<const std::uint8_t> DecryptStream::DecryptToUtf8(std::span<const std::uint8_t> text, std::size_t decoded)
{
    constexpr std::size_t Characters = CachedPiece / EncodeGroup * DecodeGroup;
    tally_.Add({Plain(), decoded});
    std::size_t made = plainText_.Append({Plain(), decoded}, 0);
    std::uint8_t* const piece = Plain() + decoded;
    for (std::size_t at = 0; at < text.size(); at += Characters) {
        const std::size_t size = DecryptBlock(keys_, text.subspan(at, std::min(Characters, text.size() - at)), piece);
        tally_.Add({piece, size});
        made = plainText_.Append({piece, size}, made);
    }
    return plainText_.Result(made);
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
    std::span<const std::uint8_t> result;
    if (result_ == Result::Utf8)
        result = DecryptToUtf8(text.first(whole), decoded);
    else
        result = Decrypted(decoded + DecryptBlock(keys_, text.first(whole), Plain() + decoded));
    carried_ = text.size() - whole;
    std::memcpy(cipher_.Data(), text.data() + whole, carried_);
    return result;
}

// Text mode: the first `size` bytes decrypted, counted, and as UTF-8 or as
// they are for a PlainText to finish.
std::span<const std::uint8_t> DecryptStream::Decrypted(std::size_t size)
{
    tally_.Add({Plain(), size});
    if (result_ == Result::CodePage)
        return {Plain(), size};
    return plainText_.Push({Plain(), size});
}

BlockAlone::BlockAlone(std::span<const std::uint8_t> key, Mode mode)
    : mode_(mode)
    , keys_(key)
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
        const std::size_t taken = keys_.DecodeInAlphabetThenApply(characters, plain_.Data());
        position_ += Cipher::DecodedLength(taken);
        return taken == ChunkSize;
    }
    if (!InAlphabet(characters))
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

} // namespace Stream
