#include "feed/logset.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utime.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "feed/feed.h"
#include "formats/historycodec.h"
#include "tests/formats/binkdlog_lines.h"
#include "tests/text_helpers.h"

namespace {

using namespace binkdlogtest;
using Snapshot = std::map<std::string, std::string>;

std::string Text(const Lines& lines) {
  std::string s;
  for (const std::string& l : lines) s += l + "\n";
  return s;
}

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes, time_t mtime) {
  {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
  }
  const struct utimbuf t = {mtime, mtime};
  utime(path.c_str(), &t);
}

void WriteGzip(const std::string& path, const std::string& bytes, time_t mtime) {
  gzFile g = gzopen(path.c_str(), "wb");
  ASSERT_NE(g, nullptr);
  ASSERT_EQ(gzwrite(g, bytes.data(), static_cast<unsigned>(bytes.size())),
            static_cast<int>(bytes.size()));
  gzclose(g);
  const struct utimbuf t = {mtime, mtime};
  utime(path.c_str(), &t);
}

// A log's places beyond what zlib's offsets hold (32 bits under mingw-w64)
// are reached by reading: here with a small reach, from any place, in a
// plain log and a compressed one, and never past the log's end.
TEST(SeekLog, PlacesBeyondZlibsReachAreReachedByReading) {
  char tmpl[] = "/tmp/wendfeed-seek-test-XXXXXX";
  const std::string dir = mkdtemp(tmpl);
  std::string bytes;
  for (int i = 0; bytes.size() < 100000; ++i) bytes += std::to_string(i) + "\n";
  for (const bool compressed : {false, true}) {
    const std::string path = dir + (compressed ? "/log.gz" : "/log");
    if (compressed) {
      WriteGzip(path, bytes, 0);
    } else {
      std::ofstream(path, std::ios::binary) << bytes;
    }
    gzFile g = gzopen(path.c_str(), "rb");
    ASSERT_NE(g, nullptr);
    for (const uint64_t reach : {uint64_t{1000}, uint64_t{1} << 40}) {
      for (const uint64_t to : {uint64_t{0}, uint64_t{999}, uint64_t{1001}, uint64_t{70000},
                                uint64_t{5}, uint64_t{bytes.size()}}) {
        SCOPED_TRACE((compressed ? "compressed, to " : "plain, to ") + std::to_string(to) +
                     ", reach " + std::to_string(reach));
        ASSERT_TRUE(SeekLog(g, to, reach));
        char got[16] = {};
        const int n = gzread(g, got, sizeof got);
        EXPECT_EQ(std::string(got, n > 0 ? static_cast<size_t>(n) : 0),
                  bytes.substr(static_cast<size_t>(to), sizeof got));
      }
      EXPECT_FALSE(SeekLog(g, bytes.size() + 1, 10)) << "past the end";
    }
    gzclose(g);
  }
  std::system(("rm -rf " + dir).c_str());
}

class BinkdLogFeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wendfeed-log-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    im_ = root_ + "/im";
    mkdir(im_.c_str(), 0755);
    mkdir((root_ + "/log").c_str(), 0755);
    options_.ImDir = im_;
    options_.Now = kDec22 + 23 * 3600;
    options_.LockWaitSeconds = 0;
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

  std::string Log(const std::string& name) const { return root_ + "/log/" + name; }
  void Given(std::initializer_list<const char*> names) {
    options_.Logs.clear();
    for (const char* n : names) options_.Logs.push_back(Log(n));
  }

  Snapshot Files(const std::string& dir) const {
    Snapshot s;
    if (DIR* d = opendir(dir.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != ".." && n != "wendfeed.state") s[n] = ReadFile(dir + "/" + n);
      }
      closedir(d);
    }
    return s;
  }
  Snapshot Files() const { return Files(im_); }

  FeedOutcome Run() { return RunFeed(options_); }

  // From the files `base` and the state `baseState`, a run is ended at each
  // write step in turn and run again; each time the files and the state must
  // equal those of the clean run. Gives the number of steps there were.
  int KillAtEachStep(const Snapshot& base, const std::string& baseState, const Snapshot& expected,
                     const std::string& expectedState, int mostSteps) {
    int steps = 0;
    for (int step = 1; step < mostSteps; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::system(("rm -f " + im_ + "/*").c_str());
      for (const auto& [name, bytes] : base) WriteFile(im_ + "/" + name, bytes, kMtimeDec2026);
      WriteFile(im_ + "/wendfeed.state", baseState, kMtimeDec2026);
      const pid_t child = fork();
      EXPECT_GE(child, 0);
      if (child < 0) return steps;
      if (child == 0) {
        FeedOptions o = options_;
        o.CrashAtStep = step;
        _exit(RunFeed(o).Ok ? 0 : 1);
      }
      int status = 0;
      EXPECT_EQ(waitpid(child, &status, 0), child);
      EXPECT_TRUE(WIFEXITED(status));
      if (!WIFEXITED(status) || WEXITSTATUS(status) == 0) return steps;
      EXPECT_EQ(WEXITSTATUS(status), kFeedCrashExit);
      if (WEXITSTATUS(status) != kFeedCrashExit) return steps;
      ++steps;
      const FeedOutcome again = Run();
      EXPECT_TRUE(again.Ok) << again.Error;
      EXPECT_EQ(Files(), expected);
      EXPECT_EQ(ReadFile(im_ + "/wendfeed.state"), expectedState);
    }
    ADD_FAILURE() << "the run never ended by itself within " << mostSteps << " steps";
    return steps;
  }

  // The files of one clean run over all of the log at once, in a fresh directory.
  Snapshot OneRun(const Lines& all) {
    const std::string dir = root_ + "/once";
    mkdir(dir.c_str(), 0755);
    WriteFile(dir + "/all.log", Text(all), kMtimeDec2026);
    FeedOptions o = options_;
    o.ImDir = dir;
    o.Logs = {dir + "/all.log"};
    const FeedOutcome r = RunFeed(o);
    EXPECT_TRUE(r.Ok) << r.Error;
    unlink((dir + "/all.log").c_str());
    Snapshot s = Files(dir);
    std::system(("rm -rf " + dir).c_str());
    return s;
  }

  size_t Calls(const std::string& name) { return ReadFile(im_ + "/" + name).size() / 102 - 1; }

  std::string root_, im_;
  FeedOptions options_;
};

Lines Day(unsigned firstId, int hourFrom, int count) {
  Lines out;
  for (int i = 0; i < count; ++i) {
    char start[16], end[16];
    std::snprintf(start, sizeof start, "%02d:%02d:00", hourFrom + i / 6, (i % 6) * 10);
    std::snprintf(end, sizeof end, "%02d:%02d:30", hourFrom + i / 6, (i % 6) * 10);
    const Lines s = i % 2 ? OutSession(firstId + i, "22 Dec", start, end,
                                       "2:5020/" + std::to_string(10 + i) + "@fidonet", "Out",
                                       "1/0 (77/0 bytes)")
                          : InSession(firstId + i, "22 Dec", start, end,
                                      "2:5020/" + std::to_string(10 + i) + "@fidonet", "In", "Here",
                                      "0/1 (0/500 bytes)");
    out.insert(out.end(), s.begin(), s.end());
  }
  return out;
}

TEST_F(BinkdLogFeedTest, RotatedLogsPlainAndGzipInAnyOrderGiveWhatOneLogGives) {
  const Lines all = Day(1000, 8, 9);
  const Lines older(all.begin(), all.begin() + 25), middle(all.begin() + 25, all.begin() + 58),
      newest(all.begin() + 58, all.end());
  // The second session is cut by the end of binkd.2.gz and ends in binkd.1.
  WriteGzip(Log("binkd.2.gz"), Text(older), kMtimeDec2026 - 3000);
  WriteFile(Log("binkd.1"), Text(middle), kMtimeDec2026 - 2000);
  WriteFile(Log("binkd"), Text(newest), kMtimeDec2026);
  Given({"binkd", "binkd.2.gz", "binkd.1"});
  const FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 9u);
  EXPECT_EQ(Files(), OneRun(all));
  EXPECT_FALSE(Run().Wrote);
}

TEST_F(BinkdLogFeedTest, LaterRunsAcrossRotationsTakeEachSessionOnce) {
  const Lines all = Day(2000, 8, 12);
  const std::string text = Text(all);
  auto upTo = [&all](size_t lines) { return Text(Lines(all.begin(), all.begin() + lines)).size(); };
  // Run 1: the log ends inside the fourth session and with half a line.
  const size_t p1 = upTo(37), p2 = upTo(60), p3 = upTo(70);
  WriteFile(Log("binkd"), text.substr(0, p1 + 20), kMtimeDec2026 - 100);
  Given({"binkd", "binkd.1.gz"});
  FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 3u);
  // Run 2: binkd wrote more.
  WriteFile(Log("binkd"), text.substr(0, p2), kMtimeDec2026 - 50);
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 2u);
  // Run 3: binkd wrote more, then the log was rotated and compressed; the
  // new log holds the rest, the end of the seventh session first.
  WriteGzip(Log("binkd.1.gz"), text.substr(0, p3), kMtimeDec2026 - 10);
  WriteFile(Log("binkd"), text.substr(p3), kMtimeDec2026);
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 7u);
  EXPECT_EQ(Files(), OneRun(all));
  // Without the compressed predecessor later on: nothing new.
  const Snapshot before = Files();
  Given({"binkd"});
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 0u);
  EXPECT_EQ(Files(), before);
  EXPECT_FALSE(Run().Wrote);
}

TEST_F(BinkdLogFeedTest, SkippedLinesAreCountedForTheSysop) {
  WriteFile(Log("binkd"), "junk\n" + std::string(10000, 'y') + "\n" + Text(Day(3000, 9, 1)),
            kMtimeDec2026);
  Given({"binkd"});
  const FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded, 1u);
  EXPECT_NE(r.Notes.find("2 line(s) that are not binkd's skipped"), std::string::npos) << r.Notes;
}

// A damaged compressed log stops nothing: the other logs and what comes
// before the damage are read, the run names the file and fails, and once
// the file is whole again the next run adds the rest.
TEST_F(BinkdLogFeedTest, ADamagedGzipLogIsReadUpToTheDamageAndNamed) {
  const Lines older = Cat({Day(3100, 0, 60), Day(3200, 10, 60)}), newest = Day(3400, 21, 3);
  WriteGzip(Log("whole.gz"), Text(older), kMtimeDec2026 - 10);
  const std::string whole = ReadFile(Log("whole.gz"));
  unlink(Log("whole.gz").c_str());
  struct Case {
    const char* What;
    std::string Bytes;
    bool SomeRead;  // sessions before the damage
  };
  std::string corrupt = whole;
  for (size_t i = corrupt.size() * 3 / 4; i < corrupt.size() * 3 / 4 + 16; ++i) corrupt[i] ^= 0x55;
  const Case cases[] = {
      {"not gzip inside", "\x1f\x8b\x08\x00garbage", false},
      {"cut short", whole.substr(0, whole.size() * 3 / 4), true},
      {"damaged inside", corrupt, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    std::system(("rm -f " + im_ + "/* " + root_ + "/log/*").c_str());
    WriteFile(Log("binkd.1.gz"), c.Bytes, kMtimeDec2026 - 10);
    WriteFile(Log("binkd"), Text(newest), kMtimeDec2026);
    Given({"binkd", "binkd.1.gz"});
    FeedOutcome r = Run();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find("binkd's log " + Log("binkd.1.gz")), std::string::npos) << r.Error;
    EXPECT_EQ(r.Error.find(Log("binkd") + ":"), std::string::npos) << r.Error;
    const size_t first = r.InboundAdded + r.OutboundAdded;
    EXPECT_GE(first, 3u);
    EXPECT_EQ(first > 3u, c.SomeRead) << first << " " << r.Error << r.Notes;
    EXPECT_LT(first, 123u);
    // Again, still damaged: nothing twice, the same complaint.
    r = Run();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(Log("binkd.1.gz")), std::string::npos) << r.Error;
    EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 0u);
    // Whole again: the rest.
    WriteFile(Log("binkd.1.gz"), whole, kMtimeDec2026 - 10);
    r = Run();
    EXPECT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(first + r.InboundAdded + r.OutboundAdded, 123u);
    EXPECT_EQ(Calls("INBOUND.HIS") + Calls("OUTBOUND.HIS"), 123u);
  }
}

TEST_F(BinkdLogFeedTest, AFifoOrAFolderIsRefusedWithoutWaiting) {
  ASSERT_EQ(mkfifo(Log("binkd").c_str(), 0600), 0);
  mkdir(Log("binkd.1").c_str(), 0755);
  for (const char* name : {"binkd", "binkd.1"}) {
    SCOPED_TRACE(name);
    Given({name});
    const FeedOutcome r = Run();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(Log(name) + ": not a regular file"), std::string::npos) << r.Error;
  }
  EXPECT_TRUE(Files().empty());
}

// Beside the FrontDoor-style history, the log gives only the sessions from
// before its first one.
TEST_F(BinkdLogFeedTest, ASessionInTheLogAndInTheFrontDoorStyleHistoryCountsOnce) {
  const Lines all = Day(4000, 8, 6);
  WriteFile(Log("binkd"), Text(all), kMtimeDec2026);
  Given({"binkd"});
  const Snapshot logOnly = OneRun(all);
  // binkd's inbound history began with the third session (the second inbound one).
  FdHistRecord r;
  r.Zone = 2;
  r.Net = 5020;
  r.Node = 12;
  r.TimeStart = kDec22 + 8 * 3600 + 20 * 60;
  r.TimeEnd = r.TimeStart + 30;
  r.StationName = "In";
  r.StationLoc = "Here";
  r.Received = 500;
  std::string b(kFdHistRecordSize, '\0');
  EncodeFdHistRecord(r, reinterpret_cast<uint8_t*>(b.data()));
  r.Node = 14;
  r.TimeStart += 20 * 60;
  r.TimeEnd += 20 * 60;
  std::string c(kFdHistRecordSize, '\0');
  EncodeFdHistRecord(r, reinterpret_cast<uint8_t*>(c.data()));
  WriteFile(root_ + "/in.his", b + c, kMtimeDec2026);
  options_.Sources[kFdInHist] = root_ + "/in.his";
  const FeedOutcome out = Run();
  ASSERT_TRUE(out.Ok) << out.Error;
  EXPECT_EQ(out.InboundAdded, 3u);
  EXPECT_EQ(out.OutboundAdded, 3u);
  const Snapshot both = Files();
  EXPECT_EQ(both.at("INBOUND.HIS"), logOnly.at("INBOUND.HIS"));
  EXPECT_EQ(both.at("OUTBOUND.HIS"), logOnly.at("OUTBOUND.HIS"));
  // The calls and bytes agree; without the binary log the history's
  // sessions with bytes count as completed, as they do from that file alone.
  const LastCallRecord l =
      DecodeLastCallRecord(reinterpret_cast<const uint8_t*>(both.at("LASTCALL.IM").data()));
  EXPECT_EQ(l.Today.InboundCalls, 3);
  EXPECT_EQ(l.Today.OutboundCalls, 3);
  EXPECT_EQ(l.Today.BytesReceived, 1500);
  EXPECT_EQ(l.Today.CompletedSessions, 6);
  EXPECT_EQ(l.Today.FilesReceived, 1);  // the first one's, from the log
  EXPECT_FALSE(Run().Wrote);
}

TEST_F(BinkdLogFeedTest, FromNowPassesOverTheLogAndRebuildReadsAllOfItAgain) {
  const Lines all = Day(6000, 8, 8);
  const size_t half = 42;  // the first four sessions
  WriteFile(Log("binkd"), Text(Lines(all.begin(), all.begin() + half)), kMtimeDec2026 - 10);
  Given({"binkd"});
  options_.Start = FeedStart::FromNow;
  FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 0u);
  EXPECT_NE(r.Notes.find("4 sessions already in binkd's log are not added"), std::string::npos)
      << r.Notes;
  options_.Start = FeedStart::Continue;
  WriteFile(Log("binkd"), Text(all), kMtimeDec2026);
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 4u);
  options_.Start = FeedStart::Rebuild;
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 8u);
  EXPECT_EQ(Files(), OneRun(all));
}

// The process ends at each write step in turn; the next run must leave the
// same files as a run that was never interrupted.
TEST_F(BinkdLogFeedTest, ARunKilledAtAnyWriteStepIsMadeGoodByTheNextRun) {
  const Lines all = Day(5000, 8, 6);
  WriteFile(Log("binkd"), Text(Lines(all.begin(), all.begin() + 15)), kMtimeDec2026 - 10);
  Given({"binkd", "binkd.1"});
  ASSERT_TRUE(Run().Ok);
  const Snapshot base = Files(), baseState = {{"s", ReadFile(im_ + "/wendfeed.state")}};
  // Rotated, with a session cut by it: a run in two parts, one per log.
  WriteFile(Log("binkd.1"), Text(Lines(all.begin(), all.begin() + 37)), kMtimeDec2026 - 5);
  WriteFile(Log("binkd"), Text(Lines(all.begin() + 37, all.end())), kMtimeDec2026);
  ASSERT_TRUE(Run().Ok);
  const Snapshot expected = Files();
  EXPECT_EQ(expected, OneRun(all));
  const std::string expectedState = ReadFile(im_ + "/wendfeed.state");
  const int steps = KillAtEachStep(base, baseState.at("s"), expected, expectedState, 50);
  // Two commits of nine steps each (the journal, both history files,
  // LASTCALL.IM, the state and the journal's removal).
  EXPECT_EQ(steps, 18);
}

// A long log with a session open across every batch's end but the first
// (it begins after the second session) and a new year inside.
Lines LongLog() {
  Lines all;
  for (unsigned i = 0; i < 10; ++i) {
    const bool newYear = i >= 6;
    char start[16], end[16];
    std::snprintf(start, sizeof start, "%02u:%02u:00", 8 + i / 6, (i % 6) * 10);
    std::snprintf(end, sizeof end, "%02u:%02u:30", 8 + i / 6, (i % 6) * 10);
    const Lines s =
        InSession(900 + i, newYear ? "01 Jan" : "31 Dec", start, end,
                  "2:5020/" + std::to_string(900 + i) + "@fidonet", "N", "L", "0/1 (0/500 bytes)");
    all.insert(all.end(), s.begin(), s.end());
    if (i == 1) {
      all.push_back(L('+', "31 Dec 08:15:00", 990, "incoming session with 192.0.2.1"));
      all.push_back(L('+', "31 Dec 08:15:00", 990, "addr: 2:5020/990@fidonet"));
    }
  }
  all.push_back(
      L('+', "01 Jan 09:59:00", 990, "done (from 2:5020/990@fidonet, OK, S/R: 0/0 (0/0 bytes))"));
  return all;
}

TEST_F(BinkdLogFeedTest, ALongLogIsReadInBatchesThatHoldNoMoreThanABatch) {
  const Lines all = LongLog();
  for (const bool packed : {false, true}) {
    SCOPED_TRACE(packed ? "gzip" : "plain");
    const std::string path = Log(packed ? "binkd.1.gz" : "binkd");
    if (packed)
      WriteGzip(path, Text(all), kMtimeJan2027);
    else
      WriteFile(path, Text(all), kMtimeJan2027);
    std::string error;
    LogReadResult whole;
    ASSERT_TRUE(ReadBinkdLogs({path}, LogMarks{}, LogProgress{}, whole, error)) << error;
    ASSERT_EQ(whole.Sessions.size(), 11u);
    BinkdLogReader reader;
    ASSERT_TRUE(reader.Begin({path}, LogMarks{}, LogProgress{}, error, 3)) << error;
    std::vector<LogSession> got;
    size_t parts = 0;
    while (!reader.Done()) {
      LogReadResult part;
      ASSERT_TRUE(reader.ReadNext(part, error)) << error;
      ++parts;
      EXPECT_LE(part.Sessions.size(), 3u);
      if (!reader.Done()) {
        // Marked as read to the batch's end, not to the log's, and to
        // begin again at the session that is still open.
        ASSERT_EQ(part.Next.Files.size(), 1u);
        EXPECT_GT(part.Next.Files[0].Read, got.empty() ? 0 : got.back().DoneAt);
        EXPECT_EQ(part.Next.Files[0].Size, 0u);
        EXPECT_TRUE(part.Next.HaveResume);
        EXPECT_EQ(part.Next.ResumeAt, Text(Lines(all.begin(), all.begin() + 22)).size());
      } else {
        FeedState batched, once;
        batched.Logs = part.Next;
        once.Logs = whole.Next;
        EXPECT_EQ(FormatState(batched), FormatState(once));
      }
      got.insert(got.end(), part.Sessions.begin(), part.Sessions.end());
    }
    EXPECT_EQ(parts, 4u);
    ASSERT_EQ(got.size(), whole.Sessions.size());
    for (size_t i = 0; i < got.size(); ++i) {
      SCOPED_TRACE("session " + std::to_string(i));
      EXPECT_EQ(got[i].Node, whole.Sessions[i].Node);
      EXPECT_EQ(got[i].Start, whole.Sessions[i].Start);
      EXPECT_EQ(got[i].End, whole.Sessions[i].End);
      EXPECT_EQ(got[i].DoneAt, whole.Sessions[i].DoneAt);
    }
    // The years: the first six on the last day of 2026, the rest in 2027.
    EXPECT_EQ(whole.Sessions[0].Start, kDec31 + 8 * 3600);
    EXPECT_EQ(whole.Sessions[6].Start, kDec31 + 86400 + 9 * 3600);
    EXPECT_EQ(whole.Sessions[10].Start, kDec31 + 8 * 3600 + 15 * 60);
    EXPECT_EQ(whole.Sessions[10].End, kDec31 + 86400 + 9 * 3600 + 59 * 60);
    unlink(path.c_str());
  }
}

// The same kills inside one long log committed in batches: each batch is a
// commit, and a run that resumes after one goes on from the batch's end.
TEST_F(BinkdLogFeedTest, ARunKilledAtAnyWriteStepInsideALongLogIsMadeGoodByTheNextRun) {
  const Lines all = LongLog();
  options_.Now = kDec31 + 86400 + 12 * 3600;
  options_.LogBatchSessions = 2;
  WriteFile(Log("binkd"), Text(Lines(all.begin(), all.begin() + 11)), kMtimeJan2027 - 10);
  Given({"binkd"});
  FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  ASSERT_EQ(r.InboundAdded, 1u);
  const Snapshot base = Files(), baseState = {{"s", ReadFile(im_ + "/wendfeed.state")}};
  WriteFile(Log("binkd"), Text(all), kMtimeJan2027);
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded, 10u);
  const Snapshot expected = Files();
  const std::string expectedState = ReadFile(im_ + "/wendfeed.state");
  EXPECT_FALSE(Run().Wrote);
  const int steps = KillAtEachStep(base, baseState.at("s"), expected, expectedState, 100);
  // Ten new sessions in batches of two, the last ending on the log's last
  // line, and the log's end (its marks): six commits of nine steps.
  EXPECT_EQ(steps, 54);
}

// A full disk at each write step of a long log's run: what was committed
// before stays and the message says so; the next run gives the clean run's
// files.
TEST_F(BinkdLogFeedTest, ALongLogsRunThatFailsAtAnyWriteStepSaysWhatItLeft) {
  const Lines all = LongLog();
  options_.Now = kDec31 + 86400 + 12 * 3600;
  options_.LogBatchSessions = 2;
  WriteFile(Log("binkd"), Text(all), kMtimeJan2027);
  Given({"binkd"});
  ASSERT_TRUE(Run().Ok);
  const Snapshot expected = Files();
  for (int step = 1;; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::system(("rm -f " + im_ + "/*").c_str());
    FeedOptions o = options_;
    o.FailAtStep = step;
    const FeedOutcome failed = RunFeed(o);
    if (failed.Ok) break;
    if (step <= 7)
      EXPECT_TRUE(Files().empty()) << failed.Error;
    else if (step % 9 >= 1 && step % 9 <= 7)
      EXPECT_NE(failed.Error.find("hold the sessions of binkd's log read before this part"),
                std::string::npos)
          << failed.Error;
    else
      EXPECT_NE(failed.Error.find("the next run finishes"), std::string::npos) << failed.Error;
    const FeedOutcome again = Run();
    ASSERT_TRUE(again.Ok) << again.Error;
    EXPECT_EQ(Files(), expected);
    ASSERT_LT(step, 100);
  }
}

// A log left out of a run, or not there when the shell listed the logs
// (logrotate was renaming it), keeps its mark: given again under any name,
// it is not new. A name that is not there is said.
TEST_F(BinkdLogFeedTest, ALogMissingFromARunIsNotAddedAgainByTheNext) {
  const Lines all = Day(7000, 6, 15);
  const Lines a(all.begin(), all.begin() + 55), b(all.begin() + 55, all.begin() + 110),
      c(all.begin() + 110, all.end());
  WriteFile(Log("binkd.1"), Text(a), kMtimeDec2026 - 100);
  WriteFile(Log("binkd"), Text(b), kMtimeDec2026 - 50);
  Given({"binkd", "binkd.1"});
  ASSERT_TRUE(Run().Ok);
  EXPECT_EQ(Calls("INBOUND.HIS") + Calls("OUTBOUND.HIS"), 10u);
  // The older log left out, then given again.
  Given({"binkd"});
  ASSERT_TRUE(Run().Ok);
  Given({"binkd", "binkd.1"});
  FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 0u);
  // logrotate: binkd.1 to binkd.2.gz, binkd to binkd.1, a new binkd; the
  // shell listed the names while binkd.2.gz was not there yet.
  WriteGzip(Log("binkd.2.gz"), Text(a), kMtimeDec2026 - 100);
  WriteFile(Log("binkd.1"), Text(b), kMtimeDec2026 - 50);
  WriteFile(Log("binkd"), Text(c), kMtimeDec2026);
  Given({"binkd", "binkd.1", "binkd.2"});
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 5u);
  EXPECT_NE(r.Notes.find("binkd's log " + Log("binkd.2") + " is not there"), std::string::npos)
      << r.Notes;
  Given({"binkd", "binkd.1", "binkd.2.gz"});
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 0u);
  EXPECT_EQ(Files(), OneRun(all));
  EXPECT_FALSE(Run().Wrote);
}

// The log where a session of the last run is still open is not given (the
// shell listed the names while logrotate renamed it): its end in the new
// log must not be passed over. Runs without it read nothing (two runs in a
// row may have lists made before the rotation); once it has been missing
// for the runs' patience, the open session is given up and the rest read.
TEST_F(BinkdLogFeedTest, ALogWithAnOpenSessionMissingFromARunIsWaitedForAWhile) {
  const Lines all = Day(7050, 6, 8);
  const size_t cut = 48;  // inside the fifth session
  WriteFile(Log("binkd"), Text(Lines(all.begin(), all.begin() + cut)), kMtimeDec2026 - 100);
  Given({"binkd"});
  FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 4u);
  ASSERT_EQ(rename(Log("binkd").c_str(), Log("binkd.1").c_str()), 0);
  WriteFile(Log("binkd"), Text(Lines(all.begin() + cut, all.end())), kMtimeDec2026);
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 0u);
  EXPECT_NE(r.Notes.find("is not given: nothing is read this run"), std::string::npos) << r.Notes;
  Given({"binkd", "binkd.1"});
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 4u);
  EXPECT_EQ(Files(), OneRun(all));
  // Left out run after run: waited for, then the open session is given up
  // and the rest is read.
  std::system(("rm -f " + im_ + "/* " + root_ + "/log/*").c_str());
  WriteFile(Log("binkd"), Text(Lines(all.begin(), all.begin() + cut)), kMtimeDec2026 - 100);
  Given({"binkd"});
  ASSERT_TRUE(Run().Ok);
  ASSERT_EQ(rename(Log("binkd").c_str(), Log("binkd.1").c_str()), 0);
  WriteFile(Log("binkd"), Text(Lines(all.begin() + cut, all.end())), kMtimeDec2026);
  EXPECT_EQ(Run().InboundAdded, 0u);
  options_.Now += kMissingLogPatienceSeconds - 1;
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_NE(r.Notes.find("is not given: nothing is read this run"), std::string::npos) << r.Notes;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 0u);
  options_.Now += 1;
  r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_NE(r.Notes.find("is not given again: its open sessions are given up"), std::string::npos)
      << r.Notes;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 3u);
}

// The log read is the log identified, though logrotate renames it and
// binkd starts a new one between the two.
TEST_F(BinkdLogFeedTest, ARotationBetweenIdentifyingAndReadingLosesNothing) {
  const Lines all = Day(7100, 6, 12);
  const Lines a(all.begin(), all.begin() + 66), b(all.begin() + 66, all.end());
  WriteFile(Log("binkd"), Text(a), kMtimeDec2026 - 50);
  BinkdLogReader reader;
  std::string error;
  ASSERT_TRUE(reader.Begin({Log("binkd")}, LogMarks{}, LogProgress{}, error)) << error;
  ASSERT_EQ(rename(Log("binkd").c_str(), Log("binkd.1").c_str()), 0);
  WriteFile(Log("binkd"), Text(b), kMtimeDec2026);
  LogReadResult part;
  ASSERT_TRUE(reader.ReadNext(part, error)) << error;
  ASSERT_EQ(part.Sessions.size(), 6u);
  EXPECT_EQ(part.Sessions.front().Start, kDec22 + 6 * 3600);
  EXPECT_TRUE(reader.Done());
  // The whole run with the marks it gave: the rest, once.
  WriteFile(
      im_ + "/wendfeed.state",
      "wendfeed-state 1\n" +
          [&part] {
            FeedState st;
            st.Logs = part.Next;
            return FormatState(st).substr(17);
          }(),
      kMtimeDec2026);
  Given({"binkd", "binkd.1"});
  const FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 6u);
}

// The year comes from the time taken with the size: a line of 1 January
// written after the run took the log's time on 31 December is left for the
// next run, which reads it with a time of January.
TEST_F(BinkdLogFeedTest, ALineWrittenAfterTheTimeWasTakenIsLeftForTheNextRun) {
  constexpr time_t kMtimeDec31 = kMtimeDec2026 + 9 * 86400 - 6 * 3600;  // 2026-12-31 06:00 UTC
  const Lines december = InSession(7200, "31 Dec", "23:50:00", "23:55:00", "2:5020/72@fidonet",
                                   "Old", "Here", "0/0 (0/0 bytes)");
  const Lines january = InSession(7201, "01 Jan", "00:00:10", "00:00:40", "2:5020/73@fidonet",
                                  "New", "Here", "0/0 (0/0 bytes)");
  WriteFile(Log("binkd"), Text(december), kMtimeDec31);
  BinkdLogReader reader;
  std::string error;
  ASSERT_TRUE(reader.Begin({Log("binkd")}, LogMarks{}, LogProgress{}, error)) << error;
  {
    std::ofstream f(Log("binkd"), std::ios::binary | std::ios::app);
    f << Text(january);
  }
  LogReadResult part;
  ASSERT_TRUE(reader.ReadNext(part, error)) << error;
  ASSERT_EQ(part.Sessions.size(), 1u);
  EXPECT_EQ(part.Sessions[0].Start, kDec31 + 23 * 3600 + 50 * 60);
  const struct utimbuf t = {kMtimeDec31 + 86400, kMtimeDec31 + 86400};
  utime(Log("binkd").c_str(), &t);
  BinkdLogReader later;
  ASSERT_TRUE(later.Begin({Log("binkd")}, part.Next, LogProgress{}, error)) << error;
  ASSERT_TRUE(later.ReadNext(part, error)) << error;
  ASSERT_EQ(part.Sessions.size(), 1u);
  EXPECT_EQ(part.Sessions[0].Start, kDec31 + 86400 + 10);
}

// A log first seen nearly empty ("\n") is not taken for the next log that
// begins the same: its identity grows with it; and where two logs still
// fit one short identity, it is the older one's.
TEST_F(BinkdLogFeedTest, ALogFirstSeenNearlyEmptyIsToldFromItsSuccessor) {
  for (const bool runBetween : {true, false}) {
    SCOPED_TRACE(runBetween ? "a run before the rotation" : "the rotation first");
    std::system(("rm -f " + im_ + "/* " + root_ + "/log/*").c_str());
    const Lines all = Day(7300 + (runBetween ? 0 : 100), 6, 12);
    const Lines a(all.begin(), all.begin() + 44), b(all.begin() + 44, all.end());
    WriteFile(Log("binkd"), "\n", kMtimeDec2026 - 100);
    Given({"binkd", "binkd.1"});
    ASSERT_TRUE(Run().Ok);
    WriteFile(Log("binkd"), "\n" + Text(a), kMtimeDec2026 - 50);
    if (runBetween) {
      const FeedOutcome r = Run();
      ASSERT_TRUE(r.Ok) << r.Error;
      EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 4u);
    }
    ASSERT_EQ(rename(Log("binkd").c_str(), Log("binkd.1").c_str()), 0);
    WriteFile(Log("binkd"), "\n" + Text(b), kMtimeDec2026);
    FeedOutcome r = Run();
    ASSERT_TRUE(r.Ok) << r.Error;
    EXPECT_EQ(r.InboundAdded + r.OutboundAdded, runBetween ? 8u : 12u);
    for (int again = 0; again < 2; ++again) {
      r = Run();
      ASSERT_TRUE(r.Ok) << r.Error;
      EXPECT_EQ(r.InboundAdded + r.OutboundAdded, 0u);
    }
    EXPECT_EQ(Calls("INBOUND.HIS") + Calls("OUTBOUND.HIS"), 12u);
  }
}

}  // namespace
