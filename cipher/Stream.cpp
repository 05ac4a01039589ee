/*
 * Runs the XOR passes of a key's four generators over data, alone or in one walk with the
 * printable encoding, through the active kernel table. A kernel call works from the current
 * states, and AdvanceAll then moves them on by the data bytes covered, so successive calls
 * continue one stream and must follow the data's order.
 */
#include "cipher/Stream.h"

#include "base/SecureBytes.h"
#include "cipher/Cipher.h"
#include "cipher/Kernels.h"

#include <algorithm>

namespace Cipher {

namespace {

void AdvanceAll(std::span<std::uint32_t> states, std::size_t draws)
{
    Kernels::Advance(states.data(), states.size(), draws, states.data());
}

} // namespace

void XorStreams(std::span<std::uint32_t> states, std::span<std::uint8_t> data)
{
    if (data.empty())
        return;
    const Kernels::Table& kernels = Kernels::Active();
    // The loops combine a few streams per walk; more take several walks.
    for (std::size_t first = 0; first < states.size(); first += Kernels::MaxStates) {
        // The last walk takes only the states that remain, so first() stays in range.
        const std::span<std::uint32_t> some = states.subspan(first).first(
            std::min(Kernels::MaxStates, states.size() - first));
        kernels.xorStreams(some.data(), some.size(), data.data(), data.size());
        AdvanceAll(some, data.size());
    }
}

KeyStream::KeyStream(std::span<const std::uint8_t> key)
{
    for (int pass = 0; pass < 4; ++pass)
        state_[pass] = PassSeed(key, pass);
}

KeyStream::~KeyStream() { Base::Wipe(state_, sizeof state_); }

void KeyStream::ApplyThenEncode(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    if (in.empty())
        return;
    Kernels::Active().encode(state_, 4, in.data(), in.size(), out);
    AdvanceAll(state_, in.size());
}

void KeyStream::DecodeThenApply(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    const std::size_t m = DecodedLength(in.size());
    if (m == 0)
        return;
    Kernels::Active().decode(state_, 4, in.data(), in.size(), out);
    // Draws count decoded bytes, not characters: 8 characters make 6 bytes, so each state moves 6
    // draws.
    AdvanceAll(state_, m);
}

std::size_t KeyStream::DecodeInAlphabetThenApply(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    const std::size_t run = Kernels::Active().decodeInAlphabet(state_, 4, in.data(), in.size(), out);
    // Only the run taken uses up draws, so the caller can go on at in[run] with the states in
    // step.
    AdvanceAll(state_, DecodedLength(run));
    return run;
}

void KeyStream::Skip(std::size_t positions) { AdvanceAll(state_, positions); }

void EncodeSixBit(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    // No states means no XOR pass: the kernel only encodes.
    if (!in.empty())
        Kernels::Active().encode(nullptr, 0, in.data(), in.size(), out);
}

void DecodeSixBit(std::span<const std::uint8_t> in, std::uint8_t* out)
{
    if (DecodedLength(in.size()) != 0)
        Kernels::Active().decode(nullptr, 0, in.data(), in.size(), out);
}

} // namespace Cipher
