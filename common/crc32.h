// The standard CRC-32 (zlib, PKZIP, Ethernet: reflected polynomial 0xEDB88320).
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/shortstring.h"

uint32_t Crc32(uint32_t crc, const uint8_t* data, uint16_t length);
inline uint32_t Crc32(const Text& t) {
  return Crc32(0, t.Data, t.Len);
}

// The same over a buffer of any length, in pieces the 16-bit form takes.
inline uint32_t Crc32(const uint8_t* data, size_t length) {
  uint32_t crc = 0;
  for (size_t at = 0; at < length;) {
    const size_t left = length - at;
    const uint16_t n = static_cast<uint16_t>(left < 0xFFFF ? left : 0xFFFF);
    crc = Crc32(crc, data + at, n);
    at += n;
  }
  return crc;
}
