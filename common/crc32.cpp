#include "common/crc32.h"

uint32_t Crc32(uint32_t crc, const uint8_t*, uint16_t) { return crc; }
