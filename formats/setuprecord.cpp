// The setup record's codec: an explicit little-endian layout with the named
// offsets of setup_layout, so the in-memory structure's own layout never
// matters.
#include "formats/setuprecord.h"

#include "common/littleendian.h"

namespace {

template <uint16_t N>
void PutText(uint8_t (&bytes)[kSetupRecordSize], uint16_t offset, const ShortString<N>& t) {
  bytes[offset] = t.Len > N ? static_cast<uint8_t>(N) : t.Len;
  // The whole capacity goes out, so bytes after the text that an earlier,
  // longer value left behind are carried from record to record unchanged.
  for (uint16_t i = 0; i < N; ++i) bytes[offset + 1 + i] = t.Data[i];
}

template <uint16_t N>
void GetText(const uint8_t (&bytes)[kSetupRecordSize], uint16_t offset, ShortString<N>& t) {
  const uint8_t len = bytes[offset];
  t.Len = len > N ? static_cast<uint8_t>(N) : len;
  for (uint16_t i = 0; i < N; ++i) t.Data[i] = bytes[offset + 1 + i];
}

}  // namespace

void EncodeSetupRecord(const SetupRecord& r, uint8_t (&bytes)[kSetupRecordSize]) {
  using namespace setup_layout;
  PutText(bytes, kFiller1, r.Filler1);
  le::PutLong(bytes, kReservedNumber, r.ReservedNumber);
  PutText(bytes, kFiller2, r.Filler2);
  bytes[kReservedMark] = r.ReservedMark;
  PutText(bytes, kFiller3, r.Filler3);
  PutText(bytes, kReservedText1, r.ReservedText1);
  PutText(bytes, kReservedText2, r.ReservedText2);
  PutText(bytes, kFiller4, r.Filler4);
  PutText(bytes, kIntermailPath, r.IntermailPath);
  PutText(bytes, kFiller5, r.Filler5);
  PutText(bytes, kDoorInfoPath, r.DoorInfoPath);
  bytes[kReservedFlag] = r.ReservedFlag;
  PutText(bytes, kFiller6, r.Filler6);
  PutText(bytes, kReservedText3, r.ReservedText3);
  PutText(bytes, kFiller7, r.Filler7);
  PutText(bytes, kReservedAddress1, r.ReservedAddress1);
  PutText(bytes, kFiller8, r.Filler8);
  PutText(bytes, kReservedAddress2, r.ReservedAddress2);
  PutText(bytes, kFiller9, r.Filler9);
  PutText(bytes, kReservedAddress3, r.ReservedAddress3);
  PutText(bytes, kFiller10, r.Filler10);
  PutText(bytes, kReservedAddress4, r.ReservedAddress4);
  PutText(bytes, kFiller11, r.Filler11);
  PutText(bytes, kFiller12, r.Filler12);
  PutText(bytes, kFiller13, r.Filler13);
}

SetupRecord DecodeSetupRecord(const uint8_t (&bytes)[kSetupRecordSize]) {
  using namespace setup_layout;
  SetupRecord r{};
  GetText(bytes, kFiller1, r.Filler1);
  r.ReservedNumber = le::Long(bytes, kReservedNumber);
  GetText(bytes, kFiller2, r.Filler2);
  r.ReservedMark = bytes[kReservedMark];
  GetText(bytes, kFiller3, r.Filler3);
  GetText(bytes, kReservedText1, r.ReservedText1);
  GetText(bytes, kReservedText2, r.ReservedText2);
  GetText(bytes, kFiller4, r.Filler4);
  GetText(bytes, kIntermailPath, r.IntermailPath);
  GetText(bytes, kFiller5, r.Filler5);
  GetText(bytes, kDoorInfoPath, r.DoorInfoPath);
  r.ReservedFlag = bytes[kReservedFlag];
  GetText(bytes, kFiller6, r.Filler6);
  GetText(bytes, kReservedText3, r.ReservedText3);
  GetText(bytes, kFiller7, r.Filler7);
  GetText(bytes, kReservedAddress1, r.ReservedAddress1);
  GetText(bytes, kFiller8, r.Filler8);
  GetText(bytes, kReservedAddress2, r.ReservedAddress2);
  GetText(bytes, kFiller9, r.Filler9);
  GetText(bytes, kReservedAddress3, r.ReservedAddress3);
  GetText(bytes, kFiller10, r.Filler10);
  GetText(bytes, kReservedAddress4, r.ReservedAddress4);
  GetText(bytes, kFiller11, r.Filler11);
  GetText(bytes, kFiller12, r.Filler12);
  GetText(bytes, kFiller13, r.Filler13);
  return r;
}
