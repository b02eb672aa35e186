// The setup file: a sequence of 426-byte records (formats/setuprecord.h),
// the last one in force; the values of a new record.
#include "setup/setupfile.h"

#include "common/scramble.h"
#include "common/utils.h"

namespace {

// --- creation values ---------------------------------------------------------------------

constexpr uint8_t kDefaultMark = '+';
constexpr uint8_t kDefaultFlag = 1;

// The built-in text from which ReservedNumber is read, held scrambled like
// the programs' other fixed texts. The record format is shared by both
// programs, so it has its own key rather than either program's.
constexpr char kReservedNumberKey[] = "RecordOfTheSetup";
static_assert(sizeof(kReservedNumberKey) == 17, "a scrambler key has 16 characters");
constexpr auto kReservedNumberText = Scramble("2AH", kReservedNumberKey);

// The unscrambler's steps with the local key; the program's own key, set
// with SetUnscrambleKey, stays as it is.
Text UnscrambleLocal(const Text& stored) {
  constexpr uint8_t keyLength = sizeof(kReservedNumberKey) - 1;
  Text c = stored;
  for (uint8_t i = c.Len > 0 ? static_cast<uint8_t>(c.Len - 1) : 0; i >= 1; --i)
    c.Data[i] = static_cast<uint8_t>(c.Data[i] ^ c.Data[i - 1] ^
                                     static_cast<uint8_t>(kReservedNumberKey[i % keyLength]));
  if (c.Len >= 1) c.Data[0] = static_cast<uint8_t>(c.Data[0] ^ kScrambleConstant);
  return c;
}

// Random fill: the length byte is the capacity, every byte random.
template <uint16_t N>
void RandomFill(ShortString<N>& t) {
  t.Len = static_cast<uint8_t>(N);
  for (uint16_t i = 0; i < N; ++i) t.Data[i] = RandomByte();
}

// --- the generator ----------------------------------------------------------------------------

// A 32-bit linear congruential generator (the multiplier and increment of
// Numerical Recipes); the high byte is the best mixed.
constexpr uint32_t kRandomMultiplier = 1664525u;
constexpr uint32_t kRandomIncrement = 1013904223u;
uint32_t RandomState = 0x2F8A5C31u;

void CheckFile(uint16_t code) {
  if (code != kDosOk) RunError(code);
}

// Writes one record at `position`, the current position, and commits it. A
// part of a record at the end would make the file unreadable for both
// programs (every later read fails with error 100), so a write that fails
// half way (a full disk) first cuts the file back to `position`, its last
// whole record; the write's error is the one reported, whatever the clean-up
// meets. The record is on the disk before the program says it was saved.
void WriteWholeRecord(DosFile file, int32_t position, const uint8_t (&bytes)[kSetupRecordSize]) {
  const uint16_t written = DosWrite(file, bytes, kSetupRecordSize);
  if (written != kDosOk) {
    if (DosSeek(file, position) == kDosOk) DosTruncate(file);
    RunError(written);
  }
  CheckFile(DosCommit(file));
}

}  // namespace

void SeedRandom(uint32_t seed) {
  RandomState = seed;
}

uint8_t RandomByte() {
  RandomState = RandomState * kRandomMultiplier + kRandomIncrement;
  return static_cast<uint8_t>(RandomState >> 24);
}

// --- creation ----------------------------------------------------------------------------------

SetupRecord DefaultSetupRecord() {
  SetupRecord r{};  // every byte after a default text's end stays zero
  RandomFill(r.Filler1);
  const LongHexResult number = TextToLongHex(UnscrambleLocal(kReservedNumberText));
  r.ReservedNumber = number.Ok ? number.Value : 0;
  RandomFill(r.Filler2);
  r.ReservedMark = kDefaultMark;
  RandomFill(r.Filler3);
  r.ReservedText1 = "FieldNotDefinedInSetup";
  r.ReservedText2 = "FieldNotDefinedInSetup";
  RandomFill(r.Filler4);
  r.IntermailPath = "C:\\IM\\";
  RandomFill(r.Filler5);
  r.DoorInfoPath = "C:\\BBS\\DORINFO1.DEF";
  r.ReservedFlag = kDefaultFlag;
  RandomFill(r.Filler6);
  r.ReservedText3 = "NotDefined";
  RandomFill(r.Filler7);
  r.ReservedAddress1 = "0:0/0";
  RandomFill(r.Filler8);
  r.ReservedAddress2 = "0:0/0";
  RandomFill(r.Filler9);
  r.ReservedAddress3 = "0:0/0";
  RandomFill(r.Filler10);
  r.ReservedAddress4 = "0:0/0";
  RandomFill(r.Filler11);
  RandomFill(r.Filler12);
  RandomFill(r.Filler13);
  return r;
}

void CreateSetupFile(const Text& path) {
  DosFile file;
  CheckFile(DosCreate(path, file));
  uint8_t bytes[kSetupRecordSize];
  EncodeSetupRecord(DefaultSetupRecord(), bytes);
  WriteWholeRecord(file, 0, bytes);
  CheckFile(DosClose(file));
}

// --- reading and appending ---------------------------------------------------------------

void ReadSetupFile(DosFile file, SetupRecord& record) {
  int32_t size = 0;
  CheckFile(DosFileSize(file, size));
  CheckFile(DosSeek(file, 0));
  uint8_t bytes[kSetupRecordSize];
  for (;;) {
    int32_t position = 0;
    CheckFile(DosFilePos(file, position));
    if (position >= size) break;
    uint16_t got = 0;
    CheckFile(DosRead(file, bytes, kSetupRecordSize, got));
    // The last record is incomplete: a file of whole records only is valid.
    if (got < kSetupRecordSize) RunError(kIoReadPastEnd);
    record = DecodeSetupRecord(bytes);
  }
}

void AppendSetupRecord(DosFile file, const SetupRecord& record) {
  int32_t position = 0;
  CheckFile(DosFilePos(file, position));
  uint8_t bytes[kSetupRecordSize];
  EncodeSetupRecord(record, bytes);
  WriteWholeRecord(file, position, bytes);
}
