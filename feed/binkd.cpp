// Little-endian codecs of binkd's session records.
#include "feed/binkd.h"

namespace {

uint16_t Word(const uint8_t* b, uint16_t at) {
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}
uint32_t Dword(const uint8_t* b, uint16_t at) {
  return static_cast<uint32_t>(b[at]) | (static_cast<uint32_t>(b[at + 1]) << 8) |
         (static_cast<uint32_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
void PutWord(uint8_t* b, uint16_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v & 0xFF);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void PutDword(uint8_t* b, uint16_t at, uint32_t v) {
  for (uint16_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>((v >> (8 * i)) & 0xFF);
}

// A NUL-terminated text in a field of size bytes; a field without a NUL
// gives all its bytes.
std::string CText(const uint8_t* b, uint16_t at, uint16_t size) {
  uint16_t n = 0;
  while (n < size && b[at + n] != 0) ++n;
  return std::string(reinterpret_cast<const char*>(b + at), n);
}
void PutCText(uint8_t* b, uint16_t at, uint16_t size, const std::string& s) {
  const size_t n = s.size() < size ? s.size() : size - 1u;
  for (uint16_t i = 0; i < size; ++i) b[at + i] = i < n ? static_cast<uint8_t>(s[i]) : 0;
}

}  // namespace

FdHistRecord DecodeFdHistRecord(const uint8_t* b) {
  namespace L = fdhist_layout;
  FdHistRecord r;
  r.Zone = Word(b, L::kZone);
  r.Net = Word(b, L::kNet);
  r.Node = Word(b, L::kNode);
  r.Point = Word(b, L::kPoint);
  r.Domain = CText(b, L::kDomain, L::kDomainSize);
  r.TimeStart = Dword(b, L::kTimeStart);
  r.TimeEnd = Dword(b, L::kTimeEnd);
  r.StationName = CText(b, L::kStationName, L::kStationNameSize);
  r.StationLoc = CText(b, L::kStationLoc, L::kStationLocSize);
  r.Received = Dword(b, L::kReceived);
  r.Sent = Dword(b, L::kSent);
  r.Cost = Dword(b, L::kCost);
  return r;
}

void EncodeFdHistRecord(const FdHistRecord& r, uint8_t* b) {
  namespace L = fdhist_layout;
  PutWord(b, L::kZone, r.Zone);
  PutWord(b, L::kNet, r.Net);
  PutWord(b, L::kNode, r.Node);
  PutWord(b, L::kPoint, r.Point);
  PutCText(b, L::kDomain, L::kDomainSize, r.Domain);
  PutDword(b, L::kTimeStart, r.TimeStart);
  PutDword(b, L::kTimeEnd, r.TimeEnd);
  PutCText(b, L::kStationName, L::kStationNameSize, r.StationName);
  PutCText(b, L::kStationLoc, L::kStationLocSize, r.StationLoc);
  PutDword(b, L::kReceived, r.Received);
  PutDword(b, L::kSent, r.Sent);
  PutDword(b, L::kCost, r.Cost);
}

BinLogRecord DecodeBinLogRecord(const uint8_t* b) {
  namespace L = binlog_layout;
  BinLogRecord r;
  r.Zone = Word(b, L::kZone);
  r.Net = Word(b, L::kNet);
  r.Node = Word(b, L::kNode);
  r.Point = Word(b, L::kPoint);
  r.STime = Dword(b, L::kSTime);
  r.LTime = Dword(b, L::kLTime);
  r.BytesReceived = Dword(b, L::kBytesReceived);
  r.BytesSent = Dword(b, L::kBytesSent);
  r.FilesReceived = b[L::kFilesReceived];
  r.FilesSent = b[L::kFilesSent];
  r.Status = Word(b, L::kStatus);
  return r;
}

void EncodeBinLogRecord(const BinLogRecord& r, uint8_t* b) {
  namespace L = binlog_layout;
  PutWord(b, L::kZone, r.Zone);
  PutWord(b, L::kNet, r.Net);
  PutWord(b, L::kNode, r.Node);
  PutWord(b, L::kPoint, r.Point);
  PutDword(b, L::kSTime, r.STime);
  PutDword(b, L::kLTime, r.LTime);
  PutDword(b, L::kBytesReceived, r.BytesReceived);
  PutDword(b, L::kBytesSent, r.BytesSent);
  b[L::kFilesReceived] = r.FilesReceived;
  b[L::kFilesSent] = r.FilesSent;
  PutWord(b, L::kStatus, r.Status);
}
