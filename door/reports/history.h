// InterMail's files as the door reads them: INBOUND.HIS and OUTBOUND.HIS
// (records of 102 bytes) and the first 224 bytes of LASTCALL.IM. All numbers
// are little-endian. The door opens them for reading only.
#pragma once

#include <cstdint>

#include "common/littleendian.h"
#include "formats/historycodec.h"
#include "platform/dos.h"

// Opens LASTCALL.IM, reads its first 224 bytes, closes it; a failure ends the
// program with the run-time error report. A file shorter than 224 bytes is
// read again, up to kLastCallReadAttempts reads kLastCallRetryDelay apart,
// before it ends the program with error 100.
inline constexpr uint8_t kLastCallReadAttempts = 5;
inline constexpr uint16_t kLastCallRetryDelay = 250;  // milliseconds
LastCallRecord ReadLastCallRecord();

inline constexpr uint8_t kBlockRecords = 64;

struct HistoryFile {
  DosFile File;
  int32_t Pos;  // record number
  // The record count as ReadBlockBytes last asked for it; the file holds at
  // least that many records unless it shrank since. 0 after Open.
  int32_t KnownRecords;
};
void Open(HistoryFile& h, CallDirection direction);
int32_t RecordCount(HistoryFile& h);
void Seek(HistoryFile& h, int32_t record);
int32_t Position(const HistoryFile& h);
bool AtEnd(HistoryFile& h);
void ReadNext(HistoryFile& h, HistoryRecord& record);
// Reads up to 64 records from the position; returns how many whole records arrived.
uint8_t ReadBlock(HistoryFile& h, HistoryRecord (&block)[kBlockRecords]);
void Close(HistoryFile& h);

// The same request as ReadBlock (up to 64 whole records from the position,
// one read), with the records left as the file's bytes, 102 each: for a
// reader that needs only a field or two of every record. The file's size is
// asked for again only when the count known from before leaves less than a
// full block, so a reader going through a whole file asks for it about once
// instead of once a block; records appended meanwhile are still read.
inline constexpr uint16_t kBlockBytes = kBlockRecords * kHistoryRecordSize;
uint8_t ReadBlockBytes(HistoryFile& h, uint8_t (&bytes)[kBlockBytes]);

// Day and Month of the history record whose bytes start at bytes, and
// nothing else of it.
struct HistoryDayMonth {
  uint16_t Day, Month;
};
inline HistoryDayMonth DecodeHistoryDayMonth(const uint8_t* bytes) {
  namespace L = history_layout;
  return {le::Word(bytes, L::kDay), le::Word(bytes, L::kMonth)};
}

// IntermailPath followed by "\INBOUND.HIS", "\OUTBOUND.HIS" or "\LASTCALL.IM".
Text HistoryFileName(CallDirection direction);
Text LastCallFileName();
