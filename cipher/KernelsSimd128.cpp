// The byte loops on WebAssembly's 128-bit vectors: four lanes of 32 bits.
// Only the web build's SIMD128 variant has them, compiled with -msimd128:
// the page loads its module where the browser validates SIMD128, the scalar
// one elsewhere.
#include "cipher/SimdKernels.h"

#include <wasm_simd128.h>

#include <cstring>

namespace Cipher::Kernels {
namespace {

struct VectorSimd128 {
    using T = v128_t;
    static constexpr bool DerivePositions = false;
    static constexpr std::size_t Lanes = 4;

    static T Set1(std::uint32_t x) { return wasm_u32x4_splat(x); }
    static T LoadLanes(const std::uint32_t* p) { return wasm_v128_load(p); }
    static T Load(const std::uint8_t* p) { return wasm_v128_load(p); }
    static void Store(std::uint8_t* p, T v) { wasm_v128_store(p, v); }

    // 12 bytes, three to a lane, the top byte of each lane 0. Reads exactly
    // the 12 bytes.
    static T LoadGroups(const std::uint8_t* p)
    {
        std::uint32_t last;
        std::memcpy(&last, p + 8, sizeof last);
        const T bytes = wasm_u32x4_replace_lane(wasm_v128_load64_zero(p), 2, last);
        return ShuffleBytes(bytes, wasm_i8x16_const(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1));
    }

    // The low three bytes of each lane, 12 bytes in all. Writes exactly those.
    static void StoreGroups(std::uint8_t* p, T v)
    {
        const T packed = ShuffleBytes(v, wasm_i8x16_const(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1));
        wasm_v128_store64_lane(p, packed, 0);
        wasm_v128_store32_lane(p + 8, packed, 2);
    }

    static T Mul(T a, T b) { return wasm_i32x4_mul(a, b); }
    static T Add(T a, T b) { return wasm_i32x4_add(a, b); }
    static T SubBytes(T a, T b) { return wasm_i8x16_sub(a, b); }
    static T Xor(T a, T b) { return wasm_v128_xor(a, b); }
    static T Xor3(T a, T b, T c) { return Xor(Xor(a, b), c); }
    static T And(T a, T b) { return wasm_v128_and(a, b); }
    static T Or(T a, T b) { return wasm_v128_or(a, b); }
    static T MinBytes(T a, T b) { return wasm_u8x16_min(a, b); }
    static bool AnyByteAtMost(T v, std::uint8_t limit)
    {
        return wasm_v128_any_true(wasm_u8x16_le(v, wasm_u8x16_splat(limit)));
    }
    static bool AnyByteAbove(T v, std::uint8_t limit)
    {
        return wasm_v128_any_true(wasm_u8x16_gt(v, wasm_u8x16_splat(limit)));
    }
    // As x86's pshufb, which the loops are written for: byte i of the result
    // is byte pattern[i] & 15 of v, or 0 where pattern[i] has its top bit
    // set. Wasm's swizzle gives 0 for any index from 16 up, so the bits in
    // between are cleared first.
    static T ShuffleBytes(T v, T pattern)
    {
        return wasm_i8x16_swizzle(v, wasm_v128_and(pattern, wasm_u8x16_splat(0x8F)));
    }
    static T AddSaturateBytes(T a, T b) { return wasm_u8x16_add_sat(a, b); }
    template <int Bits>
    static T ShiftLeft(T v)
    {
        return wasm_i32x4_shl(v, Bits);
    }
    template <int Bits>
    static T ShiftRight(T v)
    {
        return wasm_u32x4_shr(v, Bits);
    }
};

} // namespace

const Table Simd128 = TableFor<VectorSimd128>();

} // namespace Cipher::Kernels
