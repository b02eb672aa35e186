// Little-endian words and longs at byte offsets of a record, as the DOS
// programs' files and binkd's records store them.
#pragma once

#include <cstdint>

namespace le {

inline uint16_t Word(const uint8_t* bytes, uint16_t offset) {
  return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

inline uint32_t Dword(const uint8_t* bytes, uint16_t offset) {
  return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
         (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
         (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

inline void PutWord(uint8_t* bytes, uint16_t offset, uint16_t v) {
  bytes[offset] = static_cast<uint8_t>(v & 0xFF);
  bytes[offset + 1] = static_cast<uint8_t>(v >> 8);
}

inline void PutDword(uint8_t* bytes, uint16_t offset, uint32_t v) {
  for (uint16_t i = 0; i < 4; ++i) bytes[offset + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// A signed long: the two's-complement reading of the same four bytes.
inline int32_t Long(const uint8_t* bytes, uint16_t offset) {
  return static_cast<int32_t>(Dword(bytes, offset));
}

inline void PutLong(uint8_t* bytes, uint16_t offset, int32_t v) {
  PutDword(bytes, offset, static_cast<uint32_t>(v));
}

}  // namespace le
