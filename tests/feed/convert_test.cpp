#include "feed/convert.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/scoped_time_zone.h"
#include "tests/text_helpers.h"

namespace {

// 2026-12-22 00:00:00 as local seconds, and its day number.
constexpr uint32_t kDec22 = 1797897600;
constexpr int64_t kDay22 = kDec22 / 86400;
constexpr uint32_t kHour = 3600;

FdHistRecord Fd(uint32_t start, uint32_t length, uint32_t rx, uint32_t tx,
                const std::string& name = "Beta Station", uint16_t node = 2) {
  FdHistRecord r;
  r.Zone = 2;
  r.Net = 5020;
  r.Node = node;
  r.Domain = "fidonet";
  r.TimeStart = start;
  r.TimeEnd = start + length;
  r.StationName = name;
  r.StationLoc = "Beta City";
  r.Received = rx;
  r.Sent = tx;
  return r;
}

BinLogRecord Bin(uint32_t start, uint16_t status, uint8_t filesRx = 0, uint8_t filesTx = 0,
                 uint32_t rx = 0, uint32_t tx = 0) {
  BinLogRecord r;
  r.Zone = 2;
  r.Net = 5020;
  r.Node = 2;
  r.STime = start;
  r.LTime = 5;
  r.BytesReceived = rx;
  r.BytesSent = tx;
  r.FilesReceived = filesRx;
  r.FilesSent = filesTx;
  r.Status = status;
  return r;
}

// The times in binkd's records are local wall-clock time already; the
// machine's own zone must not move them.
class LocalZone : public ::testing::Test {
 private:
  ScopedTimeZone zone_{"Asia/Kathmandu"};  // UTC+05:45, a zone no slip can hide in
};

struct HistoryCase {
  const char* what;
  FdHistRecord source;
  CallDirection direction;
  uint16_t year, month, day, hour, minute, second;
  uint16_t online;
  const char* name;
  const char* info;
  uint16_t cost;
};

using HistoryFromFdHistTable = LocalZone;

TEST_F(HistoryFromFdHistTable, Conversions) {
  FdHistRecord costly = Fd(kDec22 + 10 * kHour, 90, 1, 2);
  costly.Cost = 70000;
  FdHistRecord longNames = Fd(kDec22, 1, 0, 0, std::string(31, 'N'));
  longNames.StationLoc = std::string(39, 'L');
  FdHistRecord controls = Fd(kDec22, 1, 0, 0,
                             "Evil\x1b[2J\x01"
                             "128Node");
  controls.StationLoc = "tab\there\x7f";
  FdHistRecord backwards = Fd(kDec22 + 100, 0, 0, 0);
  backwards.TimeEnd = kDec22 + 50;
  const HistoryCase cases[] = {
      // New York's binkd at 02:41:13 local (07:41:13 UTC) shows 02:41:13.
      {"local time stays as written", Fd(kDec22 + 2 * kHour + 41 * 60 + 13, 0, 0, 6), Outbound,
       2026, 12, 22, 2, 41, 13, 0, "Beta Station", "Beta City", 0},
      {"the last second of a year", Fd(kDec22 + 9 * 86400 + 86399, 10, 0, 0), Inbound, 2026, 12, 31,
       23, 59, 59, 10, "Beta Station", "Beta City", 0},
      {"leap day", Fd(1772323200 - 86400 * 365 * 2 - 86400 + 60, 1, 0, 0), Inbound, 2024, 2, 29, 0,
       1, 0, 1, "Beta Station", "Beta City", 0},
      {"a session over midnight keeps its start", Fd(kDec22 - 60, 660, 0, 0), Inbound, 2026, 12, 21,
       23, 59, 0, 660, "Beta Station", "Beta City", 0},
      {"zero-length session", Fd(kDec22, 0, 0, 0), Inbound, 2026, 12, 22, 0, 0, 0, 0,
       "Beta Station", "Beta City", 0},
      {"length limited to 65535", Fd(kDec22, 70000, 0, 0), Inbound, 2026, 12, 22, 0, 0, 0, 65535,
       "Beta Station", "Beta City", 0},
      {"an end before the start is no length", backwards, Inbound, 2026, 12, 22, 0, 1, 40, 0,
       "Beta Station", "Beta City", 0},
      {"names cut to their fields", longNames, Inbound, 2026, 12, 22, 0, 0, 0, 1,
       "NNNNNNNNNNNNNNNNNNNNNNNNNNNNNN", "LLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLLL", 0},
      {"control characters shown as ?", controls, Inbound, 2026, 12, 22, 0, 0, 0, 1,
       "Evil?[2J?128Node", "tab?here?", 0},
      {"cost on an outbound call, limited to a word", costly, Outbound, 2026, 12, 22, 10, 0, 0, 90,
       "Beta Station", "Beta City", 65535},
      {"no cost on an inbound call", costly, Inbound, 2026, 12, 22, 10, 0, 0, 90, "Beta Station",
       "Beta City", 0},
  };
  for (const HistoryCase& c : cases) {
    SCOPED_TRACE(c.what);
    const HistoryRecord h = HistoryFromFdHist(c.source, c.direction);
    EXPECT_EQ(h.Year, c.year);
    EXPECT_EQ(h.Month, c.month);
    EXPECT_EQ(h.Day, c.day);
    EXPECT_EQ(h.Hour, c.hour);
    EXPECT_EQ(h.Minute, c.minute);
    EXPECT_EQ(h.Second, c.second);
    EXPECT_EQ(h.OnlineSeconds, c.online);
    EXPECT_EQ(S(h.RemoteName), c.name);
    EXPECT_EQ(S(h.RemoteInfo), c.info);
    EXPECT_EQ(h.Cost, c.cost);
    EXPECT_EQ(h.Zone, 2);
    EXPECT_EQ(h.Net, 5020);
    EXPECT_EQ(h.BytesReceived, static_cast<int32_t>(c.source.Received));
    EXPECT_EQ(h.BytesSent, static_cast<int32_t>(c.source.Sent));
  }
}

TEST(HistoryFromFdHist, BytesAboveTheSignedRangeStayAtItsTop) {
  const HistoryRecord h = HistoryFromFdHist(Fd(kDec22, 1, 0xFFFFFFFFu, 0x80000000u), Inbound);
  EXPECT_EQ(h.BytesReceived, 2147483647);
  EXPECT_EQ(h.BytesSent, 2147483647);
}

// --- the counters ------------------------------------------------------------------------

struct Counters {
  std::vector<uint8_t> lastCall = std::vector<uint8_t>(224, 0);
  int64_t day = kDay22;

  FeedAppend operator()(const FeedBatch& batch, int64_t today = kDay22) {
    return Convert(batch, lastCall, day, today);
  }
  LastCallRecord Record() const { return DecodeLastCallRecord(lastCall.data()); }
};

FeedBatch FdOnly() {
  FeedBatch b;
  b.HaveInbound = b.HaveOutbound = true;
  return b;
}

TEST(Convert, CountsCallsAndBytesAndGuessesCompletedSessionsWithoutABinaryLog) {
  Counters run;
  FeedBatch b = FdOnly();
  b.Inbound = {Fd(kDec22 + kHour, 30, 1000, 20), Fd(kDec22 + 2 * kHour, 0, 0, 0)};
  b.Outbound = {Fd(kDec22 + 3 * kHour, 10, 5, 6000)};
  const FeedAppend a = run(b);
  ASSERT_EQ(a.Inbound.size(), 2u);
  ASSERT_EQ(a.Outbound.size(), 1u);
  const DayCounters t = run.Record().Today;
  EXPECT_EQ(t.InboundCalls, 2);
  EXPECT_EQ(t.OutboundCalls, 1);
  EXPECT_EQ(t.BytesReceived, 1005);
  EXPECT_EQ(t.BytesSent, 6020);
  EXPECT_EQ(t.CompletedSessions, 2) << "the session of 0 bytes both ways is neither";
  EXPECT_EQ(t.FailedSessions, 0);
  EXPECT_EQ(t.FilesReceived, 0);
  EXPECT_EQ(t.FilesSent, 0);
}

TEST(Convert, TakesOutcomesAndFilesFromTheBinaryLog) {
  Counters run;
  FeedBatch b = FdOnly();
  b.HaveBinLog = true;
  b.Inbound = {Fd(kDec22 + kHour, 30, 1000, 20), Fd(kDec22 + 2 * kHour, 0, 0, 0)};
  b.BinLog = {Bin(kDec22 + kHour, kBinLogInbound, 3, 1, 1000, 20),
              Bin(kDec22 + 2 * kHour, kBinLogFailed), Bin(kDec22 + 2 * kHour + 5, kBinLogFailed)};
  b.BinLog[2].Node = 0;  // a connection closed before the handshake
  b.BinLog[2].Net = 0;
  b.BinLog[2].Zone = 0;
  const FeedAppend a = run(b);
  EXPECT_EQ(a.Inbound.size(), 2u) << "the binary log adds no call that fdinhist has";
  const DayCounters t = run.Record().Today;
  EXPECT_EQ(t.InboundCalls, 2);
  EXPECT_EQ(t.CompletedSessions, 1);
  EXPECT_EQ(t.FailedSessions, 2);
  EXPECT_EQ(t.FilesReceived, 3);
  EXPECT_EQ(t.FilesSent, 1);
  EXPECT_EQ(t.BytesReceived, 1000) << "bytes from the FrontDoor-style record only";
}

TEST(Convert, ABinaryLogSessionWithoutItsFrontDoorFileIsACallOfItsOwn) {
  Counters run;
  FeedBatch b;
  b.HaveInbound = true;
  b.HaveBinLog = true;
  b.BinLog = {Bin(kDec22 + kHour, kBinLogOutbound, 0, 2, 10, 4000),
              Bin(kDec22 + 2 * kHour, kBinLogInbound, 1, 0, 99, 0)};
  const FeedAppend a = run(b);
  ASSERT_EQ(a.Outbound.size(), 1u);
  EXPECT_TRUE(a.Inbound.empty()) << "fdinhist is given: its call comes from there";
  EXPECT_EQ(a.Outbound[0].BytesSent, 4000);
  EXPECT_EQ(a.Outbound[0].OnlineSeconds, 5);
  EXPECT_EQ(a.Outbound[0].Hour, 1);
  EXPECT_EQ(S(a.Outbound[0].RemoteName), "");
  const LastCallRecord r = run.Record();
  EXPECT_EQ(r.Today.OutboundCalls, 1);
  EXPECT_EQ(r.Today.InboundCalls, 0);
  EXPECT_EQ(r.Today.CompletedSessions, 2);
  EXPECT_EQ(r.Today.BytesSent, 4000);
  EXPECT_EQ(r.LastOutbound.Time, static_cast<int32_t>(kDec22 + kHour));
}

TEST(Convert, KeepsTheLastCallOfEachDirection) {
  Counters run;
  FeedBatch b = FdOnly();
  b.Inbound = {Fd(kDec22 + 5 * kHour, 1, 0, 0, "Later", 7),
               Fd(kDec22 + 4 * kHour, 1, 0, 0, "Earlier but written after", 8)};
  b.Outbound = {Fd(kDec22 + kHour, 1, 0, 0, std::string(31, 'O'), 9)};
  b.Outbound[0].StationLoc = std::string(39, 'l');
  const FeedAppend a = run(b);
  ASSERT_EQ(a.Inbound.size(), 2u);
  EXPECT_EQ(S(a.Inbound[0].RemoteName), "Earlier but written after") << "in the order of start";
  LastCallRecord r = run.Record();
  EXPECT_EQ(S(r.LastInbound.Name), "Later");
  EXPECT_EQ(r.LastInbound.Node, 7);
  EXPECT_EQ(r.LastInbound.Time, static_cast<int32_t>(kDec22 + 5 * kHour));
  EXPECT_EQ(S(r.LastOutbound.Name), std::string(30, 'O'));
  EXPECT_EQ(S(r.LastOutbound.Info), std::string(39, 'l')) << "room for 40";
  EXPECT_EQ(r.LastOutbound.Node, 9);

  // A later run with an older call leaves the last call as it is.
  FeedBatch older = FdOnly();
  older.Inbound = {Fd(kDec22 + 3 * kHour, 1, 0, 0, "Old", 1)};
  run(older);
  r = run.Record();
  EXPECT_EQ(S(r.LastInbound.Name), "Later");
  EXPECT_EQ(r.Today.InboundCalls, 3);
}

TEST(Convert, RollsTodayIntoYesterdayAtMidnightAndCountsEachSessionOnItsStartDay) {
  Counters run;
  // Today's block as the file had it, with what binkd cannot give.
  LastCallRecord start{};
  start.Today.HumanCallers = 4;
  start.Today.FileRequests = 2;
  start.Today.InboundCalls = 9;
  start.Yesterday.InboundCalls = 100;
  EncodeLastCallRecord(start, run.lastCall.data());
  run.lastCall[168 + 16] = 0x42;   // the words LASTCALL.IM keeps for itself
  run.lastCall.resize(240, 0x77);  // and what follows the record

  FeedBatch b = FdOnly();
  // 23:50 on the 22nd to 00:10 on the 23rd, then a call at 00:20 on the 23rd.
  b.Inbound = {Fd(kDec22 + 86400 - 600, 1200, 10, 0), Fd(kDec22 + 86400 + 1200, 5, 20, 0)};
  run(b, kDay22 + 1);
  const LastCallRecord r = run.Record();
  EXPECT_EQ(run.day, kDay22 + 1);
  EXPECT_EQ(r.Yesterday.InboundCalls, 10) << "the 22nd's nine and the call over midnight";
  EXPECT_EQ(r.Yesterday.BytesReceived, 10);
  EXPECT_EQ(r.Yesterday.HumanCallers, 4) << "the day's human callers go with it";
  EXPECT_EQ(r.Yesterday.FileRequests, 2);
  EXPECT_EQ(run.lastCall[196 + 16], 0x42);
  EXPECT_EQ(r.Today.InboundCalls, 1);
  EXPECT_EQ(r.Today.BytesReceived, 20);
  EXPECT_EQ(r.Today.HumanCallers, 0) << "a new day starts at zero";
  EXPECT_EQ(run.lastCall[168 + 16], 0);
  EXPECT_EQ(run.lastCall.size(), 240u);
  EXPECT_EQ(run.lastCall[239], 0x77);
}

TEST(Convert, ASessionOfYesterdayThatArrivesAfterTheRollCountsOnYesterday) {
  Counters run;
  FeedBatch today = FdOnly();
  today.Inbound = {Fd(kDec22 + 86400 + 60, 1, 1, 0)};
  run(today, kDay22 + 1);
  FeedBatch late = FdOnly();
  late.Inbound = {Fd(kDec22 + 86400 - 60, 3600, 1, 0), Fd(kDec22 - 60, 1, 1, 0)};
  const FeedAppend a = run(late, kDay22 + 1);
  EXPECT_EQ(a.Inbound.size(), 2u) << "both go to the history";
  const LastCallRecord r = run.Record();
  EXPECT_EQ(r.Today.InboundCalls, 1);
  EXPECT_EQ(r.Yesterday.InboundCalls, 1) << "the call of two days ago counts on neither";
}

TEST(Convert, AQuietDayOrMoreLeavesNoCountersOfTheDayBefore) {
  Counters run;
  FeedBatch b = FdOnly();
  b.Inbound = {Fd(kDec22 + 60, 1, 1, 0)};
  run(b);
  // No session for a day: a run the next morning only moves the date on.
  run(FdOnly(), kDay22 + 1);
  EXPECT_EQ(run.Record().Yesterday.InboundCalls, 1);
  EXPECT_EQ(run.Record().Today.InboundCalls, 0);
  run(FdOnly(), kDay22 + 3);
  EXPECT_EQ(run.Record().Yesterday.InboundCalls, 0);
  EXPECT_EQ(run.day, kDay22 + 3);
}

TEST(Convert, CountersStayAtTheTopOfTheirRange) {
  Counters run;
  LastCallRecord start{};
  start.Today.InboundCalls = 65535;
  start.Today.BytesReceived = 2147483000;
  EncodeLastCallRecord(start, run.lastCall.data());
  FeedBatch b = FdOnly();
  b.Inbound = {Fd(kDec22 + 60, 1, 1000000, 0)};
  run(b);
  EXPECT_EQ(run.Record().Today.InboundCalls, 65535);
  EXPECT_EQ(run.Record().Today.BytesReceived, 2147483647);
}

// The day of the counters is the clock's: a session dated after today (a
// mailer's clock that was ahead, a start of 0xFFFFFFFF) goes to the history
// but moves no day, counts nowhere and is no last call.
TEST(Convert, ASessionFromTheFutureGoesToTheHistoryButMovesNoDay) {
  for (const uint32_t future :
       {kDec22 + 100u * 86400 + 9 * kHour, kDec22 + 86400u + 60, 0xFFFFFFFFu}) {
    SCOPED_TRACE(future);
    Counters run;
    FeedBatch first = FdOnly();
    first.Inbound = {Fd(kDec22 + 9 * kHour, 1, 1, 0), Fd(kDec22 + 10 * kHour, 1, 1, 0)};
    run(first);
    FeedBatch glitch = FdOnly();
    glitch.Inbound = {Fd(future, 1, 5, 0, "Glitch", 9)};
    glitch.Outbound = {Fd(kDec22 + 11 * kHour, 1, 0, 1, "Out", 3)};
    glitch.HaveBinLog = true;
    glitch.BinLog = {Bin(future, kBinLogInbound, 1, 0)};
    FeedAppend a = run(glitch);
    ASSERT_EQ(a.Inbound.size(), 1u) << "kept in the history";
    EXPECT_EQ(a.Future, 1u);
    EXPECT_EQ(a.FirstFuture, future);
    EXPECT_EQ(run.day, kDay22);
    LastCallRecord r = run.Record();
    EXPECT_EQ(r.Today.InboundCalls, 2);
    EXPECT_EQ(r.Today.OutboundCalls, 1);
    EXPECT_EQ(r.Today.FilesReceived, 0) << "its binary-log record counts nowhere either";
    EXPECT_EQ(r.Yesterday.InboundCalls, 0);
    EXPECT_EQ(r.LastInbound.Time, static_cast<int32_t>(kDec22 + 10 * kHour));

    FeedBatch more = FdOnly();
    more.Inbound = {Fd(kDec22 + 12 * kHour, 1, 1, 0), Fd(kDec22 + 13 * kHour, 1, 1, 0),
                    Fd(kDec22 + 14 * kHour, 1, 1, 0, "Last", 4)};
    a = run(more);
    EXPECT_EQ(a.Future, 0u);
    r = run.Record();
    EXPECT_EQ(r.Today.InboundCalls, 5);
    EXPECT_EQ(S(r.LastInbound.Name), "Last");
    // The next day's call counts on the next day.
    FeedBatch next = FdOnly();
    next.Inbound = {Fd(kDec22 + 86400 + 9 * kHour, 1, 1, 0)};
    run(next, kDay22 + 1);
    r = run.Record();
    EXPECT_EQ(run.day, kDay22 + 1);
    EXPECT_EQ(r.Today.InboundCalls, 1);
    EXPECT_EQ(r.Yesterday.InboundCalls, 5);
  }
}

TEST(Convert, ADayOrALastCallAfterTodayGivesWayToTheClock) {
  Counters run;
  LastCallRecord start{};
  start.Today.InboundCalls = 3;
  start.LastInbound.Time = static_cast<int32_t>(0xFFFFFFFFu);  // as a signed long: -1
  start.LastOutbound.Time = static_cast<int32_t>(kDec22 + 10 * 86400);
  EncodeLastCallRecord(start, run.lastCall.data());
  run.day = kDay22 + 10;  // a run whose clock was ten days ahead
  FeedBatch b = FdOnly();
  b.Inbound = {Fd(kDec22 + 12 * kHour, 1, 1, 0, "Now", 5)};
  b.Outbound = {Fd(kDec22 + 11 * kHour, 1, 1, 0, "Out now", 6)};
  run(b);
  EXPECT_EQ(run.day, kDay22);
  const LastCallRecord r = run.Record();
  EXPECT_EQ(r.Today.InboundCalls, 4) << "the counters as they were, now today's";
  EXPECT_EQ(S(r.LastInbound.Name), "Now");
  EXPECT_EQ(S(r.LastOutbound.Name), "Out now");
}

TEST(Convert, ARebuildClearsWhatBinkdsSessionsGaveAndKeepsTheRest) {
  std::vector<uint8_t> lastCall(240, 0);
  LastCallRecord start{};
  start.Today = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  start.Yesterday = {11, 12, 13, 14, 15, 16, 17, 18, 19, 20};
  start.LastInbound.Time = 1234;
  start.LastInbound.Node = 7;
  EncodeLastCallRecord(start, lastCall.data());
  lastCall[168 + 16] = 0x42;
  lastCall[239] = 0x77;
  int64_t day = kDay22 - 1;
  ClearMailFigures(lastCall, day, kDay22);
  EXPECT_EQ(day, kDay22);
  const LastCallRecord r = DecodeLastCallRecord(lastCall.data());
  EXPECT_EQ(r.LastInbound.Time, 0);
  EXPECT_EQ(r.LastInbound.Node, 0);
  EXPECT_EQ(r.Yesterday.HumanCallers, 3) << "yesterday's is the day before's today";
  EXPECT_EQ(r.Yesterday.FileRequests, 8);
  EXPECT_EQ(r.Yesterday.InboundCalls, 0);
  EXPECT_EQ(r.Yesterday.BytesSent, 0);
  EXPECT_EQ(r.Today.HumanCallers, 0);
  EXPECT_EQ(r.Today.InboundCalls, 0);
  EXPECT_EQ(lastCall[196 + 16], 0x42);
  EXPECT_EQ(lastCall[239], 0x77);
}

}  // namespace
