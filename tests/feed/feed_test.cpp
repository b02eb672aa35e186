#include "feed/feed.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "feed/state.h"
#include "formats/binkd/binkd.h"
#include "formats/historycodec.h"
#include "tests/text_helpers.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Snapshot = std::map<std::string, std::string>;

constexpr uint32_t kDec22 = 1797897600;  // 2026-12-22 00:00:00 local
constexpr uint32_t kHour = 3600;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << bytes;
}

void AppendFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::app);
  f << bytes;
}

std::string FdBytes(uint32_t start, const std::string& name, uint32_t rx, uint32_t tx,
                    uint16_t node = 2) {
  FdHistRecord r;
  r.Zone = 2;
  r.Net = 5020;
  r.Node = node;
  r.Domain = "fidonet";
  r.TimeStart = start;
  r.TimeEnd = start + 12;
  r.StationName = name;
  r.StationLoc = "Somewhere";
  r.Received = rx;
  r.Sent = tx;
  std::string b(kFdHistRecordSize, '\0');
  EncodeFdHistRecord(r, reinterpret_cast<uint8_t*>(b.data()));
  return b;
}

std::string BinBytes(uint32_t start, uint16_t status, uint8_t filesRx, uint8_t filesTx) {
  BinLogRecord r;
  r.Zone = 2;
  r.Net = 5020;
  r.Node = 2;
  r.STime = start;
  r.FilesReceived = filesRx;
  r.FilesSent = filesTx;
  r.Status = status;
  std::string b(kBinLogRecordSize, '\0');
  EncodeBinLogRecord(r, reinterpret_cast<uint8_t*>(b.data()));
  return b;
}

// The calls of a history file that wendfeed began: after its empty first record.
std::vector<HistoryRecord> History(const std::string& path) {
  const std::string b = ReadFile(path);
  std::vector<HistoryRecord> out;
  EXPECT_GE(b.size(), kHistoryRecordSize);
  EXPECT_EQ(b.substr(0, kHistoryRecordSize), std::string(kHistoryRecordSize, '\0'));
  for (size_t at = kHistoryRecordSize; at + kHistoryRecordSize <= b.size();
       at += kHistoryRecordSize)
    out.push_back(DecodeHistoryRecord(reinterpret_cast<const uint8_t*>(b.data() + at)));
  return out;
}

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/wendfeed-test-XXXXXX";
    root_ = mkdtemp(tmpl);
    im_ = root_ + "/im";
    binkd_ = root_ + "/binkd";
    mkdir(im_.c_str(), 0755);
    mkdir(binkd_.c_str(), 0755);
    options_.ImDir = im_;
    options_.Sources[kFdInHist] = binkd_ + "/in.his";
    options_.Sources[kFdOutHist] = binkd_ + "/out.his";
    options_.Sources[kBinLog] = binkd_ + "/binkd.sts";
    options_.Now = kDec22 + 12 * kHour;
    options_.LockWaitSeconds = 0;
  }
  void TearDown() override { std::system(("rm -rf " + root_).c_str()); }

  std::string Im(const std::string& name) const { return im_ + "/" + name; }
  std::string Src(const std::string& name) const { return binkd_ + "/" + name; }

  // Every file in InterMail's directory with its bytes.
  Snapshot Files() const {
    Snapshot s;
    if (DIR* d = opendir(im_.c_str())) {
      while (const dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") s[n] = ReadFile(Im(n));
      }
      closedir(d);
    }
    return s;
  }

  FeedOutcome Run() { return RunFeed(options_); }

  void FirstSessions() {
    WriteFile(Src("in.his"), FdBytes(kDec22 + kHour, "Alpha Node BBS", 6, 0, 1) +
                                 FdBytes(kDec22 + 2 * kHour, "Alpha Node BBS", 0, 0, 1));
    WriteFile(Src("out.his"), FdBytes(kDec22 + 3 * kHour, "Gamma", 100, 2000, 3));
    WriteFile(Src("binkd.sts"), BinBytes(kDec22 + kHour, kBinLogInbound, 1, 0) +
                                    BinBytes(kDec22 + 2 * kHour, kBinLogFailed, 0, 0) +
                                    BinBytes(kDec22 + 3 * kHour, kBinLogOutbound, 0, 2));
  }
  void MoreSessions() {
    AppendFile(Src("in.his"), FdBytes(kDec22 + 4 * kHour, "Delta", 50, 60, 4));
    AppendFile(Src("out.his"), FdBytes(kDec22 + 5 * kHour, "Gamma", 7, 8, 3));
    AppendFile(Src("binkd.sts"), BinBytes(kDec22 + 4 * kHour, kBinLogInbound, 2, 1) +
                                     BinBytes(kDec22 + 5 * kHour, kBinLogOutbound, 0, 1) +
                                     BinBytes(kDec22 + 5 * kHour + 9, kBinLogFailed, 0, 0));
  }

  std::string root_, im_, binkd_;
  FeedOptions options_;
};

TEST_F(FeedTest, ANewNodeGetsTheThreeFilesWithItsSessions) {
  FirstSessions();
  const FeedOutcome o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_TRUE(o.Wrote);
  EXPECT_EQ(o.Notes, "");
  const auto in = History(Im("INBOUND.HIS"));
  const auto out = History(Im("OUTBOUND.HIS"));
  ASSERT_EQ(in.size(), 2u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(S(in[0].RemoteName), "Alpha Node BBS");
  EXPECT_EQ(in[0].Hour, 1);
  EXPECT_EQ(in[0].BytesReceived, 6);
  EXPECT_EQ(S(out[0].RemoteName), "Gamma");
  EXPECT_EQ(out[0].BytesSent, 2000);
  const std::string lc = ReadFile(Im("LASTCALL.IM"));
  ASSERT_EQ(lc.size(), 224u);
  const LastCallRecord r = DecodeLastCallRecord(reinterpret_cast<const uint8_t*>(lc.data()));
  EXPECT_EQ(r.Today.InboundCalls, 2);
  EXPECT_EQ(r.Today.OutboundCalls, 1);
  EXPECT_EQ(r.Today.CompletedSessions, 2);
  EXPECT_EQ(r.Today.FailedSessions, 1);
  EXPECT_EQ(r.Today.FilesReceived, 1);
  EXPECT_EQ(r.Today.FilesSent, 2);
  EXPECT_EQ(r.Today.BytesReceived, 106);
  EXPECT_EQ(r.LastInbound.Time, static_cast<int32_t>(kDec22 + 2 * kHour));
  EXPECT_EQ(S(r.LastOutbound.Name), "Gamma");
  EXPECT_FALSE(Files().count("wendfeed.journal")) << "the journal goes once the run is done";
}

TEST_F(FeedTest, ASecondRunAddsAndWritesNothingAndALaterOneOnlyTheNewSessions) {
  FirstSessions();
  ASSERT_TRUE(Run().Ok);
  const Snapshot once = Files();
  struct stat before {};
  stat(Im("LASTCALL.IM").c_str(), &before);
  const FeedOutcome again = Run();
  ASSERT_TRUE(again.Ok) << again.Error;
  EXPECT_FALSE(again.Wrote);
  EXPECT_EQ(Files(), once);
  struct stat after {};
  stat(Im("LASTCALL.IM").c_str(), &after);
  EXPECT_EQ(before.st_ino, after.st_ino) << "LASTCALL.IM was not even rewritten";

  MoreSessions();
  const FeedOutcome more = Run();
  ASSERT_TRUE(more.Ok) << more.Error;
  EXPECT_EQ(more.InboundAdded, 1u);
  EXPECT_EQ(more.OutboundAdded, 1u);
  const auto in = History(Im("INBOUND.HIS"));
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(S(in[2].RemoteName), "Delta");
  EXPECT_EQ(once.at("INBOUND.HIS"), ReadFile(Im("INBOUND.HIS")).substr(0, 3 * 102));
  const std::string lc = ReadFile(Im("LASTCALL.IM"));
  const LastCallRecord r = DecodeLastCallRecord(reinterpret_cast<const uint8_t*>(lc.data()));
  EXPECT_EQ(r.Today.InboundCalls, 3);
  EXPECT_EQ(r.Today.OutboundCalls, 2);
  EXPECT_EQ(r.Today.FailedSessions, 2);
  EXPECT_EQ(r.Today.CompletedSessions, 4);
  EXPECT_EQ(r.Today.FilesReceived, 3);
  EXPECT_EQ(r.Today.FilesSent, 4);
}

TEST_F(FeedTest, APartRecordAtASourcesEndWaitsForTheNextRun) {
  const std::string a = FdBytes(kDec22 + kHour, "A", 1, 1);
  const std::string b = FdBytes(kDec22 + 2 * kHour, "B", 1, 1);
  WriteFile(Src("in.his"), a + b.substr(0, 50));
  ASSERT_TRUE(Run().Ok);
  EXPECT_EQ(History(Im("INBOUND.HIS")).size(), 1u);
  AppendFile(Src("in.his"), b.substr(50));
  ASSERT_TRUE(Run().Ok);
  const auto in = History(Im("INBOUND.HIS"));
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(S(in[1].RemoteName), "B");
}

TEST_F(FeedTest, ASourceCutShortOrReplacedIsReadFromItsBeginning) {
  WriteFile(Src("in.his"),
            FdBytes(kDec22 + kHour, "A", 1, 1) + FdBytes(kDec22 + 2 * kHour, "B", 1, 1));
  ASSERT_TRUE(Run().Ok);
  // Rotated: a new file with one session, shorter than the old one.
  WriteFile(Src("in.his"), FdBytes(kDec22 + 3 * kHour, "C", 1, 1));
  FeedOutcome o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_NE(o.Notes.find("read again from its beginning"), std::string::npos) << o.Notes;
  // Replaced by a file as long as the old one, but with other sessions.
  WriteFile(Src("in.his"), FdBytes(kDec22 + 4 * kHour, "D", 1, 1));
  o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  const auto in = History(Im("INBOUND.HIS"));
  ASSERT_EQ(in.size(), 4u);
  EXPECT_EQ(S(in[2].RemoteName), "C");
  EXPECT_EQ(S(in[3].RemoteName), "D");
}

TEST_F(FeedTest, ASourceThatBinkdHasNotMadeYetHasNoSessions) {
  WriteFile(Src("in.his"), FdBytes(kDec22 + kHour, "A", 1, 1));
  const FeedOutcome o = Run();  // neither out.his nor binkd.sts exists
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_EQ(History(Im("INBOUND.HIS")).size(), 1u);
  EXPECT_TRUE(History(Im("OUTBOUND.HIS")).empty());
}

TEST_F(FeedTest, BadInputGivesOneLineAndWritesNothing) {
  FirstSessions();
  struct Case {
    const char* what;
    FeedOptions options;
  };
  std::vector<Case> cases;
  cases.push_back({"missing InterMail directory", options_});
  cases.back().options.ImDir = root_ + "/nope";
  cases.push_back({"InterMail directory is a file", options_});
  cases.back().options.ImDir = Src("in.his");
  cases.push_back({"source in a missing directory", options_});
  cases.back().options.Sources[kFdOutHist] = root_ + "/gone/out.his";
  cases.push_back({"source is a directory", options_});
  cases.back().options.Sources[kBinLog] = binkd_;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FeedOutcome o = RunFeed(c.options);
    EXPECT_FALSE(o.Ok);
    EXPECT_FALSE(o.Error.empty());
    EXPECT_EQ(o.Error.find('\n'), std::string::npos) << o.Error;
    EXPECT_TRUE(Files().empty());
  }
}

TEST_F(FeedTest, ADamagedOrForeignFileStopsTheRunBeforeItWrites) {
  FirstSessions();
  for (const auto& [name, bytes] :
       std::map<std::string, std::string>{{"wendfeed.state", "something else\n"},
                                          {"LASTCALL.IM", std::string(100, 'x')},
                                          {"wendfeed.journal", "wendfeed-journal 1\ncut short"}}) {
    SCOPED_TRACE(name);
    std::system(("rm -f " + im_ + "/*").c_str());
    WriteFile(Im(name), bytes);
    const Snapshot before = Files();
    const FeedOutcome o = Run();
    EXPECT_FALSE(o.Ok);
    EXPECT_NE(o.Error.find(name), std::string::npos) << o.Error;
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(FeedTest, UpdatesInterMailsFilesUnderTheNamesTheyHave) {
  FirstSessions();
  WriteFile(Im("lastcall.im"), std::string(224, '\0') + "tail");
  WriteFile(Im("Inbound.His"), "");
  ASSERT_TRUE(Run().Ok);
  const Snapshot s = Files();
  EXPECT_FALSE(s.count("LASTCALL.IM"));
  EXPECT_FALSE(s.count("INBOUND.HIS"));
  EXPECT_EQ(s.at("Inbound.His").size(), 3u * 102) << "an empty file begins as a new one";
  EXPECT_EQ(s.at("lastcall.im").substr(224), "tail") << "what follows the record is kept";
  EXPECT_TRUE(s.count("OUTBOUND.HIS"));
}

TEST_F(FeedTest, ASecondRunWaitsForTheLockAndThenGivesUp) {
  FirstSessions();
  const int fd = open(im_.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_EQ(flock(fd, LOCK_EX), 0);
  const FeedOutcome o = Run();
  close(fd);
  EXPECT_FALSE(o.Ok);
  EXPECT_NE(o.Error.find("another wendfeed run"), std::string::npos) << o.Error;
  EXPECT_TRUE(Files().empty());
  EXPECT_TRUE(Run().Ok) << "free again";
}

// The process ends at each write step in turn; the next run must leave the
// same files as a run that was never interrupted.
TEST_F(FeedTest, ARunKilledAtAnyWriteStepIsMadeGoodByTheNextRun) {
  FirstSessions();
  ASSERT_TRUE(Run().Ok);
  const Snapshot base = Files();
  MoreSessions();
  ASSERT_TRUE(Run().Ok);
  const Snapshot expected = Files();
  ASSERT_NE(expected, base);

  int steps = 0;
  for (int step = 1;; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::system(("rm -f " + im_ + "/*").c_str());
    for (const auto& [name, bytes] : base) WriteFile(Im(name), bytes);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      FeedOptions o = options_;
      o.CrashAtStep = step;
      _exit(RunFeed(o).Ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 0) break;  // past the last step: the run went through
    ASSERT_EQ(WEXITSTATUS(status), kFeedCrashExit);
    ++steps;
    // What the door may read meanwhile: whole records of the old or new files.
    const Snapshot crashed = Files();
    for (const char* name : {"INBOUND.HIS", "OUTBOUND.HIS"})
      EXPECT_GE(crashed.at(name).size(), base.at(name).size());
    EXPECT_EQ(crashed.at("LASTCALL.IM").size(), 224u);
    const FeedOutcome again = Run();
    ASSERT_TRUE(again.Ok) << again.Error;
    EXPECT_EQ(Files(), expected) << "with no temporary file left behind";
    ASSERT_LT(step, 50);
  }
  // LASTCALL.IM's and the state's temporary files, the journal (write,
  // rename), both history files, the renames of LASTCALL.IM and the state,
  // and the journal's removal.
  EXPECT_EQ(steps, 9);
}

// A full disk at each write step in turn: up to LASTCALL.IM's rename the
// run is undone, with no temporary file left; later (the state's rename,
// the journal's removal: no room needed) the journal stays and the next run
// finishes it. Each failure says which.
TEST_F(FeedTest, ARunThatFailsAtAnyWriteStepLeavesTheFilesAsTheyWereOrSaysSo) {
  FirstSessions();
  ASSERT_TRUE(Run().Ok);
  const Snapshot base = Files();
  MoreSessions();
  ASSERT_TRUE(Run().Ok);
  const Snapshot expected = Files();

  for (int step = 1; step <= 9; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::system(("rm -f " + im_ + "/*").c_str());
    for (const auto& [name, bytes] : base) WriteFile(Im(name), bytes);
    FeedOptions o = options_;
    o.FailAtStep = step;
    const FeedOutcome failed = RunFeed(o);
    ASSERT_FALSE(failed.Ok);
    EXPECT_EQ(failed.Error.find('\n'), std::string::npos) << failed.Error;
    const bool undone = step <= 7;
    if (undone) {
      EXPECT_NE(failed.Error.find("InterMail's files are as they were"), std::string::npos)
          << failed.Error;
      EXPECT_EQ(Files(), base);
    } else {
      EXPECT_NE(failed.Error.find("the next run finishes"), std::string::npos) << failed.Error;
      EXPECT_TRUE(Files().count("wendfeed.journal"));
    }
    if (step == 1 || step == 5) {
      EXPECT_NE(failed.Error.find("No space left on device"), std::string::npos) << failed.Error;
    }
    const FeedOutcome again = Run();
    ASSERT_TRUE(again.Ok) << again.Error;
    EXPECT_EQ(Files(), expected);
  }
}

// The same for a rebuild, which writes the history files whole: up to the
// first history file's rename nothing has changed.
TEST_F(FeedTest, ARebuildThatFailsAtAnyStepLeavesTheFilesAsTheyWereOrSaysSo) {
  FirstSessions();
  ASSERT_TRUE(Run().Ok);
  MoreSessions();
  const Snapshot base = Files();
  options_.Start = FeedStart::Rebuild;
  ASSERT_TRUE(Run().Ok);
  const Snapshot expected = Files();
  ASSERT_NE(expected, base);
  int step = 1;
  for (;; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    std::system(("rm -f " + im_ + "/*").c_str());
    for (const auto& [name, bytes] : base) WriteFile(Im(name), bytes);
    FeedOptions o = options_;
    o.FailAtStep = step;
    const FeedOutcome failed = RunFeed(o);
    if (failed.Ok) break;  // past the last step
    if (step <= 7) {
      EXPECT_NE(failed.Error.find("as they were"), std::string::npos) << failed.Error;
      EXPECT_EQ(Files(), base);
    } else {
      EXPECT_NE(failed.Error.find("the next run finishes"), std::string::npos) << failed.Error;
    }
    const FeedOutcome again = Run();
    ASSERT_TRUE(again.Ok) << again.Error;
    EXPECT_EQ(Files(), expected);
    ASSERT_LT(step, 50);
  }
  // Four temporary files and the journal (write, rename), four renames and
  // the journal's removal.
  EXPECT_EQ(step, 12);
}

// Each step carried out and then failing, as the fsync of the directory
// after a rename can: a run that says the files are as they were has left
// them so, else the next run finishes it; for a run and for a rebuild.
TEST_F(FeedTest, AStepThatFailsAfterItWasCarriedOutIsNeverTakenAsUndone) {
  for (const bool rebuild : {false, true}) {
    SCOPED_TRACE(rebuild ? "rebuild" : "run");
    std::system(("rm -f " + im_ + "/*").c_str());
    options_.Start = FeedStart::Continue;
    FirstSessions();
    ASSERT_TRUE(Run().Ok);
    MoreSessions();
    const Snapshot base = Files();
    if (rebuild) options_.Start = FeedStart::Rebuild;
    ASSERT_TRUE(Run().Ok);
    const Snapshot expected = Files();
    int step = 1, undone = 0, left = 0;
    for (;; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      std::system(("rm -f " + im_ + "/*").c_str());
      for (const auto& [name, bytes] : base) WriteFile(Im(name), bytes);
      FeedOptions o = options_;
      o.FailAfterStep = step;
      const FeedOutcome failed = RunFeed(o);
      if (failed.Ok) break;  // past the last step
      if (failed.Error.find("as they were") != std::string::npos) {
        ++undone;
        EXPECT_EQ(Files(), base);
      } else {
        ++left;
        EXPECT_NE(failed.Error.find("the next run finishes"), std::string::npos) << failed.Error;
      }
      const FeedOutcome again = Run();
      ASSERT_TRUE(again.Ok) << again.Error;
      EXPECT_EQ(Files(), expected);
      ASSERT_LT(step, 50);
    }
    EXPECT_GT(undone, 0);
    EXPECT_GT(left, 0);
  }
}

// A journal that another user could have written (one of another user's
// in a shared directory, or one that others may write) is not carried out;
// the run's own one is, and it is written so that no one else may write it.
TEST_F(FeedTest, AJournalThatAnotherUserCouldHaveWrittenIsNotCarriedOut) {
  FirstSessions();
  ASSERT_TRUE(Run().Ok);
  MoreSessions();
  const Snapshot base = Files();
  const mode_t umaskWas = umask(002);  // a directory shared with a group
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    FeedOptions o = options_;
    o.CrashAtStep = 5;  // the journal in place, nothing of it carried out
    _exit(RunFeed(o).Ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  umask(umaskWas);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), kFeedCrashExit);
  const std::string journal = Im("wendfeed.journal");
  struct stat st {};
  ASSERT_EQ(stat(journal.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 022, 0u);
  // The dead run's temporary files go at the next run, refused or not.
  const auto own = [this] {
    Snapshot s = Files();
    for (auto it = s.begin(); it != s.end();)
      it = it->first.size() > 4 && it->first.substr(it->first.size() - 4) == ".tmp" ? s.erase(it)
                                                                                    : std::next(it);
    return s;
  };
  const Snapshot crashed = own();
  struct Case {
    const char* What;
    mode_t Mode;
    uid_t Owner;
  };
  std::vector<Case> cases = {{"the group may write it", 0664, geteuid()},
                             {"everyone may write it", 0606, geteuid()}};
  if (geteuid() == 0) cases.push_back({"another user's", 0644, 65534});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    ASSERT_EQ(chmod(journal.c_str(), c.Mode), 0);
    ASSERT_EQ(chown(journal.c_str(), c.Owner, static_cast<gid_t>(-1)), 0);
    const FeedOutcome r = Run();
    EXPECT_FALSE(r.Ok);
    EXPECT_NE(r.Error.find(journal + " belongs to another user or may be written by others"),
              std::string::npos)
        << r.Error;
    EXPECT_TRUE(own() == crashed) << "the files are as they were";
  }
  ASSERT_EQ(chmod(journal.c_str(), 0644), 0);
  ASSERT_EQ(chown(journal.c_str(), geteuid(), static_cast<gid_t>(-1)), 0);
  const FeedOutcome r = Run();
  ASSERT_TRUE(r.Ok) << r.Error;
  EXPECT_FALSE(Files().count("wendfeed.journal"));
  EXPECT_NE(Files(), base);
}

TEST_F(FeedTest, AFailedFirstRunLeavesNoFileBehind) {
  FirstSessions();
  for (int step = 1; step <= 7; ++step) {
    SCOPED_TRACE("step " + std::to_string(step));
    FeedOptions o = options_;
    o.FailAtStep = step;
    EXPECT_FALSE(RunFeed(o).Ok);
    EXPECT_TRUE(Files().empty()) << "the history files it made go too";
  }
}

// With the state gone or emptied and calls in the history files, reading
// the sources from their beginning would add every call again.
TEST_F(FeedTest, WithoutItsStateARunIsRefusedUnlessToldWhereToStart) {
  FirstSessions();
  ASSERT_TRUE(Run().Ok);
  const Snapshot once = Files();
  struct Case {
    const char* what;
    bool present;
    const char* text;
  };
  for (const Case& c : {Case{"deleted", false, ""}, Case{"emptied", true, ""},
                        Case{"only its first line", true, "wendfeed-state 1\n"},
                        Case{"no source's mark", true, "wendfeed-state 1\ncounters-day 1\n"}}) {
    SCOPED_TRACE(c.what);
    std::system(("rm -f " + im_ + "/*").c_str());
    for (const auto& [name, bytes] : once)
      if (name != "wendfeed.state") WriteFile(Im(name), bytes);
    if (c.present) WriteFile(Im("wendfeed.state"), c.text);
    const Snapshot before = Files();
    const FeedOutcome o = Run();
    EXPECT_FALSE(o.Ok);
    EXPECT_NE(o.Error.find("wendfeed.state"), std::string::npos) << o.Error;
    EXPECT_NE(o.Error.find("--from-now"), std::string::npos) << o.Error;
    EXPECT_NE(o.Error.find("--rebuild"), std::string::npos) << o.Error;
    EXPECT_EQ(Files(), before);
  }
}

TEST_F(FeedTest, FromNowAddsOnlyTheSessionsThatComeAfterIt) {
  FirstSessions();
  ASSERT_TRUE(Run().Ok);
  const std::string inbound = ReadFile(Im("INBOUND.HIS"));
  const std::string lastCall = ReadFile(Im("LASTCALL.IM"));
  std::remove(Im("wendfeed.state").c_str());
  options_.Start = FeedStart::FromNow;
  FeedOutcome o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_EQ(o.InboundAdded, 0u);
  EXPECT_NE(o.Notes.find("3 sessions"), std::string::npos) << o.Notes;
  EXPECT_EQ(ReadFile(Im("INBOUND.HIS")), inbound);
  EXPECT_EQ(ReadFile(Im("LASTCALL.IM")), lastCall);
  options_.Start = FeedStart::Continue;
  MoreSessions();
  o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_EQ(o.InboundAdded, 1u);
  const auto in = History(Im("INBOUND.HIS"));
  ASSERT_EQ(in.size(), 3u);
  EXPECT_EQ(S(in[2].RemoteName), "Delta");
}

TEST_F(FeedTest, ARebuildGivesTheFilesOfACleanRunAndKeepsTheHumanCallers) {
  FirstSessions();
  MoreSessions();
  ASSERT_TRUE(Run().Ok);
  const Snapshot clean = Files();
  // A history file with calls of another past, a state gone, human callers.
  WriteFile(Im("INBOUND.HIS"), std::string(5 * kHistoryRecordSize, 'x') + "part");
  std::remove(Im("wendfeed.state").c_str());
  std::string lc = clean.at("LASTCALL.IM");
  LastCallRecord r = DecodeLastCallRecord(reinterpret_cast<const uint8_t*>(lc.data()));
  r.Today.InboundCalls = 99;
  r.Today.HumanCallers = 4;
  EncodeLastCallRecord(r, reinterpret_cast<uint8_t*>(lc.data()));
  WriteFile(Im("LASTCALL.IM"), lc);
  chmod(Im("OUTBOUND.HIS").c_str(), 0640);
  options_.Start = FeedStart::Rebuild;
  const FeedOutcome o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_NE(o.Notes.find("rebuilt"), std::string::npos) << o.Notes;
  Snapshot rebuilt = Files();
  const LastCallRecord after =
      DecodeLastCallRecord(reinterpret_cast<const uint8_t*>(rebuilt.at("LASTCALL.IM").data()));
  EXPECT_EQ(after.Today.HumanCallers, 4);
  EXPECT_EQ(after.Today.InboundCalls, 3);
  r = DecodeLastCallRecord(reinterpret_cast<const uint8_t*>(clean.at("LASTCALL.IM").data()));
  r.Today.HumanCallers = 4;
  std::string expectedLastCall = clean.at("LASTCALL.IM");
  EncodeLastCallRecord(r, reinterpret_cast<uint8_t*>(expectedLastCall.data()));
  EXPECT_EQ(rebuilt.at("LASTCALL.IM"), expectedLastCall);
  rebuilt.erase("LASTCALL.IM");
  Snapshot cleanRest = clean;
  cleanRest.erase("LASTCALL.IM");
  EXPECT_EQ(rebuilt, cleanRest);
  struct stat st {};
  stat(Im("OUTBOUND.HIS").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0640u) << "a file written anew keeps its mode";
  options_.Start = FeedStart::Continue;
  EXPECT_FALSE(Run().Wrote) << "and the next run goes on from there";
}

// The day of the counters is the clock's (the run's Now), never a record's.
TEST_F(FeedTest, ACallFromTheFutureIsKeptButTheDayFollowsTheClock) {
  const auto today = [&] {
    const std::string lc = ReadFile(Im("LASTCALL.IM"));
    return DecodeLastCallRecord(reinterpret_cast<const uint8_t*>(lc.data()));
  };
  const auto stateDay = [&] {
    FeedState s;
    std::string error;
    EXPECT_TRUE(ParseState(ReadFile(Im("wendfeed.state")), s, error)) << error;
    return s.CountersDay;
  };
  const int64_t day22 = kDec22 / 86400;
  WriteFile(Src("in.his"),
            FdBytes(kDec22 + 9 * kHour, "A", 1, 1) + FdBytes(kDec22 + 10 * kHour, "B", 1, 1));
  options_.Now = kDec22 + 11 * kHour;
  ASSERT_TRUE(Run().Ok);
  EXPECT_EQ(today().Today.InboundCalls, 2);
  // binkd's clock months ahead for one call; then right again.
  AppendFile(Src("in.his"), FdBytes(kDec22 + 120 * 86400, "Future", 1, 1));
  options_.Now = kDec22 + 11 * kHour + 1800;
  FeedOutcome o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_NE(o.Notes.find("dated after today (the first 2027-04-21 00:00"), std::string::npos)
      << o.Notes;
  EXPECT_EQ(stateDay(), day22) << "the state holds no future day";
  AppendFile(Src("in.his"), FdBytes(kDec22 + 12 * kHour, "C", 1, 1) +
                                FdBytes(kDec22 + 13 * kHour, "D", 1, 1) +
                                FdBytes(kDec22 + 14 * kHour, "E", 1, 1));
  options_.Now = kDec22 + 14 * kHour + 300;
  ASSERT_TRUE(Run().Ok);
  EXPECT_EQ(today().Today.InboundCalls, 5);
  EXPECT_EQ(S(today().LastInbound.Name), "E");
  EXPECT_EQ(History(Im("INBOUND.HIS")).size(), 6u) << "the future call is in the history";
  // A run with the clock ten days ahead, then right again.
  options_.Now = kDec22 + 10 * 86400 + 15 * kHour;
  ASSERT_TRUE(Run().Ok);
  options_.Now = kDec22 + 16 * kHour;
  AppendFile(Src("in.his"), FdBytes(kDec22 + 15 * kHour, "F", 1, 1));
  o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_NE(o.Notes.find("the clock was ahead"), std::string::npos) << o.Notes;
  EXPECT_EQ(stateDay(), day22);
  EXPECT_EQ(today().Today.InboundCalls, 1) << "the ahead run's zeroes stay, the call counts";
  // A record starting at 0xFFFFFFFF, then the next day's call.
  AppendFile(Src("in.his"),
             FdBytes(0xFFFFFFFFu, "Never", 1, 1) + FdBytes(kDec22 + 86400 + 9 * kHour, "G", 1, 1));
  options_.Now = kDec22 + 86400 + 10 * kHour;
  ASSERT_TRUE(Run().Ok);
  EXPECT_EQ(stateDay(), day22 + 1);
  EXPECT_EQ(today().Today.InboundCalls, 1);
  EXPECT_EQ(today().Yesterday.InboundCalls, 1);
  EXPECT_EQ(S(today().LastInbound.Name), "G");
}

// Another user who may write in InterMail's directory plants links: at the
// temporary names of older versions and at the names wendfeed writes.
TEST_F(FeedTest, NoLinkInInterMailsDirectoryIsFollowed) {
  FirstSessions();
  const std::string victim = root_ + "/victim";
  WriteFile(victim, "precious");
  for (const char* name : {"wendfeed-lastcall.tmp", "wendfeed.state.tmp", "wendfeed.journal.tmp"})
    ASSERT_EQ(symlink(victim.c_str(), Im(name).c_str()), 0);
  const FeedOutcome o = Run();
  ASSERT_TRUE(o.Ok) << o.Error;
  EXPECT_EQ(ReadFile(victim), "precious");
  struct stat st {};
  ASSERT_EQ(lstat(Im("LASTCALL.IM").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  const Snapshot s = Files();
  EXPECT_EQ(s.size(), 4u) << "the planted links are gone, no temporary file is left";

  const Snapshot good = Files();
  for (const char* name :
       {"INBOUND.HIS", "OUTBOUND.HIS", "LASTCALL.IM", "wendfeed.state", "wendfeed.journal"}) {
    SCOPED_TRACE(name);
    std::system(("rm -f " + im_ + "/*").c_str());
    for (const auto& [n, bytes] : good) WriteFile(Im(n), bytes);
    std::remove(Im(name).c_str());
    ASSERT_EQ(symlink(victim.c_str(), Im(name).c_str()), 0);
    MoreSessions();
    const FeedOutcome refused = Run();
    EXPECT_FALSE(refused.Ok);
    EXPECT_NE(refused.Error.find(std::string(name) + " is a symbolic link"), std::string::npos)
        << refused.Error;
    EXPECT_EQ(ReadFile(victim), "precious");
    ASSERT_EQ(lstat(Im(name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// A FIFO (or device) is refused at once, at a source or at InterMail's
// names: none is opened to wait for a writer while the lock is held.
TEST_F(FeedTest, AFifoIsRefusedWithoutWaitingForIt) {
  FirstSessions();
  struct Case {
    const char* what;
    std::string fifo;
  };
  const std::vector<Case> cases = {{"fdinhist", Src("in.his")},
                                   {"binlog", Src("binkd.sts")},
                                   {"LASTCALL.IM", Im("LASTCALL.IM")},
                                   {"wendfeed.state", Im("wendfeed.state")},
                                   {"wendfeed.journal", Im("wendfeed.journal")},
                                   {"INBOUND.HIS", Im("INBOUND.HIS")}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::system(("rm -f " + im_ + "/*").c_str());
    FirstSessions();
    std::remove(c.fifo.c_str());
    ASSERT_EQ(mkfifo(c.fifo.c_str(), 0644), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      alarm(10);  // a run that waits on the FIFO ends here, and the test fails
      const FeedOutcome o = Run();
      const bool named = o.Error.find(c.what) != std::string::npos &&
                         o.Error.find("not a regular file") != std::string::npos;
      _exit(!o.Ok && named ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    std::remove(c.fifo.c_str());
  }
}

}  // namespace
