// InterMail's history files and LASTCALL.IM, read through explicit
// little-endian codecs. The door only ever opens these files for reading:
// InterMail owns them and may be appending to them while a caller looks.
#include "door/reports/history.h"

#include "common/utils.h"
#include "door/session.h"
#include "doorio/serial.h"
#include "platform/crt.h"

namespace {

// Built into each caller, so that a run-time error names the operation that
// failed (see RunErrorPortBack).
[[gnu::always_inline]] inline void Check(uint16_t error) {
  if (error != kDosOk) RunErrorPortBack(error);
}

// The byte position of a record. Files of up to 2 GB fit in 32 bits.
int32_t RecordOffset(int32_t record) {
  return record * static_cast<int32_t>(kHistoryRecordSize);
}

// Reads up to 64 records from the position in one request, of the records
// that a file of the given record count holds there, into bytes (room for 64
// records); returns how many whole records arrived.
uint8_t ReadWholeRecords(HistoryFile& h, uint8_t* bytes, int32_t records) {
  // Only whole records are asked for, so a record that InterMail is still
  // appending is left for a later read.
  const int32_t left = records - h.Pos;
  if (left <= 0) return 0;
  const uint8_t wanted = left < kBlockRecords ? static_cast<uint8_t>(left) : kBlockRecords;
  uint16_t got = 0;
  Check(DosRead(h.File, bytes, static_cast<uint16_t>(wanted * kHistoryRecordSize), got));
  const uint8_t whole = static_cast<uint8_t>(got / kHistoryRecordSize);
  h.Pos += whole;
  // The file shrank under us and a piece of a record came in: put the file
  // back at the record boundary so the next read starts with a whole record.
  if (got != whole * kHistoryRecordSize) Check(DosSeek(h.File, RecordOffset(h.Pos)));
  return whole;
}

}  // namespace

Text HistoryFileName(CallDirection direction) {
  return direction == Inbound ? IntermailPath + "\\INBOUND.HIS" : IntermailPath + "\\OUTBOUND.HIS";
}

Text LastCallFileName() {
  return IntermailPath + "\\LASTCALL.IM";
}

LastCallRecord ReadLastCallRecord() {
  uint8_t bytes[kLastCallRecordSize];
  for (uint8_t attempt = 1;; ++attempt) {
    DosFile file;
    Check(DosOpen(LastCallFileName(), DosOpenMode::Read, file));
    uint16_t got = 0;
    Check(DosRead(file, bytes, kLastCallRecordSize, got));
    Check(DosClose(file));
    if (got == kLastCallRecordSize) break;
    // A mailer that rewrites the file in place leaves it short for a moment:
    // it is read again a few times within about a second. A file that stays
    // shorter than one record is a read past its end.
    if (attempt == kLastCallReadAttempts) RunErrorPortBack(kIoReadPastEnd);
    CrtDelay(kLastCallRetryDelay);
  }
  return DecodeLastCallRecord(bytes);
}

void Open(HistoryFile& h, CallDirection direction) {
  Check(DosOpen(HistoryFileName(direction), DosOpenMode::Read, h.File));
  h.Pos = 0;
  h.KnownRecords = 0;
}

int32_t RecordCount(HistoryFile& h) {
  int32_t size = 0;
  Check(DosFileSize(h.File, size));
  // A rest shorter than a record (InterMail may be writing it) is not a record.
  return size / static_cast<int32_t>(kHistoryRecordSize);
}

void Seek(HistoryFile& h, int32_t record) {
  Check(DosSeek(h.File, RecordOffset(record)));
  h.Pos = record;
}

int32_t Position(const HistoryFile& h) {
  return h.Pos;
}

bool AtEnd(HistoryFile& h) {
  return h.Pos >= RecordCount(h);
}

void ReadNext(HistoryFile& h, HistoryRecord& record) {
  uint8_t bytes[kHistoryRecordSize];
  uint16_t got = 0;
  Check(DosRead(h.File, bytes, kHistoryRecordSize, got));
  if (got != kHistoryRecordSize) RunErrorPortBack(kIoReadPastEnd);
  record = DecodeHistoryRecord(bytes);
  ++h.Pos;
}

uint8_t ReadBlock(HistoryFile& h, HistoryRecord (&block)[kBlockRecords]) {
  // The raw bytes are read into the block itself and decoded in place, from
  // the last record down: a decoded record is at least as large as its bytes,
  // so decoding record i only overwrites bytes of records i and above, which
  // are decoded already. This keeps a second 6.5 KB buffer off the stack.
  static_assert(sizeof(HistoryRecord) >= kHistoryRecordSize);
  uint8_t* bytes = reinterpret_cast<uint8_t*>(block);
  const uint8_t whole = ReadWholeRecords(h, bytes, RecordCount(h));
  for (uint8_t i = whole; i-- > 0;) {
    const HistoryRecord r = DecodeHistoryRecord(bytes + i * kHistoryRecordSize);
    block[i] = r;
  }
  return whole;
}

uint8_t ReadBlockBytes(HistoryFile& h, uint8_t (&bytes)[kBlockBytes]) {
  // While the count known from before leaves a full block, the file (which
  // InterMail only appends to) holds that block, so the request is the same
  // as with a fresh count; the end of the file is asked for anew.
  if (h.KnownRecords - h.Pos < kBlockRecords) h.KnownRecords = RecordCount(h);
  return ReadWholeRecords(h, bytes, h.KnownRecords);
}

void Close(HistoryFile& h) {
  Check(DosClose(h.File));
}
