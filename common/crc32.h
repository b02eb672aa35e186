// The standard CRC-32 (zlib, PKZIP, Ethernet: reflected polynomial 0xEDB88320).
#pragma once

#include <cstdint>

#include "common/shortstring.h"

uint32_t Crc32(uint32_t crc, const uint8_t* data, uint16_t length);
inline uint32_t Crc32(const Text& t) {
  return Crc32(0, t.Data, t.Len);
}
