// The byte layouts of InterMail's files and their little-endian codecs:
// HistoryRecord (102 bytes, INBOUND.HIS and OUTBOUND.HIS) and LastCallRecord
// (the first 224 bytes of LASTCALL.IM). Plain data, no file access: the door
// reads through these, and the tool that writes InterMail's files for a binkd
// node writes through them.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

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
// Writes all 102 bytes: each text as its length byte and characters, the
// rest of its field zero.
void EncodeHistoryRecord(const HistoryRecord& record, uint8_t* bytes);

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
// Writes the fields above into the 224 bytes at bytes; the two words at
// offset 16 of each day's counters, which the record does not hold, keep
// what the bytes had.
void EncodeLastCallRecord(const LastCallRecord& record, uint8_t* bytes);
