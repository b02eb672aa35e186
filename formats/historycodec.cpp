// Little-endian codecs of InterMail's records, field by field at the named
// offsets of historycodec.h.
#include "formats/historycodec.h"

#include "common/littleendian.h"
#include "common/utils.h"

namespace {

using le::Long;
using le::PutLong;
using le::PutWord;
using le::Word;

// A short text field: the length byte at offset, the characters after it.
// A length byte larger than the field is clamped, so the door never shows
// the bytes of the next field. The texts come from remote mailers: their
// control bytes become blanks here, once, for every report.
template <uint16_t N>
ShortString<N> FieldText(const uint8_t* bytes, uint16_t offset) {
  ShortString<N> t;
  t.Set(bytes + offset + 1, bytes[offset]);  // Set cuts to the capacity
  BlankControls(t);
  return t;
}

// The length byte, the characters, and zero bytes to the field's end.
template <uint16_t N>
void PutFieldText(uint8_t* bytes, uint16_t offset, const ShortString<N>& t) {
  const uint8_t len = t.Len > N ? static_cast<uint8_t>(N) : t.Len;
  bytes[offset] = len;
  for (uint16_t i = 0; i < N; ++i) bytes[offset + 1 + i] = i < len ? t.Data[i] : 0;
}

LastCallEntry DecodeEntry(const uint8_t* e) {
  namespace L = lastcall_layout;
  LastCallEntry entry;
  entry.Name = FieldText<30>(e, L::kName);
  entry.Info = FieldText<40>(e, L::kInfo);
  entry.Zone = Word(e, L::kZone);
  entry.Net = Word(e, L::kNet);
  entry.Node = Word(e, L::kNode);
  entry.Point = Word(e, L::kPoint);
  entry.Time = Long(e, L::kTime);
  return entry;
}

void EncodeEntry(const LastCallEntry& entry, uint8_t* e) {
  namespace L = lastcall_layout;
  PutFieldText(e, L::kName, entry.Name);
  PutFieldText(e, L::kInfo, entry.Info);
  PutWord(e, L::kZone, entry.Zone);
  PutWord(e, L::kNet, entry.Net);
  PutWord(e, L::kNode, entry.Node);
  PutWord(e, L::kPoint, entry.Point);
  PutLong(e, L::kTime, entry.Time);
}

DayCounters DecodeCounters(const uint8_t* c) {
  namespace L = lastcall_layout;
  DayCounters d;
  d.InboundCalls = Word(c, L::kInboundCalls);
  d.OutboundCalls = Word(c, L::kOutboundCalls);
  d.HumanCallers = Word(c, L::kHumanCallers);
  d.FilesReceived = Word(c, L::kFilesReceived);
  d.FilesSent = Word(c, L::kFilesSent);
  d.CompletedSessions = Word(c, L::kCompletedSessions);
  d.FailedSessions = Word(c, L::kFailedSessions);
  d.FileRequests = Word(c, L::kFileRequests);
  d.BytesReceived = Long(c, L::kBytesReceived);
  d.BytesSent = Long(c, L::kBytesSent);
  return d;
}

void EncodeCounters(const DayCounters& d, uint8_t* c) {
  namespace L = lastcall_layout;
  PutWord(c, L::kInboundCalls, d.InboundCalls);
  PutWord(c, L::kOutboundCalls, d.OutboundCalls);
  PutWord(c, L::kHumanCallers, d.HumanCallers);
  PutWord(c, L::kFilesReceived, d.FilesReceived);
  PutWord(c, L::kFilesSent, d.FilesSent);
  PutWord(c, L::kCompletedSessions, d.CompletedSessions);
  PutWord(c, L::kFailedSessions, d.FailedSessions);
  PutWord(c, L::kFileRequests, d.FileRequests);
  PutLong(c, L::kBytesReceived, d.BytesReceived);
  PutLong(c, L::kBytesSent, d.BytesSent);
}

}  // namespace

HistoryRecord DecodeHistoryRecord(const uint8_t* bytes) {
  namespace L = history_layout;
  HistoryRecord r;
  r.Year = Word(bytes, L::kYear);
  r.Month = Word(bytes, L::kMonth);
  r.Day = Word(bytes, L::kDay);
  r.Hour = Word(bytes, L::kHour);
  r.Minute = Word(bytes, L::kMinute);
  r.Second = Word(bytes, L::kSecond);
  r.Zone = Word(bytes, L::kZone);
  r.Net = Word(bytes, L::kNet);
  r.Node = Word(bytes, L::kNode);
  r.Point = Word(bytes, L::kPoint);
  r.RemoteName = FieldText<30>(bytes, L::kRemoteName);
  r.RemoteInfo = FieldText<38>(bytes, L::kRemoteInfo);
  r.OnlineSeconds = Word(bytes, L::kOnlineSeconds);
  r.BytesReceived = Long(bytes, L::kBytesReceived);
  r.BytesSent = Long(bytes, L::kBytesSent);
  r.Cost = Word(bytes, L::kCost);
  return r;
}

void EncodeHistoryRecord(const HistoryRecord& r, uint8_t* bytes) {
  namespace L = history_layout;
  PutWord(bytes, L::kYear, r.Year);
  PutWord(bytes, L::kMonth, r.Month);
  PutWord(bytes, L::kDay, r.Day);
  PutWord(bytes, L::kHour, r.Hour);
  PutWord(bytes, L::kMinute, r.Minute);
  PutWord(bytes, L::kSecond, r.Second);
  PutWord(bytes, L::kZone, r.Zone);
  PutWord(bytes, L::kNet, r.Net);
  PutWord(bytes, L::kNode, r.Node);
  PutWord(bytes, L::kPoint, r.Point);
  PutFieldText(bytes, L::kRemoteName, r.RemoteName);
  PutFieldText(bytes, L::kRemoteInfo, r.RemoteInfo);
  PutWord(bytes, L::kOnlineSeconds, r.OnlineSeconds);
  PutLong(bytes, L::kBytesReceived, r.BytesReceived);
  PutLong(bytes, L::kBytesSent, r.BytesSent);
  PutWord(bytes, L::kCost, r.Cost);
}

LastCallRecord DecodeLastCallRecord(const uint8_t* bytes) {
  namespace L = lastcall_layout;
  LastCallRecord r;
  r.LastInbound = DecodeEntry(bytes + L::kLastInbound);
  r.LastOutbound = DecodeEntry(bytes + L::kLastOutbound);
  r.Today = DecodeCounters(bytes + L::kToday);
  r.Yesterday = DecodeCounters(bytes + L::kYesterday);
  return r;
}

void EncodeLastCallRecord(const LastCallRecord& r, uint8_t* bytes) {
  namespace L = lastcall_layout;
  EncodeEntry(r.LastInbound, bytes + L::kLastInbound);
  EncodeEntry(r.LastOutbound, bytes + L::kLastOutbound);
  EncodeCounters(r.Today, bytes + L::kToday);
  EncodeCounters(r.Yesterday, bytes + L::kYesterday);
}
