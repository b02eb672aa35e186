// The standard CRC-32, bit by bit: no table, so it costs no data space.
#include "common/crc32.h"

namespace {
constexpr uint32_t kCrc32Polynomial = 0xEDB88320u;  // reflected 0x04C11DB7
constexpr uint32_t kCrc32Invert = 0xFFFFFFFFu;
}  // namespace

// Continues the CRC `crc` of earlier data over `length` more bytes (start with 0).
uint32_t Crc32(uint32_t crc, const uint8_t* data, uint16_t length) {
  crc ^= kCrc32Invert;
  for (uint16_t i = 0; i < length; ++i) {
    crc ^= data[i];
    for (uint8_t bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ ((crc & 1u) ? kCrc32Polynomial : 0u);
  }
  return crc ^ kCrc32Invert;
}
