// The MD5 core of RFC 1321 over a caller-owned 16-byte state area: initial state, block
// compression, padding and finishing. No buffering and no I/O: callers hand in whole 64-byte
// blocks and, at the end, the tail of fewer than 64 bytes with the total message length.
#pragma once

#include <cstdint>

namespace vornak {

inline constexpr std::int32_t MD5BlockSize = 64;
inline constexpr std::int32_t MD5StateSize = 16;

// Stores the initial state words A, B, C, D of RFC 1321, each little-endian, into the 16 bytes
// at `stateArea`. The area needs no alignment.
void MD5InitState(void* stateArea);

// Compresses one 64-byte block into the state.
void MD5TransformBlock(void* stateArea, const void* block);

// Compresses `length` div 64 whole blocks from `data`, in order, straight from where they lie.
// A remainder, or a `length` of 0 or less, is left alone.
void MD5TransformBlocks(void* stateArea, const void* data, std::int32_t length);

// Builds the one or two final blocks for a tail of `tailLength` bytes (0 to 63) of a message of
// `totalBytes` bytes: the tail, the byte 0x80, zeros, and the bit length as 64 bits least
// significant byte first. `blocks` must hold 128 bytes; returns how many of them were built.
std::int32_t PadFinalBlocks(const void* tail, std::int32_t tailLength, std::int64_t totalBytes,
                            std::uint8_t* blocks);

// Pads the tail and compresses the final blocks; the state area then holds the 16-byte digest.
void MD5FinishState(void* stateArea, const void* tail, std::int32_t tailLength,
                    std::int64_t totalBytes);

}  // namespace vornak
