// The MD5 core of RFC 1321 over a caller-owned 16-byte state area: initial state, block
// compression, padding and finishing. No buffering and no I/O: callers hand in whole 64-byte
// blocks and, at the end, the tail of fewer than 64 bytes with the total message length.
#pragma once

#include <cstdint>

namespace vornak {

inline constexpr std::int32_t MD5BlockSize = 64;
inline constexpr std::int32_t MD5StateSize = 16;

// Stores the initial state words A, B, C, D of RFC 1321, each little-endian, into the 16 bytes
// at StateArea. The area needs no alignment.
void MD5InitState(void* StateArea);

// Compresses one 64-byte block into the state.
void MD5TransformBlock(void* StateArea, const void* Block);

// Compresses Length div 64 whole blocks from Data, in order, straight from where they lie. A
// remainder, or a Length of 0 or less, is left alone.
void MD5TransformBlocks(void* StateArea, const void* Data, std::int32_t Length);

// Builds the one or two final blocks for a tail of TailLength bytes (0 to 63) of a message of
// TotalBytes bytes: the tail, the byte 0x80, zeros, and the bit length as 64 bits least
// significant byte first. Blocks must hold 128 bytes; returns how many of them were built.
std::int32_t PadFinalBlocks(const void* Tail, std::int32_t TailLength, std::int64_t TotalBytes,
                            std::uint8_t* Blocks);

// Pads the tail and compresses the final blocks; the state area then holds the 16-byte digest.
void MD5FinishState(void* StateArea, const void* Tail, std::int32_t TailLength,
                    std::int64_t TotalBytes);

}  // namespace vornak
