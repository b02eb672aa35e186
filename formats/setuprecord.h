// The setup file's record: 426 bytes, the fields at the offsets of
// setup_layout, little-endian, each text as its length byte and its whole
// capacity. Plain data, no file access: the setup file (setup/setupfile.h)
// is a sequence of these.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

struct SetupRecord {
  ShortString<50> Filler1;
  int32_t ReservedNumber;
  ShortString<5> Filler2;
  uint8_t ReservedMark;
  ShortString<5> Filler3;
  ShortString<30> ReservedText1;
  ShortString<30> ReservedText2;
  ShortString<5> Filler4;
  ShortString<40> IntermailPath;
  ShortString<5> Filler5;
  ShortString<40> DoorInfoPath;
  uint8_t ReservedFlag;
  ShortString<4> Filler6;
  ShortString<30> ReservedText3;
  ShortString<5> Filler7;
  ShortString<20> ReservedAddress1;
  ShortString<5> Filler8;
  ShortString<20> ReservedAddress2;
  ShortString<5> Filler9;
  ShortString<20> ReservedAddress3;
  ShortString<8> Filler10;
  ShortString<20> ReservedAddress4;
  ShortString<5> Filler11;
  ShortString<6> Filler12;
  ShortString<40> Filler13;
};

// Byte offsets of the fields in the 426-byte record.
namespace setup_layout {
inline constexpr uint16_t kFiller1 = 0, kReservedNumber = 51, kFiller2 = 55, kReservedMark = 61,
                          kFiller3 = 62, kReservedText1 = 68, kReservedText2 = 99, kFiller4 = 130,
                          kIntermailPath = 136, kFiller5 = 177, kDoorInfoPath = 183,
                          kReservedFlag = 224, kFiller6 = 225, kReservedText3 = 230, kFiller7 = 261,
                          kReservedAddress1 = 267, kFiller8 = 288, kReservedAddress2 = 294,
                          kFiller9 = 315, kReservedAddress3 = 321, kFiller10 = 342,
                          kReservedAddress4 = 351, kFiller11 = 372, kFiller12 = 378,
                          kFiller13 = 385, kSize = 426;
static_assert(kFiller13 + 1 + 40 == kSize);
}  // namespace setup_layout
inline constexpr uint16_t kSetupRecordSize = setup_layout::kSize;

void EncodeSetupRecord(const SetupRecord& r, uint8_t (&bytes)[kSetupRecordSize]);
// A length byte larger than its field is clamped to the field.
SetupRecord DecodeSetupRecord(const uint8_t (&bytes)[kSetupRecordSize]);
