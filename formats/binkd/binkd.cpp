// Little-endian codecs of binkd's session records.
#include "formats/binkd/binkd.h"

#include "common/littleendian.h"

namespace {

using le::Dword;
using le::PutDword;
using le::PutWord;
using le::Word;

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
