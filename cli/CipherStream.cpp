#include "CipherStream.h"

#include "Cipher.h"
#include "WhiteSpace.h"

#include <algorithm>
#include <cstring>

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
    if (mode_ == Mode::Binary)
        return PushBinary(block);
    std::uint8_t* const added = cipher_.Data() + carried_;
    const CodePage::Converted converted = toAnsi_.Convert(block, added);
    if (converted.Failure)
        throw TextError{*converted.Failure};
    return Decrypt(Cipher::RemoveWhiteSpace({added, converted.Size}), false);
}

std::span<const std::uint8_t> DecryptStream::PushBinary(std::span<const std::uint8_t> block)
{
    std::size_t clean = Cipher::LengthAboveSpace(block);
    std::size_t made = 0;
    if (carried_ > 0 && clean > 0) {
        const std::size_t taken = std::min(DecodeGroup - carried_, clean);
        std::memcpy(cipher_.Data() + carried_, block.data(), taken);
        carried_ += taken;
        block = block.subspan(taken);
        clean -= taken;
        if (carried_ == DecodeGroup) {
            made = DecryptBlock(keys_, {cipher_.Data(), DecodeGroup}, plain_.Data());
            carried_ = 0;
        }
    }
    if (carried_ == 0) {
        const std::size_t whole = clean - clean % DecodeGroup;
        made += DecryptBlock(keys_, block.first(whole), plain_.Data() + made);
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
            throw TextError{*failure};
    }
    return Decrypt(0, true);
}

std::span<const std::uint8_t> DecryptStream::Decrypt(std::size_t size, bool last, std::size_t made)
{
    const std::size_t total = carried_ + size;
    const std::size_t whole = last ? total : total - total % DecodeGroup;
    const std::size_t decoded = made + DecryptBlock(keys_, {cipher_.Data(), whole}, plain_.Data() + made);
    carried_ = total - whole;
    std::memmove(cipher_.Data(), cipher_.Data() + whole, carried_);
    if (mode_ == Mode::Binary)
        return {plain_.Data(), decoded};
    tally_.Add({plain_.Data(), decoded});
    const std::size_t converted = toUtf8_.Convert({plain_.Data(), decoded}, plainText_.Data());
    return {plainText_.Data(), converted};
}

} // namespace Cli
