// binkd's text log through its parser: the sessions rebuilt from their
// lines, hand-made excerpts, byte counts and texts as binkd's FrontDoor-style
// history holds them.
#include "formats/binkd/binkdlog.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "formats/historycodec.h"
#include "tests/formats/binkdlog_lines.h"
#include "tests/text_helpers.h"

namespace {

using namespace binkdlogtest;

// The sessions of one file of lines whose modification time is mtime.
BinkdLogParser Parse(const Lines& lines, time_t mtime) {
  BinkdLogParser p;
  p.BeginFile();
  uint64_t at = 0;
  for (const std::string& l : lines) {
    p.Line(l.data(), l.size(), at);
    at += l.size() + 1;
  }
  struct tm tm {};
  gmtime_r(&mtime, &tm);
  p.EndFile(tm.tm_year + 1900, tm.tm_mon + 1);
  p.Finish();
  return p;
}

TEST(BinkdLogParser, RebuildsASessionFromItsLines) {
  const BinkdLogParser p =
      Parse(Cat({{"", L(' ', "22 Dec 09:59:58", 100, "BEGIN, binkd/1.1a-115/Linux -s b.cfg")},
                 InSession(4711, "22 Dec", "10:00:01", "10:02:05", "2:5020/1.3@fidonet",
                           "Alpha Node BBS", "Alphaville, Testland", "1/2 (777/1234 bytes)")}),
            kMtimeDec2026);
  ASSERT_EQ(p.Sessions.size(), 1u);
  const LogSession& s = p.Sessions[0];
  EXPECT_EQ(s.Direction, Inbound);
  EXPECT_TRUE(s.HasAddress);
  EXPECT_EQ(s.Zone, 2);
  EXPECT_EQ(s.Net, 5020);
  EXPECT_EQ(s.Node, 1);
  EXPECT_EQ(s.Point, 3);
  EXPECT_EQ(s.Name, "Alpha Node BBS");
  EXPECT_EQ(s.Location, "Alphaville, Testland");
  EXPECT_EQ(s.Start, kDec22 + 10 * 3600 + 1);
  EXPECT_EQ(s.End, kDec22 + 10 * 3600 + 125);
  EXPECT_EQ(s.BytesSent, 777u);
  EXPECT_EQ(s.BytesReceived, 1234u);
  EXPECT_EQ(s.FilesSent, 1u);
  EXPECT_EQ(s.FilesReceived, 2u);
  EXPECT_FALSE(s.Failed);
  EXPECT_EQ(p.Skipped, 0u);
  EXPECT_FALSE(p.HaveOpen);
}

struct Excerpt {
  const char* Name;
  Lines Log;
  time_t Mtime;
  // Each session: direction ('I'/'O'), node, start, end, failed, has address.
  struct Want {
    char Direction;
    uint16_t Node;
    uint32_t Start, End;
    bool Failed, HasAddress;
  };
  std::vector<Want> Sessions;
  uint64_t Skipped;
  bool Open;
};

const std::string kLong(5000, 'x');

std::vector<Excerpt> Excerpts() {
  const uint32_t h10 = kDec22 + 10 * 3600;
  const Lines a = InSession(301, "22 Dec", "10:00:00", "10:00:30", "2:5020/1@fidonet", "A", "L",
                            "0/1 (0/10 bytes)");
  const Lines b = OutSession(302, "22 Dec", "10:00:10", "10:00:20", "2:5020/2@fidonet", "B",
                             "1/0 (77/0 bytes)");
  Lines interleaved;
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    if (i < a.size()) interleaved.push_back(a[i]);
    if (i < b.size()) interleaved.push_back(b[i]);
  }
  return {
      {"interleaved ids",
       interleaved,
       kMtimeDec2026,
       {{'O', 2, h10 + 10, h10 + 20, false, true}, {'I', 1, h10, h10 + 30, false, true}},
       0,
       false},
      {"a Windows thread id",
       InSession(3735928559u, "22 Dec", "10:00:00", "10:00:09", "2:5020/7@fidonet", "W", "L",
                 "0/0 (0/0 bytes)"),
       kMtimeDec2026,
       {{'I', 7, h10, h10 + 9, false, true}},
       0,
       false},
      {"December to January",
       Cat({InSession(5, "31 Dec", "23:59:50", "23:59:59", "2:5020/5@fidonet", "X", "L",
                      "0/0 (0/0 bytes)"),
            InSession(6, "01 Jan", "00:00:05", "00:00:09", "2:5020/6@fidonet", "Y", "L",
                      "0/0 (0/0 bytes)")}),
       kMtimeJan2027,
       {{'I', 5, kDec31 + 86390, kDec31 + 86399, false, true},
        {'I', 6, kDec31 + 86405, kDec31 + 86409, false, true}},
       0,
       false},
      {"a session over midnight into the new year",
       {L('+', "31 Dec 23:59:58", 8, "incoming session with 192.0.2.1"),
        L('+', "31 Dec 23:59:58", 8, "addr: 2:5020/8@fidonet"),
        L('+', "01 Jan 00:00:03", 8, "done (from 2:5020/8@fidonet, OK, S/R: 0/0 (0/0 bytes))")},
       kMtimeJan2027,
       {{'I', 8, kDec31 + 86398, kDec31 + 86403, false, true}},
       0,
       false},
      {"a file last written in the next year's January",
       InSession(9, "22 Dec", "10:00:00", "10:00:01", "2:5020/9@fidonet", "Z", "L",
                 "0/0 (0/0 bytes)"),
       kMtimeJan2027,
       {{'I', 9, h10, h10 + 1, false, true}},
       0,
       false},
      {"a leap day",
       InSession(29, "29 Feb", "12:00:00", "12:00:40", "2:5020/29@fidonet", "Leap", "L",
                 "0/0 (0/0 bytes)"),
       kMtimeMar2028,
       {{'I', 29, kFeb29 + 43200, kFeb29 + 43240, false, true}},
       0,
       false},
      {"a wrong password, a connection closed at once, a refused call",
       {L('+', "22 Dec 10:00:00", 11, "incoming session with 192.0.2.1"),
        L('+', "22 Dec 10:00:00", 11, "addr: 2:5020/11@fidonet"),
        L('?', "22 Dec 10:00:00", 11,
          "`CRAM-MD5-aaf0946595a56ebf7d6970aa965283e2': incorrect password"),
        L('+', "22 Dec 10:00:01", 11,
          "done (from 2:5020/11@fidonet, failed, S/R: 0/0 (0/0 bytes))"),
        L('+', "22 Dec 10:00:02", 12, "incoming session with 192.0.2.1"),
        L('?', "22 Dec 10:00:02", 12, "recv: connection closed by foreign host"),
        L('+', "22 Dec 10:00:02", 12, "done (?, failed, S/R: 0/0 (0/0 bytes))"),
        L('+', "22 Dec 10:00:03", 13, "call to 2:5020/13@fidonet"),
        L('?', "22 Dec 10:00:03", 13, "connection to 2:5020/13@fidonet failed: Connection refused"),
        L('+', "22 Dec 10:00:04", 14, "call to 2:5020/14@fidonet"),
        L('+', "22 Dec 10:00:04", 14, "outgoing session with 192.0.2.9:24554"),
        L('?', "22 Dec 10:00:05", 14, "recv: connection closed by foreign host"),
        L('+', "22 Dec 10:00:05", 14, "done (to 2:5020/14@fidonet, failed, S/R: 0/0 (0/0 bytes))")},
       kMtimeDec2026,
       {{'I', 11, h10, h10 + 1, true, true},
        {'I', 0, h10 + 2, h10 + 2, true, false},
        {'O', 0, h10 + 4, h10 + 5, true, false}},
       0,
       false},
      {"garbage, overlong and cut lines",
       Cat({{"garbage", "\x01\x02\xff", L('+', "22 Dex 10:00:00", 1, "x"),
             L('+', "32 Dec 10:00:00", 1, "x"), "+ 22 Dec 10:00:00 [12345678901] x",
             "+ 22 Dec 25:00:00 [1] x", "+ 22 Dec 10:00:00 [1]",
             L('+', "22 Dec 10:00:00", 1, kLong)},
            InSession(40, "22 Dec", "10:00:00", "10:00:03", "2:5020/40@fidonet", "G", "L",
                      "0/0 (0/0 bytes)"),
            {L('+', "22 Dec 10:00:00", 40, "done (from 2:5020/"),
             L('+', "22 Dec 10:00:00", 41, "incoming session with 192.0.2.1"),
             L('+', "22 Dec 10:00:04", 41, "done (from 99999:1/1, OK, S/R: 0/0 (0/0 bytes))")}}),
       kMtimeDec2026,
       {{'I', 40, h10, h10 + 3, false, true}},
       8,
       true},
      {"a session without its end",
       {L('+', "22 Dec 10:00:00", 50, "incoming session with 192.0.2.1"),
        L('+', "22 Dec 10:00:00", 50, "addr: 2:5020/50@fidonet")},
       kMtimeDec2026,
       {},
       0,
       true},
      {"a session that never ended, a day before the log's end",
       {L('+', "21 Dec 09:00:00", 51, "incoming session with 192.0.2.1"),
        L('+', "22 Dec 10:00:00", 52, "incoming session with 192.0.2.1"),
        L('+', "22 Dec 10:00:01", 52, "done (?, failed, S/R: 0/0 (0/0 bytes))")},
       kMtimeDec2026,
       {{'I', 0, h10, h10 + 1, true, false}},
       0,
       false},
      {"an id that binkd uses again",
       {L('+', "22 Dec 10:00:00", 60, "incoming session with 192.0.2.1"), "",
        L(' ', "22 Dec 10:00:05", 60, "BEGIN, binkd/1.1a-115/Linux -p b.cfg"),
        L('+', "22 Dec 10:00:06", 60, "done (?, failed, S/R: 0/0 (0/0 bytes))")},
       kMtimeDec2026,
       {},
       0,
       false},
  };
}

TEST(BinkdLogParser, HandMadeExcerpts) {
  for (const Excerpt& e : Excerpts()) {
    SCOPED_TRACE(e.Name);
    const BinkdLogParser p = Parse(e.Log, e.Mtime);
    ASSERT_EQ(p.Sessions.size(), e.Sessions.size());
    for (size_t i = 0; i < e.Sessions.size(); ++i) {
      const LogSession& s = p.Sessions[i];
      const Excerpt::Want& w = e.Sessions[i];
      SCOPED_TRACE("session " + std::to_string(i));
      EXPECT_EQ(s.Direction, w.Direction == 'I' ? Inbound : Outbound);
      EXPECT_EQ(s.Node, w.Node);
      EXPECT_EQ(s.Start, w.Start);
      EXPECT_EQ(s.End, w.End);
      EXPECT_EQ(s.Failed, w.Failed);
      EXPECT_EQ(s.HasAddress, w.HasAddress);
    }
    EXPECT_EQ(p.Skipped, e.Skipped);
    EXPECT_EQ(p.HaveOpen, e.Open);
  }
}

// The byte counts of a "done" line up to the largest 64-bit number; one
// more, in its last digit or in more digits, is not a count.
TEST(BinkdLogParser, ByteCountsUpTo64Bits) {
  struct Case {
    const char* Bytes;
    bool Taken;
    uint64_t Sent;
  };
  const Case cases[] = {
      {"18446744073709551615", true, 18446744073709551615u},
      {"18446744073709551616", false, 0},
      {"18446744073709551619", false, 0},
      {"18446744073709551620", false, 0},
      {"184467440737095516150", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Bytes);
    const BinkdLogParser p =
        Parse(InSession(80, "22 Dec", "10:00:00", "10:00:01", "2:5020/80@fidonet", "S", "L",
                        std::string("0/0 (") + c.Bytes + "/7 bytes)"),
              kMtimeDec2026);
    ASSERT_EQ(p.Sessions.size(), c.Taken ? 1u : 0u);
    EXPECT_EQ(p.Skipped, c.Taken ? 0u : 1u);
    if (c.Taken) {
      EXPECT_EQ(p.Sessions[0].BytesSent, c.Sent);
      EXPECT_EQ(p.Sessions[0].BytesReceived, 7u);
    }
  }
}

TEST(BinkdLogParser, TakesTheFirstAddressAndCutsTextsAsTheFrontDoorStyleHistory) {
  Lines log = OutSession(70, "22 Dec", "10:00:00", "10:00:01", "2:5020/70@fidonet",
                         std::string(40, 'N'), "0/0 (0/0 bytes)");
  log[5] = L('-', "22 Dec 10:00:00", 70, "LOC " + std::string(50, 'L'));
  // An address that was busy first: the accepted one is the session's.
  log.insert(log.begin() + 6,
             L('+', "22 Dec 10:00:00", 70, "addr: 2:5020/69@fidonet (n/a or busy)"));
  const BinkdLogParser p = Parse(log, kMtimeDec2026);
  ASSERT_EQ(p.Sessions.size(), 1u);
  EXPECT_EQ(p.Sessions[0].Node, 70);
  EXPECT_EQ(p.Sessions[0].Name, std::string(31, 'N'));
  EXPECT_EQ(p.Sessions[0].Location, std::string(39, 'L'));
  const FdHistRecord r = FdHistFromLog(p.Sessions[0]);
  EXPECT_EQ(r.StationName.size(), 31u);
  EXPECT_EQ(r.TimeStart, kDec22 + 10 * 3600);
}

}  // namespace
