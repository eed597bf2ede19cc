#include "update/hash/md5.h"

#include <bit>
#include <cstring>

namespace vornak {

namespace {

// T[1..64] of RFC 1321, the integer part of 2^32 * |sin(i)|, in step order. Every use below has a
// constant index, so each constant becomes an immediate operand of the add that uses it.
constexpr std::uint32_t T[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr std::uint32_t ByteSwap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0x0000ff00u) | ((v << 8) & 0x00ff0000u) | (v << 24);
}

// Unaligned little-endian access; memcpy compiles to one plain load or store.
inline std::uint32_t LoadLE32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = ByteSwap32(v);
  return v;
}

inline void StoreLE32(std::uint8_t* p, std::uint32_t v) {
  if constexpr (std::endian::native == std::endian::big) v = ByteSwap32(v);
  std::memcpy(p, &v, sizeof v);
}

// One step: a := b + ((a + f(b, c, d) + X[k] + T[i]) <<< s), with xt = X[k] + T[i].
//
// b is the result of the step just before, so it is the value that arrives last. Each step adds
// to a first whatever does not depend on b, leaving only f's use of b, one add, the rotate and the
// add of b on the chain from one step to the next.

// F = (b & c) | (~b & d), written as d ^ (b & (c ^ d)): three operations instead of four.
template <int S>
inline std::uint32_t StepF(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                           std::uint32_t xt) {
  a += xt;
  a += d ^ (b & (c ^ d));
  return std::rotl(a, S) + b;
}

// G = (b & d) | (c & ~d). The two terms never share a set bit, so the | is a +, and c & ~d (which
// does not need b) goes into a early; only b & d and one add remain on the chain.
template <int S>
inline std::uint32_t StepG(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                           std::uint32_t xt) {
  a += xt;
  a += c & ~d;
  a += b & d;
  return std::rotl(a, S) + b;
}

// H = b ^ c ^ d. c ^ d is this step's early part; it is also the b ^ c of the step before, which
// the compiler reuses.
template <int S>
inline std::uint32_t StepH(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                           std::uint32_t xt) {
  a += xt;
  a += (c ^ d) ^ b;
  return std::rotl(a, S) + b;
}

// I = c ^ (b | ~d); ~d is ready early.
template <int S>
inline std::uint32_t StepI(std::uint32_t a, std::uint32_t b, std::uint32_t c, std::uint32_t d,
                           std::uint32_t xt) {
  a += xt;
  a += c ^ (b | ~d);
  return std::rotl(a, S) + b;
}

}  // namespace

void MD5InitState(void* stateArea) {
  auto* state = static_cast<std::uint8_t*>(stateArea);
  StoreLE32(state + 0, 0x67452301u);
  StoreLE32(state + 4, 0xefcdab89u);
  StoreLE32(state + 8, 0x98badcfeu);
  StoreLE32(state + 12, 0x10325476u);
}

void MD5TransformBlocks(void* stateArea, const void* data, std::int32_t length) {
  if (length < MD5BlockSize) return;
  auto* state = static_cast<std::uint8_t*>(stateArea);
  const auto* block = static_cast<const std::uint8_t*>(data);
  const auto* const end = block + (length / MD5BlockSize) * MD5BlockSize;
  // The state stays in registers for the whole run of blocks. The compression is written out
  // in the loop itself rather than in a helper, so no optimisation level can leave it as a call
  // that passes the state through memory for every block.
  std::uint32_t stateA = LoadLE32(state + 0);
  std::uint32_t stateB = LoadLE32(state + 4);
  std::uint32_t stateC = LoadLE32(state + 8);
  std::uint32_t stateD = LoadLE32(state + 12);
  for (; block != end; block += MD5BlockSize) {
    // The compression function of RFC 1321. Message words are read straight from the block as
    // they are needed; nothing is copied.
    const auto word = [block](int k) { return LoadLE32(block + 4 * k); };
    std::uint32_t a = stateA;
    std::uint32_t b = stateB;
    std::uint32_t c = stateC;
    std::uint32_t d = stateD;

    // Round 1: F, message words in order.
    a = StepF<7>(a, b, c, d, word(0) + T[0]);
    d = StepF<12>(d, a, b, c, word(1) + T[1]);
    c = StepF<17>(c, d, a, b, word(2) + T[2]);
    b = StepF<22>(b, c, d, a, word(3) + T[3]);
    a = StepF<7>(a, b, c, d, word(4) + T[4]);
    d = StepF<12>(d, a, b, c, word(5) + T[5]);
    c = StepF<17>(c, d, a, b, word(6) + T[6]);
    b = StepF<22>(b, c, d, a, word(7) + T[7]);
    a = StepF<7>(a, b, c, d, word(8) + T[8]);
    d = StepF<12>(d, a, b, c, word(9) + T[9]);
    c = StepF<17>(c, d, a, b, word(10) + T[10]);
    b = StepF<22>(b, c, d, a, word(11) + T[11]);
    a = StepF<7>(a, b, c, d, word(12) + T[12]);
    d = StepF<12>(d, a, b, c, word(13) + T[13]);
    c = StepF<17>(c, d, a, b, word(14) + T[14]);
    b = StepF<22>(b, c, d, a, word(15) + T[15]);
    // Round 2: G, words 1 + 5i mod 16.
    a = StepG<5>(a, b, c, d, word(1) + T[16]);
    d = StepG<9>(d, a, b, c, word(6) + T[17]);
    c = StepG<14>(c, d, a, b, word(11) + T[18]);
    b = StepG<20>(b, c, d, a, word(0) + T[19]);
    a = StepG<5>(a, b, c, d, word(5) + T[20]);
    d = StepG<9>(d, a, b, c, word(10) + T[21]);
    c = StepG<14>(c, d, a, b, word(15) + T[22]);
    b = StepG<20>(b, c, d, a, word(4) + T[23]);
    a = StepG<5>(a, b, c, d, word(9) + T[24]);
    d = StepG<9>(d, a, b, c, word(14) + T[25]);
    c = StepG<14>(c, d, a, b, word(3) + T[26]);
    b = StepG<20>(b, c, d, a, word(8) + T[27]);
    a = StepG<5>(a, b, c, d, word(13) + T[28]);
    d = StepG<9>(d, a, b, c, word(2) + T[29]);
    c = StepG<14>(c, d, a, b, word(7) + T[30]);
    b = StepG<20>(b, c, d, a, word(12) + T[31]);
    // Round 3: H, words 5 + 3i mod 16.
    a = StepH<4>(a, b, c, d, word(5) + T[32]);
    d = StepH<11>(d, a, b, c, word(8) + T[33]);
    c = StepH<16>(c, d, a, b, word(11) + T[34]);
    b = StepH<23>(b, c, d, a, word(14) + T[35]);
    a = StepH<4>(a, b, c, d, word(1) + T[36]);
    d = StepH<11>(d, a, b, c, word(4) + T[37]);
    c = StepH<16>(c, d, a, b, word(7) + T[38]);
    b = StepH<23>(b, c, d, a, word(10) + T[39]);
    a = StepH<4>(a, b, c, d, word(13) + T[40]);
    d = StepH<11>(d, a, b, c, word(0) + T[41]);
    c = StepH<16>(c, d, a, b, word(3) + T[42]);
    b = StepH<23>(b, c, d, a, word(6) + T[43]);
    a = StepH<4>(a, b, c, d, word(9) + T[44]);
    d = StepH<11>(d, a, b, c, word(12) + T[45]);
    c = StepH<16>(c, d, a, b, word(15) + T[46]);
    b = StepH<23>(b, c, d, a, word(2) + T[47]);
    // Round 4: I, words 7i mod 16.
    a = StepI<6>(a, b, c, d, word(0) + T[48]);
    d = StepI<10>(d, a, b, c, word(7) + T[49]);
    c = StepI<15>(c, d, a, b, word(14) + T[50]);
    b = StepI<21>(b, c, d, a, word(5) + T[51]);
    a = StepI<6>(a, b, c, d, word(12) + T[52]);
    d = StepI<10>(d, a, b, c, word(3) + T[53]);
    c = StepI<15>(c, d, a, b, word(10) + T[54]);
    b = StepI<21>(b, c, d, a, word(1) + T[55]);
    a = StepI<6>(a, b, c, d, word(8) + T[56]);
    d = StepI<10>(d, a, b, c, word(15) + T[57]);
    c = StepI<15>(c, d, a, b, word(6) + T[58]);
    b = StepI<21>(b, c, d, a, word(13) + T[59]);
    a = StepI<6>(a, b, c, d, word(4) + T[60]);
    d = StepI<10>(d, a, b, c, word(11) + T[61]);
    c = StepI<15>(c, d, a, b, word(2) + T[62]);
    b = StepI<21>(b, c, d, a, word(9) + T[63]);

    stateA += a;
    stateB += b;
    stateC += c;
    stateD += d;
  }
  StoreLE32(state + 0, stateA);
  StoreLE32(state + 4, stateB);
  StoreLE32(state + 8, stateC);
  StoreLE32(state + 12, stateD);
}

void MD5TransformBlock(void* stateArea, const void* block) {
  MD5TransformBlocks(stateArea, block, MD5BlockSize);
}

std::int32_t PadFinalBlocks(const void* tail, std::int32_t tailLength, std::int64_t totalBytes,
                            std::uint8_t* blocks) {
  // A tail of 56 to 63 bytes leaves no room for the 0x80 byte and the 8 length bytes.
  const std::int32_t count = tailLength + 1 > 56 ? 2 : 1;
  const std::int32_t size = count * MD5BlockSize;
  if (tailLength > 0) std::memcpy(blocks, tail, static_cast<std::size_t>(tailLength));
  blocks[tailLength] = 0x80;
  std::memset(blocks + tailLength + 1, 0, static_cast<std::size_t>(size - 8 - tailLength - 1));
  // The low 64 bits of the length in bits; unsigned, so the product wraps instead of overflowing.
  std::uint64_t bitLength = static_cast<std::uint64_t>(totalBytes) * 8u;
  for (std::int32_t i = size - 8; i < size; ++i) {
    blocks[i] = static_cast<std::uint8_t>(bitLength);
    bitLength >>= 8;
  }
  return count;
}

void MD5FinishState(void* stateArea, const void* tail, std::int32_t tailLength,
                    std::int64_t totalBytes) {
  std::uint8_t blocks[2 * MD5BlockSize];
  const std::int32_t count = PadFinalBlocks(tail, tailLength, totalBytes, blocks);
  MD5TransformBlocks(stateArea, blocks, count * MD5BlockSize);
}

}  // namespace vornak
