// The session records that binkd writes, as wendfeed reads them: the
// FrontDoor-style history (fdinhist, fdouthist: 116 bytes a session) and the
// T-Mail-style binary log (binlog: 28 bytes a session). Little-endian and
// packed. The times are local wall-clock time: the UTC seconds since 1970
// with binkd's UTC offset of that moment added.
#pragma once

#include <cstdint>
#include <string>

namespace fdhist_layout {
inline constexpr uint16_t kZone = 0, kNet = 2, kNode = 4, kPoint = 6;
inline constexpr uint16_t kDomain = 8, kDomainSize = 16;  // NUL-terminated
inline constexpr uint16_t kTimeStart = 24, kTimeEnd = 28;
inline constexpr uint16_t kStationName = 32, kStationNameSize = 32;  // the remote's SYS
inline constexpr uint16_t kStationLoc = 64, kStationLocSize = 40;    // the remote's LOC
inline constexpr uint16_t kReceived = 104, kSent = 108, kCost = 112;
inline constexpr uint16_t kSize = 116;
static_assert(kDomain + kDomainSize == kTimeStart);
static_assert(kStationName + kStationNameSize == kStationLoc);
static_assert(kStationLoc + kStationLocSize == kReceived);
static_assert(kCost + 4 == kSize);
}  // namespace fdhist_layout
inline constexpr uint16_t kFdHistRecordSize = fdhist_layout::kSize;

// One session of fdinhist or fdouthist; the address and the texts are the
// other node's.
struct FdHistRecord {
  uint16_t Zone = 0, Net = 0, Node = 0, Point = 0;
  std::string Domain;
  uint32_t TimeStart = 0, TimeEnd = 0;  // local time
  std::string StationName, StationLoc;
  uint32_t Received = 0, Sent = 0, Cost = 0;
};

FdHistRecord DecodeFdHistRecord(const uint8_t* bytes);
// The texts are cut to leave their terminating NUL; the rest is zero.
void EncodeFdHistRecord(const FdHistRecord& record, uint8_t* bytes);

namespace binlog_layout {
inline constexpr uint16_t kZone = 0, kNet = 2, kNode = 4, kPoint = 6;
inline constexpr uint16_t kSTime = 8;   // local time of the start
inline constexpr uint16_t kLTime = 12;  // length in seconds
inline constexpr uint16_t kBytesReceived = 16, kBytesSent = 20;
inline constexpr uint16_t kFilesReceived = 24, kFilesSent = 25;  // a byte each
inline constexpr uint16_t kStatus = 26;
inline constexpr uint16_t kSize = 28;
static_assert(kStatus + 2 == kSize);
}  // namespace binlog_layout
inline constexpr uint16_t kBinLogRecordSize = binlog_layout::kSize;

// Status of a binary-log record: the direction, or both bits for a session
// that failed (its direction is then lost).
inline constexpr uint16_t kBinLogOutbound = 1, kBinLogInbound = 2, kBinLogFailed = 3;

struct BinLogRecord {
  uint16_t Zone = 0, Net = 0, Node = 0, Point = 0;
  uint32_t STime = 0, LTime = 0;
  uint32_t BytesReceived = 0, BytesSent = 0;
  uint8_t FilesReceived = 0, FilesSent = 0;
  uint16_t Status = 0;
};

BinLogRecord DecodeBinLogRecord(const uint8_t* bytes);
void EncodeBinLogRecord(const BinLogRecord& record, uint8_t* bytes);

inline bool SessionFailed(const BinLogRecord& r) {
  return (r.Status & kBinLogFailed) == kBinLogFailed;
}
