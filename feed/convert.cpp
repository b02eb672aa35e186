#include "feed/convert.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>

#include "common/utils.h"

namespace {

// Names and locations come from the other node: a control character in
// them would reach the door's callers as a terminal command or an attribute
// escape, so it is shown as '?'.
template <uint16_t N>
ShortString<N> FieldFrom(const std::string& s) {
  ShortString<N> t;
  for (char ch : s) {
    const uint8_t c = static_cast<uint8_t>(ch);
    if (!t.Push(IsControlChar(c) ? static_cast<uint8_t>('?') : c)) break;
  }
  return t;
}

void SetStart(HistoryRecord& h, uint32_t localSeconds) {
  // The seconds are local time already: read them as UTC to get the
  // wall-clock fields unchanged.
  const time_t t = static_cast<time_t>(localSeconds);
  struct tm tm {};
  gmtime_r(&t, &tm);
  h.Year = static_cast<uint16_t>(tm.tm_year + 1900);
  h.Month = static_cast<uint16_t>(tm.tm_mon + 1);
  h.Day = static_cast<uint16_t>(tm.tm_mday);
  h.Hour = static_cast<uint16_t>(tm.tm_hour);
  h.Minute = static_cast<uint16_t>(tm.tm_min);
  h.Second = static_cast<uint16_t>(tm.tm_sec);
}

uint16_t Word(uint64_t v) {
  return v > 0xFFFF ? 0xFFFF : static_cast<uint16_t>(v);
}
int32_t Long(uint64_t v) {
  constexpr uint64_t kMax = static_cast<uint64_t>(std::numeric_limits<int32_t>::max());
  return static_cast<int32_t>(v > kMax ? kMax : v);
}
void AddWord(uint16_t& counter, uint64_t n) {
  counter = Word(counter + n);
}
void AddLong(int32_t& counter, uint64_t n) {
  const int64_t base = counter < 0 ? 0 : counter;
  counter = Long(static_cast<uint64_t>(base) + n);
}

// One session in the order of the run: FrontDoor-style calls and binary-log
// records, sorted by their start.
enum class From : uint8_t { FdHist, BinLog, TextLog };
struct Event {
  uint32_t Start;
  From Source;
  CallDirection Direction;
  size_t Index;
};

struct Counting {
  LastCallRecord Record;
  std::vector<uint8_t>& Bytes;
  int64_t& Day;
  int64_t Today;
  FeedAppend& Out;

  // A session dated after the clock's today.
  bool FromTheFuture(uint32_t start) const { return LocalDay(start) > Today; }

  // Today's block moves to Yesterday and a new day starts at zero, or both
  // start at zero when more than a day passed. The two words the record does
  // not hold move with their block.
  void RollTo(int64_t day) {
    if (day <= Day) return;
    namespace L = lastcall_layout;
    EncodeLastCallRecord(Record, Bytes.data());
    if (day == Day + 1)
      std::memcpy(Bytes.data() + L::kYesterday, Bytes.data() + L::kToday, L::kCountersSize);
    else
      std::memset(Bytes.data() + L::kYesterday, 0, L::kCountersSize);
    std::memset(Bytes.data() + L::kToday, 0, L::kCountersSize);
    Record = DecodeLastCallRecord(Bytes.data());
    Day = day;
  }

  // The block that counts a session that started at start, after the date
  // moved on to it; none for a session older than yesterday or dated after today.
  DayCounters* BlockFor(uint32_t start) {
    const int64_t day = LocalDay(start);
    if (day > Today) return nullptr;
    RollTo(day);
    if (day == Day) return &Record.Today;
    if (day == Day - 1) return &Record.Yesterday;
    return nullptr;
  }

  void Call(const HistoryRecord& h, CallDirection direction, uint32_t start,
            const std::string& name, const std::string& location, bool guessOutcome) {
    if (FromTheFuture(start)) {
      if (Out.Future++ == 0 || start < Out.FirstFuture) Out.FirstFuture = start;
      return;
    }
    if (DayCounters* c = BlockFor(start)) {
      AddWord(direction == Inbound ? c->InboundCalls : c->OutboundCalls, 1);
      AddLong(c->BytesReceived, static_cast<uint32_t>(h.BytesReceived));
      AddLong(c->BytesSent, static_cast<uint32_t>(h.BytesSent));
      if (guessOutcome && (h.BytesReceived != 0 || h.BytesSent != 0))
        AddWord(c->CompletedSessions, 1);
    }
    // A last call dated after today came from a clock that was ahead: any
    // call of the clock's days replaces it.
    LastCallEntry& last = direction == Inbound ? Record.LastInbound : Record.LastOutbound;
    const uint32_t lastStart = static_cast<uint32_t>(last.Time);
    if (start >= lastStart || FromTheFuture(lastStart)) {
      last.Name = FieldFrom<30>(name);
      last.Info = FieldFrom<40>(location);
      last.Zone = h.Zone;
      last.Net = h.Net;
      last.Node = h.Node;
      last.Point = h.Point;
      last.Time = static_cast<int32_t>(start);
    }
  }

  void Outcome(uint32_t start, bool failed, uint32_t filesReceived, uint32_t filesSent) {
    if (DayCounters* c = BlockFor(start)) {
      AddWord(failed ? c->FailedSessions : c->CompletedSessions, 1);
      AddWord(c->FilesReceived, filesReceived);
      AddWord(c->FilesSent, filesSent);
    }
  }
};

}  // namespace

HistoryRecord HistoryFromFdHist(const FdHistRecord& r, CallDirection direction) {
  HistoryRecord h{};
  SetStart(h, r.TimeStart);
  h.Zone = r.Zone;
  h.Net = r.Net;
  h.Node = r.Node;
  h.Point = r.Point;
  h.RemoteName = FieldFrom<30>(r.StationName);
  h.RemoteInfo = FieldFrom<38>(r.StationLoc);
  h.OnlineSeconds = r.TimeEnd > r.TimeStart ? Word(r.TimeEnd - r.TimeStart) : 0;
  h.BytesReceived = Long(r.Received);
  h.BytesSent = Long(r.Sent);
  h.Cost = direction == Outbound ? Word(r.Cost) : 0;
  return h;
}

HistoryRecord HistoryFromBinLog(const BinLogRecord& r) {
  HistoryRecord h{};
  SetStart(h, r.STime);
  h.Zone = r.Zone;
  h.Net = r.Net;
  h.Node = r.Node;
  h.Point = r.Point;
  h.OnlineSeconds = Word(r.LTime);
  h.BytesReceived = Long(r.BytesReceived);
  h.BytesSent = Long(r.BytesSent);
  return h;
}

FeedAppend Convert(const FeedBatch& batch, std::vector<uint8_t>& lastCall, int64_t& countersDay,
                   int64_t today) {
  if (lastCall.size() < kLastCallRecordSize) lastCall.resize(kLastCallRecordSize, 0);
  std::vector<Event> events;
  for (size_t i = 0; i < batch.Inbound.size(); ++i)
    events.push_back({batch.Inbound[i].TimeStart, From::FdHist, Inbound, i});
  for (size_t i = 0; i < batch.Outbound.size(); ++i)
    events.push_back({batch.Outbound[i].TimeStart, From::FdHist, Outbound, i});
  for (size_t i = 0; i < batch.BinLog.size(); ++i) {
    const BinLogRecord& r = batch.BinLog[i];
    events.push_back({r.STime, From::BinLog, r.Status == kBinLogInbound ? Inbound : Outbound, i});
  }
  for (size_t i = 0; i < batch.Log.size(); ++i)
    events.push_back({batch.Log[i].Start, From::TextLog, batch.Log[i].Direction, i});
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.Start < b.Start; });

  if (countersDay > today) countersDay = today;
  FeedAppend out;
  Counting counting{DecodeLastCallRecord(lastCall.data()), lastCall, countersDay, today, out};
  const bool guess = !batch.HaveBinLog;
  for (const Event& e : events) {
    if (e.Source == From::TextLog) {
      const LogSession& s = batch.Log[e.Index];
      if (s.TakeCall && s.HasAddress) {
        const FdHistRecord r = FdHistFromLog(s);
        const HistoryRecord h = HistoryFromFdHist(r, e.Direction);
        (e.Direction == Inbound ? out.Inbound : out.Outbound).push_back(h);
        counting.Call(h, e.Direction, r.TimeStart, r.StationName, r.StationLoc, false);
      }
      if (s.TakeOutcome) counting.Outcome(s.Start, s.Failed, s.FilesReceived, s.FilesSent);
      continue;
    }
    if (e.Source == From::FdHist) {
      const FdHistRecord& r = (e.Direction == Inbound ? batch.Inbound : batch.Outbound)[e.Index];
      const HistoryRecord h = HistoryFromFdHist(r, e.Direction);
      (e.Direction == Inbound ? out.Inbound : out.Outbound).push_back(h);
      counting.Call(h, e.Direction, r.TimeStart, r.StationName, r.StationLoc, guess);
      continue;
    }
    const BinLogRecord& r = batch.BinLog[e.Index];
    counting.Outcome(r.STime, SessionFailed(r), r.FilesReceived, r.FilesSent);
    // A session that binkd logged only here, because the FrontDoor-style
    // file of its direction is not one of the run's sources, is a call too.
    const bool known = r.Status == kBinLogInbound || r.Status == kBinLogOutbound;
    const bool fdGiven = e.Direction == Inbound ? batch.HaveInbound : batch.HaveOutbound;
    if (known && !fdGiven) {
      const HistoryRecord h = HistoryFromBinLog(r);
      (e.Direction == Inbound ? out.Inbound : out.Outbound).push_back(h);
      counting.Call(h, e.Direction, r.STime, std::string(), std::string(), false);
    }
  }
  counting.RollTo(today);
  EncodeLastCallRecord(counting.Record, lastCall.data());
  return out;
}

void ClearMailFigures(std::vector<uint8_t>& lastCall, int64_t& countersDay, int64_t today) {
  if (lastCall.size() < kLastCallRecordSize) lastCall.resize(kLastCallRecordSize, 0);
  if (countersDay > today) countersDay = today;
  FeedAppend unused;
  Counting counting{DecodeLastCallRecord(lastCall.data()), lastCall, countersDay, today, unused};
  counting.RollTo(today);
  LastCallRecord& r = counting.Record;
  r.LastInbound = LastCallEntry{};
  r.LastOutbound = LastCallEntry{};
  for (DayCounters* c : {&r.Today, &r.Yesterday}) {
    const uint16_t humans = c->HumanCallers, requests = c->FileRequests;
    *c = DayCounters{};
    c->HumanCallers = humans;
    c->FileRequests = requests;
  }
  EncodeLastCallRecord(r, lastCall.data());
}
