#include "cipher/WhiteSpace.h"

#include "base/Words.h"
#include "cipher/Kernels.h"

#include <algorithm>
#include <cstring>

namespace Cipher {

namespace {

namespace Words = Base::Words;

constexpr std::uint8_t QuoteMark = '>';

bool InAlphabet(std::uint8_t b) { return b >= ';' && b <= 'z'; }
bool IsBlank(std::uint8_t b) { return b == ' ' || b == '\t' || b == '\r'; }

// The first position from `from` whose byte is outside the alphabet, or
// `size`. Whole blocks first while there is nothing to find, then words of
// eight bytes find it.
std::size_t NextOutside(const Kernels::Table& kernels, const std::uint8_t* data, std::size_t from, std::size_t size)
{
    std::size_t i = from + kernels.blocksInAlphabet(data + from, size - from);
    for (; size - i >= 8; i += 8) {
        const std::uint64_t flags = Words::BytesOutsideAlphabet(Words::LoadLittle(data + i));
        if (flags != 0)
            return i + Words::FirstFlagged(flags);
    }
    for (; i < size; ++i)
        if (!InAlphabet(data[i]))
            return i;
    return size;
}

// The first position from `from` whose byte is not ASCII, or `size`.
std::size_t NextNonAscii(const std::uint8_t* data, std::size_t from, std::size_t size)
{
    std::size_t i = from;
    for (; size - i >= 8; i += 8) {
        const std::uint64_t high = Words::LoadLittle(data + i) & Words::Highs;
        if (high != 0)
            return i + Words::FirstFlagged(high);
    }
    for (; i < size; ++i)
        if (data[i] >= 0x80)
            return i;
    return size;
}

// The ignored spaces take two bytes in UTF-8 (U+00A0) or three; their
// first byte is one of these.
bool MayStartIgnored(std::uint8_t b) { return b == 0xC2 || b == 0xE1 || b == 0xE2 || b == 0xE3 || b == 0xEF; }

// The length of the ignored space at p[0 .. available), 0 for none, or
// available + 1 when the bytes there may be the start of one.
std::size_t IgnoredLength(const std::uint8_t* p, std::size_t available)
{
    const std::size_t length = p[0] == 0xC2 ? 2 : 3;
    std::uint8_t bytes[3] = {p[0], 0, 0};
    for (std::size_t k = 1; k < length; ++k) {
        if (k == available)
            return available + 1;
        if ((p[k] & 0xC0) != 0x80)
            return 0;
        bytes[k] = p[k];
    }
    const char32_t ch = length == 2 ? char32_t((bytes[0] & 0x1F) << 6 | (bytes[1] & 0x3F))
                                    : char32_t((bytes[0] & 0x0F) << 12 | (bytes[1] & 0x3F) << 6 | (bytes[2] & 0x3F));
    return IsIgnoredSpace(ch) ? length : 0;
}

} // namespace

std::size_t LengthInAlphabet(std::span<const std::uint8_t> text)
{
    return NextOutside(Kernels::Active(), text.data(), 0, text.size());
}

std::size_t Utf8Spaces::Map(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    std::size_t o = 0;
    std::size_t i = 0;
    if (carried_ != 0) {
        // The waiting bytes and the first new ones, looked at together.
        std::uint8_t joined[2 * MaxCarried + 1];
        const std::size_t taken = std::min(in.size(), MaxCarried + 1);
        std::memcpy(joined, carry_, carried_);
        if (taken != 0)
            std::memcpy(joined + carried_, in.data(), taken);
        const std::size_t waited = carried_;
        carried_ = 0;
        const std::size_t length = IgnoredLength(joined, waited + taken);
        if (length > waited + taken) {
            std::memcpy(carry_, joined, waited + taken);
            carried_ = waited + taken;
            return 0;
        }
        if (length != 0) {
            out[o++] = ' ';
            i = length - waited;
        } else {
            // Not an ignored space after all: its first byte goes as it is,
            // the others are looked at again.
            out[o++] = joined[0];
            std::memcpy(out + o, joined + 1, waited - 1);
            o += waited - 1;
        }
    }
    while (i < in.size()) {
        // ASCII goes as it is, eight bytes at a time.
        const std::size_t run = NextNonAscii(in.data(), i, in.size()) - i;
        std::memmove(out + o, in.data() + i, run);
        o += run;
        i += run;
        if (i == in.size())
            break;
        const std::uint8_t b = in[i];
        if (!MayStartIgnored(b)) {
            out[o++] = b;
            ++i;
            continue;
        }
        const std::size_t length = IgnoredLength(in.data() + i, in.size() - i);
        if (length > in.size() - i) {
            carried_ = in.size() - i;
            std::memcpy(carry_, in.data() + i, carried_);
            break;
        }
        if (length != 0) {
            out[o++] = ' ';
            i += length;
        } else {
            out[o++] = b;
            ++i;
        }
    }
    return o;
}

bool Utf8Spaces::MayChange(std::span<const std::uint8_t> in) const
{
    return carried_ != 0 || NextNonAscii(in.data(), 0, in.size()) != in.size();
}

std::size_t Utf8Spaces::Finish(std::uint8_t* out)
{
    const std::size_t n = carried_;
    std::memcpy(out, carry_, n);
    carried_ = 0;
    return n;
}

std::size_t CipherTextFilter::Release(std::size_t count, std::uint8_t* out)
{
    std::fill_n(out, count, QuoteMark);
    return count;
}

// The line's start ends, at the line's end or at a character other than
// '>' and white space; returns the held '>' written to out.
std::size_t CipherTextFilter::EndPrefix(bool lineEnds, std::uint8_t* out)
{
    std::size_t written = 0;
    if (lineEnds) {
        if (runs_ >= 2) {
            quoted_ = true; // a quoted empty line, "> >"
            held_ = 0;
        } else if (runs_ == 1 && !quoted_) {
            // A line of one run alone: a quoted empty line or ciphertext.
            if (held_ + lastRun_ <= MaxRun) {
                held_ += lastRun_;
            } else {
                written = Release(held_ + lastRun_, out);
                held_ = 0;
            }
        }
    } else if (runs_ != 0 && (spaceAfter_ || runs_ >= 2)) {
        // Runs followed by white space are a marker; a last run that goes
        // straight on into the line's characters belongs to them.
        quoted_ = true;
        held_ = 0;
        if (!spaceAfter_)
            written = Release(lastRun_, out);
    } else {
        written = Release(held_ + lastRun_, out);
        held_ = 0;
    }
    inPrefix_ = lineEnds;
    runs_ = 0;
    lastRun_ = 0;
    spaceAfter_ = false;
    return written;
}

// A '>' or white space at a line's start; returns the bytes written to out.
std::size_t CipherTextFilter::Prefix(std::uint8_t b, std::uint8_t* out)
{
    if (b == QuoteMark) {
        if (runs_ == 0 || spaceAfter_) {
            ++runs_;
            lastRun_ = 0;
            spaceAfter_ = false;
        }
        ++lastRun_;
        ++column_;
        if (lastRun_ <= MaxRun)
            return 0;
        // Too long for a marker: ciphertext, as is the line from here.
        const std::size_t run = lastRun_;
        if (runs_ >= 2) {
            quoted_ = true;
            held_ = 0;
        }
        const std::size_t written = Release(held_ + run, out);
        held_ = 0;
        inPrefix_ = false;
        runs_ = 0;
        lastRun_ = 0;
        return written;
    }
    spaceAfter_ = spaceAfter_ || runs_ != 0;
    ++column_;
    return 0;
}

std::size_t CipherTextFilter::Filter(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    const Kernels::Table& kernels = Kernels::Active();
    const std::uint8_t* const data = in.data();
    const std::size_t size = in.size();
    std::size_t o = 0;
    std::size_t i = 0;
    while (i < size) {
        if (inPrefix_) {
            const std::uint8_t b = data[i];
            if (b == QuoteMark || IsBlank(b)) {
                o += Prefix(b, out + o);
                ++i;
                continue;
            }
            o += EndPrefix(b == '\n', out + o);
            if (b == '\n') {
                ++line_;
                column_ = 1;
                ++i;
                continue;
            }
            // b starts the line's characters: looked at below.
        }
        const std::size_t next = NextOutside(kernels, data, i, size);
        if (out + o != data + i)
            std::memmove(out + o, data + i, next - i);
        o += next - i;
        column_ += next - i;
        if (next == size)
            break;
        const std::uint8_t b = data[next];
        i = next + 1;
        if (b == '\n') {
            ++line_;
            column_ = 1;
            inPrefix_ = true;
            continue;
        }
        if (IsBlank(b)) {
            ++column_;
            continue;
        }
        if (!damage_)
            damage_ = TextPlace{line_, column_};
        if (!utf8_ || (b & 0xC0) != 0x80)
            ++column_;
        out[o++] = b;
    }
    return o;
}

std::size_t CipherTextFilter::Finish(std::uint8_t* out)
{
    std::size_t written = 0;
    if (inPrefix_)
        written = EndPrefix(true, out);
    written += Release(held_, out + written);
    held_ = 0;
    return written;
}

} // namespace Cipher
