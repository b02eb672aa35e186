// DOS on Linux: paths, error numbers, files, the line reader, directory
// search, command line and host options, clock, version and country, and the
// ways out of the program.
#include "platform/pc/dosfiles/dosfiles.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/callerline.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/pc/program/program.h"
#include "platform/posix/posix.h"
#include "tests/support/testmachine.h"
#include "tests/text_helpers.h"

namespace {

// A fresh machine with drive C: on a temporary directory holding:
//   IM/LastCall.im  IM/INBOUND.HIS  IM/outbound.his  BBS/dorinfo1.def  Sub/Deep/
class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testmachine::Reset();
    char tmpl[] = "/tmp/dos_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    root_ = tmpl;
    MakeDir("IM");
    MakeDir("BBS");
    MakeDir("Sub");
    MakeDir("Sub/Deep");
    WriteFile("IM/LastCall.im", "lastcall");
    WriteFile("IM/INBOUND.HIS", "inbound");
    WriteFile("IM/outbound.his", "outbound");
    WriteFile("BBS/dorinfo1.def", "dorinfo");
    testmachine::MapDrive('C', root_);
  }
  void TearDown() override {
    testmachine::Reset();
    std::string cmd = "rm -rf '" + root_ + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
  }

  void MakeDir(const std::string& rel) { ASSERT_EQ(mkdir((root_ + "/" + rel).c_str(), 0777), 0); }
  void WriteFile(const std::string& rel, const std::string& content) {
    std::ofstream(root_ + "/" + rel, std::ios::binary) << content;
  }
  std::string ReadHostFile(const std::string& rel) {
    std::ifstream in(root_ + "/" + rel, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Opens a DOS path for reading; the error, and what the file holds.
  uint16_t OpenAndRead(const std::string& path, std::string& content) {
    DosFile f;
    content.clear();
    uint16_t r = DosOpen(T(path), DosOpenMode::Read, f);
    if (r != kDosOk) return r;
    char buf[256];
    uint16_t got = 0;
    EXPECT_EQ(DosRead(f, buf, sizeof buf, got), kDosOk);
    content.assign(buf, got);
    EXPECT_EQ(DosClose(f), kDosOk);
    return r;
  }

  std::string root_;
};

// --- paths --------------------------------------------------------------------------------------
TEST_F(DosTest, PathsMapDrivesSeparatorsAndLetterCase) {
  struct Case {
    std::string path;  // "@" stands for the host directory of drive C:
    uint16_t error;
    std::string content;
  };
  const Case cases[] = {
      {"C:\\IM\\LASTCALL.IM", kDosOk, "lastcall"},
      {"C:\\IM\\\\LASTCALL.IM", kDosOk, "lastcall"},  // IntermailPath "C:\IM\" + "\LASTCALL.IM"
      {"c:\\im\\lastcall.im", kDosOk, "lastcall"},
      {"C:/IM/LastCall.IM", kDosOk, "lastcall"},
      {"C:\\\\\\IM\\\\\\INBOUND.HIS", kDosOk, "inbound"},
      {"C:\\IM\\OUTBOUND.HIS", kDosOk, "outbound"},
      {"C:\\IM\\..\\BBS\\DORINFO1.DEF", kDosOk, "dorinfo"},
      {"C:\\..\\IM\\.\\INBOUND.HIS", kDosOk, "inbound"},  // DOS stays at the root
      {"C:\\IM\\MISSING.HIS", kDosFileNotFound, ""},
      {"C:\\NOPE\\LASTCALL.IM", kDosPathNotFound, ""},
      {"C:\\NOPE\\DEEPER\\X", kDosPathNotFound, ""},
      {"C:\\IM\\LASTCALL.IM\\X", kDosPathNotFound, ""},  // a file is no directory
      {"Q:\\X", kDosPathNotFound, ""},                   // no such drive
      {"Q:X", kDosPathNotFound, ""},
      {"@/IM/LastCall.im", kDosOk, "lastcall"},   // a host path: no drive
      {"@/IM\\LASTCALL.IM", kDosOk, "lastcall"},  // IntermailPath "/srv/im" + "\LASTCALL.IM"
      {"@\\im\\\\inbound.his", kDosOk, "inbound"},
      {"@/IM/MISSING.HIS", kDosFileNotFound, ""},
      {"@/NOPE/LastCall.im", kDosPathNotFound, ""},
      {"", kDosFileNotFound, ""},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    if (path[0] == '@') path = root_ + path.substr(1);
    std::string content;
    EXPECT_EQ(OpenAndRead(path, content), c.error) << path;
    EXPECT_EQ(content, c.content) << path;
  }
}

TEST_F(DosTest, ExactLetterCaseWinsOverOtherMatches) {
  WriteFile("BBS/Door.Cfg", "mixed");
  WriteFile("BBS/DOOR.CFG", "upper");
  std::string content;
  ASSERT_EQ(OpenAndRead("C:\\BBS\\Door.Cfg", content), kDosOk);
  EXPECT_EQ(content, "mixed");
  ASSERT_EQ(OpenAndRead("C:\\BBS\\DOOR.CFG", content), kDosOk);
  EXPECT_EQ(content, "upper");
  ASSERT_EQ(OpenAndRead("C:\\BBS\\door.cfg", content), kDosOk);
  EXPECT_THAT(content, ::testing::AnyOf("mixed", "upper"));
}

TEST_F(DosTest, RelativePathsStartAtTheCurrentDirectoryAndItsDrive) {
  char saved[4096];
  ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
  ASSERT_EQ(chdir((root_ + "/Sub").c_str()), 0);
  std::string content;
  uint16_t relative = OpenAndRead("..\\im\\inbound.his", content);
  std::string relativeContent = content;
  // A leading backslash is the root of the current drive: C:, which holds the
  // current directory.
  uint16_t rooted = OpenAndRead("\\IM\\LASTCALL.IM", content);
  ASSERT_EQ(chdir(saved), 0);
  EXPECT_EQ(relative, kDosOk);
  EXPECT_EQ(relativeContent, "inbound");
  EXPECT_EQ(rooted, kDosOk);
  EXPECT_EQ(content, "lastcall");
}

TEST_F(DosTest, CreateKeepsTheNameAsGivenAndReplacesAnExistingFile) {
  DosFile f;
  ASSERT_EQ(DosCreate(T("c:\\bbs\\New.Cfg"), f), kDosOk);
  ASSERT_EQ(DosWrite(f, "abc", 3), kDosOk);
  ASSERT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(f.Handle, -1);
  EXPECT_EQ(ReadHostFile("BBS/New.Cfg"), "abc");

  // The existing entry is found without regard to case and truncated.
  ASSERT_EQ(DosCreate(T("C:\\BBS\\NEW.CFG"), f), kDosOk);
  ASSERT_EQ(DosWrite(f, "x", 1), kDosOk);
  ASSERT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(ReadHostFile("BBS/New.Cfg"), "x");
  EXPECT_NE(access((root_ + "/BBS/NEW.CFG").c_str(), F_OK), 0);

  EXPECT_EQ(DosCreate(T("C:\\NOPE\\NEW.CFG"), f), kDosPathNotFound);
  EXPECT_EQ(DosCreate(T("R:\\NEW.CFG"), f), kDosPathNotFound);
  EXPECT_EQ(DosCreate(T("C:\\SUB"), f), kDosAccessDenied);  // a directory
  // No file is made of a name with wildcards.
  EXPECT_EQ(DosCreate(T("C:\\BBS\\*.CFG"), f), kDosPathNotFound);
  EXPECT_EQ(DosCreate(T("C:\\BBS\\WENDLE.CF?"), f), kDosPathNotFound);
  EXPECT_NE(access((root_ + "/BBS/*.CFG").c_str(), F_OK), 0);
}

// --- error numbers -------------------------------------------------------------------------------
TEST(DosErrors, ErrnoBecomesTheDosErrorNumber) {
  using host::FileOp;
  struct Case {
    int err;
    FileOp op;
    uint16_t dos;
  };
  const Case cases[] = {
      {ENOENT, FileOp::Open, 2},    {ENOTDIR, FileOp::Open, 3},   {EACCES, FileOp::Open, 5},
      {EPERM, FileOp::Write, 5},    {EISDIR, FileOp::Open, 5},    {EROFS, FileOp::Write, 5},
      {EMFILE, FileOp::Open, 4},    {ENFILE, FileOp::Open, 4},    {EBADF, FileOp::Read, 6},
      {ENOSPC, FileOp::Write, 101}, {EDQUOT, FileOp::Write, 101}, {ENOSPC, FileOp::Open, 5},
      {EIO, FileOp::Read, 30},      {EIO, FileOp::Write, 29},     {EIO, FileOp::Other, 30},
  };
  for (const Case& c : cases)
    EXPECT_EQ(host::DosErrorFromErrno(c.err, c.op), c.dos) << "errno " << c.err;
}

TEST_F(DosTest, AccessErrors) {
  DosFile f;
  EXPECT_EQ(DosOpen(T("C:\\IM"), DosOpenMode::Read, f), kDosAccessDenied);  // a directory

  // The door opens InterMail's files read-only: writing through such a handle
  // is refused and the file stays as it was.
  ASSERT_EQ(DosOpen(T("C:\\IM\\INBOUND.HIS"), DosOpenMode::Read, f), kDosOk);
  EXPECT_EQ(DosWrite(f, "zz", 2), kDosAccessDenied);
  EXPECT_EQ(DosTruncate(f), kDosAccessDenied);
  ASSERT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(ReadHostFile("IM/INBOUND.HIS"), "inbound");

  ASSERT_EQ(DosOpen(T("C:\\IM\\INBOUND.HIS"), DosOpenMode::Write, f), kDosOk);
  char buf[4];
  uint16_t got = 99;
  EXPECT_EQ(DosRead(f, buf, 4, got), kDosAccessDenied);
  EXPECT_EQ(got, 0);
  ASSERT_EQ(DosClose(f), kDosOk);

  // Closed and never-opened handles.
  uint16_t r = DosRead(f, buf, 4, got);
  EXPECT_EQ(r, kDosInvalidHandle);
  EXPECT_EQ(DosClose(f), kDosInvalidHandle);
  DosFile never;
  EXPECT_EQ(DosWrite(never, "a", 1), kDosInvalidHandle);
}

TEST_F(DosTest, WhatIsNoFileIsRefusedWithoutWaiting) {
  // A FIFO would hold the open until a writer came, /dev/zero would never
  // end: the programs read files only.
  ASSERT_EQ(mkfifo((root_ + "/IM/PIPE").c_str(), 0600), 0);
  ASSERT_EQ(symlink("/dev/zero", (root_ + "/BBS/ZERO").c_str()), 0);
  DosFile f;
  for (const char* path : {"C:\\IM\\PIPE", "C:\\BBS\\ZERO", "/dev/zero", "/dev/null"}) {
    for (DosOpenMode mode : {DosOpenMode::Read, DosOpenMode::Write, DosOpenMode::ReadWrite})
      EXPECT_EQ(DosOpen(T(path), mode, f), kDosAccessDenied) << path << " " << int(mode);
    EXPECT_FALSE(DoorInfoIsFile(T(path))) << path;
  }
  // A file is read as before (the descriptor waits again), and a name that
  // is not there is left to be reported as missing.
  std::string content;
  EXPECT_EQ(OpenAndRead("C:\\BBS\\DORINFO1.DEF", content), kDosOk);
  EXPECT_EQ(content, "dorinfo");
  EXPECT_TRUE(DoorInfoIsFile(T("C:\\BBS\\DORINFO1.DEF")));
  EXPECT_TRUE(DoorInfoIsFile(T("C:\\BBS\\DOOR32.SYS")));
  EXPECT_EQ(OpenAndRead("C:\\IM\\INBOUND.HIS", content), kDosOk);
  EXPECT_EQ(content, "inbound");
}

TEST_F(DosTest, ReadOnlyFileCannotBeOpenedForWriting) {
  DosFile f;
  if (geteuid() == 0) {
    // Root is not stopped by file modes; sysfs keeps its read-only files so
    // even for root.
    const char* sysfs = "/sys/kernel/uevent_seqnum";
    if (access(sysfs, R_OK) != 0) GTEST_SKIP() << "no read-only file that stops root";
    EXPECT_EQ(DosOpen(T(sysfs), DosOpenMode::ReadWrite, f), kDosAccessDenied);
    return;
  }
  ASSERT_EQ(chmod((root_ + "/IM/INBOUND.HIS").c_str(), 0444), 0);
  EXPECT_EQ(DosOpen(T("C:\\IM\\INBOUND.HIS"), DosOpenMode::ReadWrite, f), kDosAccessDenied);
  EXPECT_EQ(DosCreate(T("C:\\IM\\INBOUND.HIS"), f), kDosAccessDenied);
}

// --- files ---------------------------------------------------------------------------------------
TEST_F(DosTest, RecordsReadWriteSeekSizeTruncate) {
  DosFile f;
  ASSERT_EQ(DosCreate(T("C:\\BBS\\REC.DAT"), f), kDosOk);
  ASSERT_EQ(DosWrite(f, "0123456789", 10), kDosOk);
  int32_t size = 0, pos = 0;
  ASSERT_EQ(DosFileSize(f, size), kDosOk);
  EXPECT_EQ(size, 10);
  ASSERT_EQ(DosFilePos(f, pos), kDosOk);
  EXPECT_EQ(pos, 10);

  ASSERT_EQ(DosSeek(f, 4), kDosOk);
  char buf[16];
  uint16_t got = 0;
  ASSERT_EQ(DosRead(f, buf, 3, got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "456");
  // A read past the end reports what arrived; the caller decides.
  ASSERT_EQ(DosRead(f, buf, 16, got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "789");
  ASSERT_EQ(DosRead(f, buf, 16, got), kDosOk);
  EXPECT_EQ(got, 0);

  ASSERT_EQ(DosSeek(f, 6), kDosOk);
  ASSERT_EQ(DosTruncate(f), kDosOk);
  ASSERT_EQ(DosCommit(f), kDosOk);
  ASSERT_EQ(DosFileSize(f, size), kDosOk);
  EXPECT_EQ(size, 6);
  ASSERT_EQ(DosClose(f), kDosOk);
  EXPECT_EQ(ReadHostFile("BBS/REC.DAT"), "012345");
}

TEST_F(DosTest, ReadLineEndings) {
  struct Case {
    std::string content;
    std::vector<std::string> lines;
  };
  const std::string longLine(300, 'x');
  const Case cases[] = {
      {"", {}},
      {"one\r\ntwo\r\n", {"one", "two"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\rtwo\r", {"one", "two"}},  // a lone CR ends a line too
      {"one\r\r\ntwo", {"one", "", "two"}},
      {"\r\n\r\nlast", {"", "", "last"}},
      {"no end", {"no end"}},
      {"one\r\ntwo\x1Athree\r\n", {"one", "two"}},  // Ctrl-Z ends the file
      {"one\r\n\x1A", {"one"}},
      {longLine + "\r\nnext\r\n", {std::string(255, 'x'), "next"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    std::string name = "LINES" + std::to_string(n++) + ".TXT";
    WriteFile("BBS/" + name, c.content);
    DosFile f;
    ASSERT_EQ(DosOpen(T("C:\\BBS\\" + name), DosOpenMode::Read, f), kDosOk);
    std::vector<std::string> lines;
    for (int guard = 0; guard < 20; ++guard) {
      Text line = "junk";
      bool atEnd = false;
      ASSERT_EQ(DosReadLine(f, line, atEnd), kDosOk);
      if (atEnd) {
        EXPECT_EQ(line.Length(), 0);
        break;
      }
      lines.push_back(S(line));
    }
    // Past the end it stays at the end.
    Text line;
    bool atEnd = false;
    ASSERT_EQ(DosReadLine(f, line, atEnd), kDosOk);
    EXPECT_TRUE(atEnd);
    ASSERT_EQ(DosClose(f), kDosOk);
    EXPECT_EQ(lines, c.lines) << ::testing::PrintToString(c.content);
  }
}

TEST_F(DosTest, ReadLineLeavesThePositionAfterTheLine) {
  WriteFile("BBS/MIX.TXT", "one\r\ntwo\r\nthree");
  DosFile f;
  ASSERT_EQ(DosOpen(T("C:\\BBS\\MIX.TXT"), DosOpenMode::Read, f), kDosOk);
  Text line;
  bool atEnd;
  ASSERT_EQ(DosReadLine(f, line, atEnd), kDosOk);
  int32_t pos = 0;
  ASSERT_EQ(DosFilePos(f, pos), kDosOk);
  EXPECT_EQ(pos, 5);
  char buf[3];
  uint16_t got;
  ASSERT_EQ(DosRead(f, buf, 3, got), kDosOk);
  EXPECT_EQ(std::string(buf, got), "two");
  ASSERT_EQ(DosSeek(f, 0), kDosOk);
  ASSERT_EQ(DosReadLine(f, line, atEnd), kDosOk);
  EXPECT_EQ(S(line), "one");
  ASSERT_EQ(DosClose(f), kDosOk);
}

// --- directory search ---------------------------------------------------------------------------
TEST_F(DosTest, FindFirstWildcardsAndDirectories) {
  struct Case {
    std::string pattern;
    uint16_t error;
  };
  const Case cases[] = {
      {"C:\\IM\\LASTCALL.IM", kDosOk},
      {"C:\\IM\\\\lastcall.im", kDosOk},
      {"C:\\IM\\*.HIS", kDosOk},
      {"C:\\IM\\*.his", kDosOk},
      {"C:\\IM\\IN*", kDosOk},
      {"C:\\IM\\L?STCALL.IM", kDosOk},
      {"C:\\IM\\LASTCALL.I?", kDosOk},
      {"C:\\IM\\*", kDosOk},
      {"C:\\IM\\*.*", kDosOk},
      {"C:\\S*.*", kDosOk},  // the directory Sub, a name without a dot
      {"C:\\SUB\\*.*", kDosOk},
      {"C:\\SUB\\DEEP\\*.*", kDosNoMoreFiles},  // empty: "." and ".." do not count
      {"C:\\IM\\LASTCALL.?", kDosNoMoreFiles},  // the whole name must match
      {"C:\\IM\\*.TXT", kDosNoMoreFiles},
      {"C:\\IM", kDosOk},  // a directory's name exists
      {"c:\\sub\\deep", kDosOk},
      {"C:\\IM\\MISSING.HIS", kDosFileNotFound},
      {"C:\\NOPE\\*.*", kDosPathNotFound},
      {"C:\\NOPE\\X", kDosPathNotFound},
      {"Q:\\*.*", kDosPathNotFound},
      {"Q:\\X", kDosPathNotFound},
      {"", kDosPathNotFound},
  };
  for (const Case& c : cases) EXPECT_EQ(DosFindFirst(T(c.pattern), kAttrAny), c.error) << c.pattern;
  EXPECT_EQ(DosFindFirst(T(root_ + "/IM/*.his"), kAttrAny), kDosOk);
}

// --- command line and host options ---------------------------------------------------------------
TEST(HostOptions, BadOptionsAreNamed) {
  const char* bad[] = {"--frob",
                       "--",
                       "--drive=C",
                       "--drive=1:/tmp",
                       "--drive=C/tmp",
                       "--drive=C:/no/such/dir/here",
                       "--com5=stdio",
                       "--com1=",
                       "--com=stdio",
                       "--com2=COM1",  // an unknown line: refused before any line is plugged
                       "--com3=tcp-listen:nohostport",
                       "--screen-memory=",
                       "--screen-memory=12k",
                       "--screen-memory=99999999999",
                       "--headless=1",
                       "--dropfile=",
                       "--node=",
                       "--node=0",
                       "--node=65536",
                       "--node=3a",
                       "--stall-seconds=0",
                       "--stall-seconds=86401",
                       "--stall-seconds=2m"};
  for (const char* option : bad) {
    host::HostOptions options;
    std::string error;
    EXPECT_FALSE(host::ParseHostOptions({"CFG", option}, options, error)) << option;
    EXPECT_THAT(error, ::testing::HasSubstr(option));
  }
}

TEST(HostOptions, OptionsAreTakenOutOfTheArguments) {
  host::HostOptions options;
  std::string error;
  ASSERT_TRUE(host::ParseHostOptions({"--drive=c:/tmp", "SETUP.CFG", "--com2=tcp-listen:x:1",
                                      "local", "--screen-memory=4000", "--headless", "ANSI"},
                                     options, error))
      << error;
  EXPECT_EQ(options.Positional, (std::vector<std::string>{"SETUP.CFG", "local", "ANSI"}));
  ASSERT_EQ(options.Drives.size(), 1u);
  EXPECT_EQ(options.Drives[0].first, 'c');
  EXPECT_EQ(options.Drives[0].second, "/tmp");
  ASSERT_EQ(options.Coms.size(), 1u);
  EXPECT_EQ(options.Coms[0].Com, 2);
  EXPECT_EQ(options.Coms[0].Line, "tcp-listen:x:1");
  EXPECT_TRUE(options.ScreenMemoryGiven);
  EXPECT_EQ(options.ScreenMemory, 4000u);
  EXPECT_TRUE(options.Headless);
  EXPECT_EQ(options.DropFile, "");
  EXPECT_EQ(options.Node, 0);
  EXPECT_EQ(options.StallSeconds, 0u);
  ASSERT_TRUE(host::ParseHostOptions(
      {"CFG", "--dropfile=/bbs/node3/", "--node=3", "--stall-seconds=30"}, options, error))
      << error;
  EXPECT_EQ(options.Positional, (std::vector<std::string>{"CFG"}));
  EXPECT_EQ(options.DropFile, "/bbs/node3/");
  EXPECT_EQ(options.Node, 3);
  EXPECT_EQ(options.StallSeconds, 30u);
}

TEST(HostOptions, HelpAndVersionAreAskedForAnywhereOnTheLine) {
  struct Case {
    std::vector<std::string> Args;
    bool Help, Version;
  };
  const Case cases[] = {
      {{"--help"}, true, false},
      {{"SETUP.CFG", "-h"}, true, false},
      {{"--bogus", "--help"}, true, false},  // help first, then the bad option
      {{"--version", "--help"}, true, false},
      {{"--com1=COM1", "--version"}, false, true},
      {{"SETUP.CFG", "LOCAL"}, false, false},
      {{"-help"}, false, false},  // a positional argument
  };
  for (const Case& c : cases) {
    host::HostOptions options;
    std::string error;
    EXPECT_TRUE(host::ParseHostOptions(c.Args, options, error)) << c.Args.back();
    EXPECT_EQ(options.Help, c.Help) << c.Args.back();
    EXPECT_EQ(options.Version, c.Version) << c.Args.back();
  }
}

TEST(HostOptionsDeathTest, StartEndsWithUsageErrorAndCode1) {
  // The child re-runs the test binary ("threadsafe"); under qemu-user the
  // kernel cannot start a binary of the emulated processor, so there the
  // child is a fork of this single-threaded process.
  GTEST_FLAG_SET(death_test_style, std::getenv("WENDLE_TEST_EMULATOR") ? "fast" : "threadsafe");
  const char* argv[] = {"/usr/bin/wendle", "SETUP.CFG", "--bogus", nullptr};
  EXPECT_EXIT(
      {
        host::TestMode = false;
        host::Start(3, const_cast<char**>(argv));
      },
      ::testing::ExitedWithCode(1), "wendle: unknown option --bogus");
}

bool gProgramRan;

TEST_F(DosTest, ArgumentsWithoutHostOptions) {
  testmachine::SetArgs({"SETUP.CFG", "--drive=D:" + root_ + "/IM", "local"});
  EXPECT_EQ(DosArgCount(), 2);
  EXPECT_EQ(S(DosArg(1)), "SETUP.CFG");
  EXPECT_EQ(S(DosArg(2)), "local");
  EXPECT_EQ(S(DosArg(3)), "");  // not there: empty
  EXPECT_EQ(S(DosArg(0)), "");
  EXPECT_EQ(DosFindFirst(T("D:\\INBOUND.HIS"), kAttrAny), kDosOk);

  // A bad host option: the program does not run and ends with code 1.
  testmachine::SetArgs({"SETUP.CFG", "--nonsense"});
  gProgramRan = false;
  EXPECT_EQ(testmachine::Run([] { gProgramRan = true; }), 1);
  EXPECT_FALSE(gProgramRan);
  EXPECT_THAT(testmachine::ErrorOutput(), ::testing::HasSubstr("--nonsense"));
}

// --- clock, version, country
// ------------------------------------------------------------------------
TEST_F(DosTest, DateAndTimeFollowTheVirtualClock) {
  DosDate d = DosGetDate();
  DosTime t = DosGetTime();
  EXPECT_EQ(d.Year, 2026);
  EXPECT_EQ(d.Month, 12);
  EXPECT_EQ(d.Day, 22);
  EXPECT_EQ(d.DayOfWeek, 2);  // Tuesday
  EXPECT_EQ(t.Hour, 12);
  EXPECT_EQ(t.Minute, 0);
  EXPECT_EQ(t.Second, 0);
  EXPECT_EQ(t.Hundredths, 0);

  testmachine::SetClock(1999, 12, 31, 23, 59, 58);
  testmachine::AdvanceClock(2345);
  d = DosGetDate();
  t = DosGetTime();
  EXPECT_EQ(d.Year, 2000);
  EXPECT_EQ(d.Month, 1);
  EXPECT_EQ(d.Day, 1);
  EXPECT_EQ(d.DayOfWeek, 6);  // Saturday
  EXPECT_EQ(t.Hour, 0);
  EXPECT_EQ(t.Minute, 0);
  EXPECT_EQ(t.Second, 0);
  EXPECT_EQ(t.Hundredths, 34);
}

// The calendar of the virtual clock across leap days, centuries and the
// epoch, each date set and read back with its day of the week.
TEST_F(DosTest, CalendarAcrossLeapDaysAndCenturies) {
  const struct {
    uint16_t Year;
    uint8_t Month, Day, DayOfWeek;
  } cases[] = {{1970, 1, 1, 4},  {1980, 1, 1, 2},  {2000, 2, 29, 2},
               {2000, 3, 1, 3},  {2024, 2, 29, 4}, {2024, 12, 31, 2},
               {2100, 2, 28, 0}, {2100, 3, 1, 1},  {2107, 12, 31, 6}};
  for (const auto& c : cases) {
    testmachine::SetClock(c.Year, c.Month, c.Day, 23, 59, 59);
    const DosDate d = DosGetDate();
    EXPECT_EQ(d.Year, c.Year) << c.Year << "-" << int(c.Month) << "-" << int(c.Day);
    EXPECT_EQ(d.Month, c.Month) << c.Year << "-" << int(c.Month) << "-" << int(c.Day);
    EXPECT_EQ(d.Day, c.Day) << c.Year << "-" << int(c.Month) << "-" << int(c.Day);
    EXPECT_EQ(d.DayOfWeek, c.DayOfWeek) << c.Year << "-" << int(c.Month) << "-" << int(c.Day);
    EXPECT_EQ(DosGetTime().Second, 59);
  }
}

uint8_t Shout(uint8_t c) {
  return c == 0x84 ? 0x41 : static_cast<uint8_t>(c ^ 0x40);
}

TEST_F(DosTest, VersionAndCountryCaseMap) {
  EXPECT_EQ(DosMajorVersion(), 6);
  testmachine::SetDosVersion(2);
  EXPECT_EQ(DosMajorVersion(), 2);

  uint8_t block[kCountryInfoSize];
  ASSERT_TRUE(DosCountryInfo(block));
  auto routine = [&] {
    return static_cast<FarPointer>(block[kCountryCaseMapOffset] |
                                   block[kCountryCaseMapOffset + 1] << 8 |
                                   block[kCountryCaseMapOffset + 2] << 16 |
                                   static_cast<uint32_t>(block[kCountryCaseMapOffset + 3]) << 24);
  };
  EXPECT_EQ(routine(), 0u);  // no case-map routine

  testmachine::SetCaseMap(&Shout);
  ASSERT_TRUE(DosCountryInfo(block));
  ASSERT_NE(routine(), 0u);
  EXPECT_EQ(DosCallCaseMap(routine(), 0x84), 0x41);
  EXPECT_EQ(DosCallCaseMap(routine(), 0x81), 0xC1);

  testmachine::Reset();
  EXPECT_EQ(DosMajorVersion(), 6);
  ASSERT_TRUE(DosCountryInfo(block));
  EXPECT_EQ(routine(), 0u);
}

// --- the ways out
// ---------------------------------------------------------------------------------------
TEST_F(DosTest, RunErrorReportsOnScreenAndStandardErrorWithItsCode) {
  EXPECT_EQ(testmachine::Run([] { RunError(100); }), 100);
  EXPECT_THAT(testmachine::ErrorOutput(),
              ::testing::MatchesRegex(
                  "Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\\. \\(disk read error\\)\n"));
  // The screen shows the report as DOS does, without the words.
  std::string report = testmachine::ErrorOutput();
  report.erase(report.find(" ("));
  EXPECT_EQ(testmachine::RowText(1), report + std::string(80 - report.size(), ' '));
  // The line end moved the cursor to the next row.
  EXPECT_EQ(testmachine::CursorRow(), 2);
  EXPECT_EQ(testmachine::CursorColumn(), 1);
}

// On Linux the copy for standard error (a BBS's log) says what the number means.
TEST_F(DosTest, RunErrorsCopyOnStandardErrorSaysWhatTheNumberMeans) {
  static uint16_t code;
  const struct {
    uint16_t Code;
    const char* Words;
  } cases[] = {
      {2, "file not found"},     {3, "path not found"},      {4, "too many open files"},
      {5, "file access denied"}, {6, "invalid file handle"}, {15, "invalid drive number"},
      {29, "write fault"},       {30, "read fault"},         {100, "disk read error"},
      {101, "disk write error"}, {103, "file not open"},     {204, "invalid pointer operation"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Code);
    testmachine::Reset();
    code = c.Code;
    EXPECT_EQ(testmachine::Run([] { RunError(code); }), c.Code);
    const std::string out = testmachine::ErrorOutput();
    EXPECT_EQ(out.rfind("Runtime error " + std::to_string(c.Code) + " at ", 0), 0u) << out;
    EXPECT_THAT(out, ::testing::EndsWith(std::string(". (") + c.Words + ")\n"));
  }
  // A number the programs never give has no words to add.
  testmachine::Reset();
  EXPECT_EQ(testmachine::Run([] { RunError(77); }), 77);
  EXPECT_THAT(testmachine::ErrorOutput(), ::testing::EndsWith(".\n"));
}

TEST_F(DosTest, ExitCodesComeBackFromRun) {
  EXPECT_EQ(testmachine::Run([] { DosExit(0); }), 0);
  EXPECT_EQ(testmachine::Run([] { DosExit(20); }), 20);
  EXPECT_EQ(testmachine::Run([] { RunError(2); }), 2);
  EXPECT_EQ(testmachine::Run([] {}), testmachine::kReturned);
}

}  // namespace
