// InterMail's files as the door reads them: INBOUND.HIS and OUTBOUND.HIS
// (records of 102 bytes) and the first 224 bytes of LASTCALL.IM. All numbers
// are little-endian. The door opens them for reading only.
#pragma once

#include <cstdint>

#include "common/shortstring.h"
#include "platform/dos.h"

enum CallDirection : uint8_t { Inbound, Outbound };
enum ReportDay : uint8_t { Today, Yesterday };

struct HistoryRecord {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  uint16_t Zone, Net, Node, Point;
  ShortString<30> RemoteName;
  ShortString<38> RemoteInfo;
  uint16_t OnlineSeconds;
  int32_t BytesReceived;
  int32_t BytesSent;
  uint16_t Cost;
};

// Byte offsets of a history record.
namespace history_layout {
inline constexpr uint16_t kYear = 0, kMonth = 2, kDay = 4, kHour = 6, kMinute = 8, kSecond = 10;
inline constexpr uint16_t kZone = 12, kNet = 14, kNode = 16, kPoint = 18;
inline constexpr uint16_t kRemoteName = 20;  // length byte + 30
inline constexpr uint16_t kRemoteInfo = 51;  // length byte + 38
inline constexpr uint16_t kOnlineSeconds = 90;
inline constexpr uint16_t kBytesReceived = 92;
inline constexpr uint16_t kBytesSent = 96;
inline constexpr uint16_t kCost = 100;
inline constexpr uint16_t kSize = 102;
static_assert(kRemoteName + 1 + 30 == kRemoteInfo);
static_assert(kRemoteInfo + 1 + 38 == kOnlineSeconds);
static_assert(kCost + 2 == kSize);
}  // namespace history_layout
inline constexpr uint16_t kHistoryRecordSize = history_layout::kSize;

HistoryRecord DecodeHistoryRecord(const uint8_t* bytes);

struct LastCallEntry {
  ShortString<30> Name;
  ShortString<40> Info;
  uint16_t Zone, Net, Node, Point;
  int32_t Time;  // seconds since 1970-01-01
};
struct DayCounters {
  uint16_t InboundCalls, OutboundCalls, HumanCallers, FilesReceived, FilesSent;
  uint16_t CompletedSessions, FailedSessions, FileRequests;
  int32_t BytesReceived, BytesSent;
};
struct LastCallRecord {
  LastCallEntry LastInbound;
  LastCallEntry LastOutbound;
  DayCounters Today;
  DayCounters Yesterday;
};

namespace lastcall_layout {
inline constexpr uint16_t kLastInbound = 0, kLastOutbound = 84, kToday = 168, kYesterday = 196;
inline constexpr uint16_t kSize = 224;
// Within a LastCallEntry.
inline constexpr uint16_t kName = 0, kInfo = 31, kZone = 72, kNet = 74, kNode = 76, kPoint = 78,
                          kTime = 80, kEntrySize = 84;
// Within a DayCounters block.
inline constexpr uint16_t kInboundCalls = 0, kOutboundCalls = 2, kHumanCallers = 4,
                          kFilesReceived = 6, kFilesSent = 8, kCompletedSessions = 10,
                          kFailedSessions = 12, kFileRequests = 14, kBytesReceived = 20,
                          kBytesSent = 24, kCountersSize = 28;
static_assert(kLastOutbound == kLastInbound + kEntrySize);
static_assert(kToday == kLastOutbound + kEntrySize);
static_assert(kYesterday == kToday + kCountersSize);
static_assert(kSize == kYesterday + kCountersSize);
static_assert(kInfo == kName + 1 + 30 && kZone == kInfo + 1 + 40);
}  // namespace lastcall_layout
inline constexpr uint16_t kLastCallRecordSize = lastcall_layout::kSize;

LastCallRecord DecodeLastCallRecord(const uint8_t* bytes);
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
  return {static_cast<uint16_t>(bytes[L::kDay] | (bytes[L::kDay + 1] << 8)),
          static_cast<uint16_t>(bytes[L::kMonth] | (bytes[L::kMonth + 1] << 8))};
}

// IntermailPath followed by "\INBOUND.HIS", "\OUTBOUND.HIS" or "\LASTCALL.IM".
Text HistoryFileName(CallDirection direction);
Text LastCallFileName();
