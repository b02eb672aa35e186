// DOOR32.SYS and DOOR.SYS as the BBS packages write them, byte for byte
// (Synchronet src/sbbs3/xtrn_sec.cpp, Mystic 1.10 bbs_doors.pas, ENiGMA
// core/dropfile.js, WWIV bbs/dropfile.cpp; each case names its lines), the
// Session each gives, the odd and the bad files;
// whole start-ups with them.
#include "door/dropfile.h"

#include <gtest/gtest.h>

#include "doorio/console.h"
#include "tests/door/door_fixture.h"
#include "tests/text_helpers.h"

namespace {

using namespace doortest;

class DropFileTest : public DoorTest {
 protected:
  // The file at C:\<name> holding `bytes`, read with the reader its name
  // chooses, from a fresh Session.
  DropFileResult Read(const std::string& name, const std::string& bytes) {
    WriteHostFile(name, bytes);
    TheSession = Session{};
    TheOutput.AnsiMode = false;
    const Text path = T("C:\\" + name);
    EXPECT_NE(DoorInfoFormatOf(path), DoorInfoFormat::DorInfo) << name;
    return DoorInfoFormatOf(path) == DoorInfoFormat::Door32 ? ReadDoor32(path) : ReadDoorSys(path);
  }
};

std::string Str(const ShortString<255>& t) {
  return std::string(reinterpret_cast<const char*>(t.Data), t.Len);
}
template <size_t N>
std::string Str(const ShortString<N>& t) {
  return std::string(reinterpret_cast<const char*>(t.Data), t.Len);
}

// Lines joined with the line end `eol`, each ended by it.
std::string Lines(const std::vector<std::string>& lines, const std::string& eol) {
  std::string s;
  for (const std::string& l : lines) s += l + eol;
  return s;
}

struct Expected {
  std::string Bbs, Sysop, Caller, Location, Security, Baud;
  int32_t Seconds;
  bool Ansi;
  CallerLineKind Kind;
  uint16_t ComPort;
  int32_t Handle;
  uint16_t Node;
};

void ExpectSession(const DropFileResult& r, const Expected& e) {
  EXPECT_EQ(r.Problem, DropFileProblem::None);
  const Session& s = TheSession;
  EXPECT_EQ(Str(s.BbsName), e.Bbs);
  EXPECT_EQ(Str(s.SysopName), e.Sysop);
  EXPECT_EQ(Str(s.CallerName), e.Caller);
  EXPECT_EQ(Str(s.CallerLocation), e.Location);
  EXPECT_EQ(Str(s.SecurityLevel), e.Security);
  EXPECT_EQ(Str(s.BaudText), e.Baud);
  EXPECT_EQ(s.TimeAllowed, e.Seconds);
  EXPECT_EQ(TheOutput.AnsiMode, e.Ansi);
  EXPECT_EQ(r.Request.Kind, e.Kind);
  EXPECT_EQ(r.Request.ComPort, e.ComPort);
  EXPECT_EQ(r.Request.Handle, e.Handle);
  EXPECT_EQ(r.Request.Node, e.Node);
}

// Synchronet's DOOR.SYS, lines 1 to 31 (the 31-line form then writes 21
// blank lines; the 52-line form goes on with lines 32-52).
std::vector<std::string> SynchronetGap(const std::string& com) {
  return {com,
          "38400",
          "8",
          "3",
          "38400",
          "Y",
          "Y",
          "Y",
          "Y",
          "Jane Doe",
          "Portland, OR",
          "503-555-1212",
          "503-555-1212",
          "SECRET",
          "50",
          "12",
          "12/20/26",
          "2712",
          "45",
          "GR",
          "24",
          "N",
          "",
          "0",
          "12/31/27",
          "7",
          "Z",
          "0",
          "3",
          "0",
          "4096"};
}

TEST_F(DropFileTest, EachBbsFileGivesTheSession) {
  // Synchronet xtrn_sec.cpp, xtrndat() DOOR32.SYS (lines 968-980): comm type
  // 2 and client_socket_dup, dte_rate, VERSION_NOTICE with REVISION,
  // useron.number, useron.name, the alias, level, tleft / 60, ANSI, node.
  const std::string synchronet32 =
      "2\n5\n38400\nSynchronet BBS for Linux  Version 3.21a\n7\nJane Doe\nJaney\n50\n45\n1\n3\n";
  std::vector<std::string> gap52 = SynchronetGap("COM1:");
  for (const char* l : {"01/02/80",
                        "/sbbs/node3/",
                        "/sbbs/data/",
                        "Sam Sysop",
                        "Janey",
                        "02:00",
                        "Y",
                        "N",
                        "Y",
                        "7",
                        "0",
                        "12/20/26",
                        "21:30",
                        "20:15",
                        "9999",
                        "0",
                        "0",
                        "12",
                        "",
                        "0",
                        "4"})
    gap52.push_back(l);
  std::vector<std::string> gap31 = SynchronetGap("COM2:");
  for (int i = 0; i < 21; ++i) gap31.push_back("");
  // Mystic 1.10 bbs_doors.pas, Write_DOOR32 (on Unix with handle 0, its
  // ExecuteDoor), LineTerm (LF) as the line end.
  const std::string mystic32 = "2\n0\n38400\nMystic 1.10\n1\nJane Doe\nJaney\n20\n60\n1\n2\n";
  // ENiGMA core/dropfile.js getDoor32Buffer: comm type 2, "-1", 115200 in
  // its latest form (57600 before), the board, the real and the user name,
  // "546" minutes, CR LF.
  const std::string enigma32 =
      "2\r\n-1\r\n57600\r\nENiGMA Test Board\r\n1\r\nJane Doe\r\njaney\r\n10\r\n546\r\n1\r\n3\r\n";
  // ENiGMA core/dropfile.js getDoorSysBuffer: 52 lines, CR LF, COM1: for
  // every caller, the alias on line 36.
  const std::string enigmaGap = Lines({"COM1:",
                                       "57600",
                                       "8",
                                       "3",
                                       "57600",
                                       "Y",
                                       "Y",
                                       "Y",
                                       "Y",
                                       "Jane Doe",
                                       "Anywhere",
                                       "123-456-7890",
                                       "123-456-7890",
                                       "NOPE",
                                       "10",
                                       "4",
                                       "12/20/26",
                                       "15360",
                                       "256",
                                       "GR",
                                       "24",
                                       "N",
                                       "1,2,3,4,5,6,7",
                                       "1",
                                       "01/01/99",
                                       "1",
                                       "Z",
                                       "0",
                                       "0",
                                       "0",
                                       "999999",
                                       "01/01/80",
                                       "X:\\MAIN\\",
                                       "X:\\GEN\\",
                                       "sam",
                                       "janey",
                                       "00:05",
                                       "Y",
                                       "Y",
                                       "Y",
                                       "7",
                                       "256",
                                       "07/07/90",
                                       "09:30",
                                       "09:30",
                                       "9999",
                                       "0",
                                       "0",
                                       "0",
                                       "None",
                                       "0",
                                       "0"},
                                      "\r\n");
  // WWIV bbs/dropfile.cpp CreateDoor32SysDropFile (lines 361-372): comm type
  // 0 on Unix (GetDoor32CommType), the caller's socket (GetDoorHandle), the
  // modem speed, "WWIV " and its version, the user number, real name, name,
  // SL, 60 * the minutes left (44 here), emulation, instance; LF.
  const std::string wwiv32 = "0\n7\n38400\nWWIV 5.9.0.3580\n1\nJane Doe\nJANEY\n30\n2640\n1\n4\n";
  // WWIV bbs/dropfile.cpp CreateDoorSysDropFile (lines 387-437): COM and the
  // primary port (COM1 for a telnet caller), the 52 lines, the sysop on line
  // 35 and the user's name (the alias) on line 36.
  std::vector<std::string> wwivGapLines = {"COM1",
                                           "38400",
                                           "8",
                                           "1",
                                           "38400",
                                           "Y",
                                           "N",
                                           "N",
                                           "N",
                                           "Jane Doe",
                                           "Portland, OR",
                                           "503-555-1212",
                                           "Jane Doe",
                                           "X",
                                           "30",
                                           "12",
                                           "12/20/26",
                                           "3540",
                                           "59",
                                           "GR",
                                           "24",
                                           "N",
                                           "1,2,3",
                                           "0",
                                           "12/31/99",
                                           "1",
                                           "Y",
                                           "0",
                                           "3",
                                           "0",
                                           "0"};
  for (const char* l : {"01/02/80",
                        "/srv/wwiv/data/",
                        "/srv/wwiv/gfiles/",
                        "Sam Sysop",
                        "JANEY",
                        "00:01",
                        "Y",
                        "N",
                        "N",
                        "7",
                        "0",
                        "12/20/26",
                        "21:30",
                        "00:01",
                        "99",
                        "0",
                        "0",
                        "0",
                        "",
                        "3",
                        "12"})
    wwivGapLines.push_back(l);
  const std::string wwivGap = Lines(wwivGapLines, "\n");
  struct Case {
    const char* What;
    std::string Name, Bytes;
    Expected Want;
  };
  const Case cases[] = {
      {"Synchronet DOOR32.SYS, native (LF), socket on descriptor 5",
       "door32.sys",
       synchronet32,
       {"Synchronet BBS for Linux  Version 3.21a", "", "Janey", "", "50", "38400 ", 2700, true,
        CallerLineKind::Socket, 0, 5, 3}},
      {"Synchronet DOOR.SYS, 52 lines, CR LF",
       "DOOR.SYS",
       Lines(gap52, "\r\n"),
       {"", "Sam Sysop", "Janey", "Portland, OR", "50", "38400 ", 2712, true,
        CallerLineKind::Serial, 1, kNoLineHandle, 3}},
      {"Synchronet DOOR.SYS, 31 lines and 21 blank ones, LF",
       "door.sys",
       Lines(gap31, "\n"),
       {"", "", "Jane Doe", "Portland, OR", "50", "38400 ", 2712, true, CallerLineKind::Serial, 2,
        kNoLineHandle, 3}},
      {"Mystic DOOR32.SYS, LF, handle 0",
       "DOOR32.SYS",
       mystic32,
       {"Mystic 1.10", "", "Janey", "", "20", "38400 ", 3600, true, CallerLineKind::Socket, 0, 0,
        2}},
      {"ENiGMA DOOR32.SYS, CR LF, handle -1, 546 minutes",
       "DOOR32.SYS",
       enigma32,
       {"ENiGMA Test Board", "", "janey", "", "10", "57600 ", 546 * 60, true,
        CallerLineKind::Socket, 0, kNoLineHandle, 3}},
      {"ENiGMA DOOR.SYS, 15360 seconds and 256 minutes",
       "DOOR.SYS",
       enigmaGap,
       {"", "sam", "janey", "Anywhere", "10", "57600 ", 15360, true, CallerLineKind::Serial, 1,
        kNoLineHandle, 3}},
      {"WWIV door32.sys, comm type 0, the socket, line 9 in seconds",
       "door32.sys",
       wwiv32,
       {"WWIV 5.9.0.3580", "", "JANEY", "", "30", "38400 ", 2640, true, CallerLineKind::Local, 0, 7,
        4}},
      {"WWIV door.sys, COM1 without a colon, the alias on line 36",
       "door.sys",
       wwivGap,
       {"", "Sam Sysop", "JANEY", "Portland, OR", "30", "38400 ", 3540, true,
        CallerLineKind::Serial, 1, kNoLineHandle, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    ExpectSession(Read(c.Name, c.Bytes), c.Want);
  }
}

// A DOOR32.SYS like Mystic's with one line changed (1-based), the last line
// end dropped or blank lines added.
std::string Door32With(uint8_t line, const std::string& text, const std::string& tail = "\n") {
  std::vector<std::string> l = {"2",     "0",  "38400", "Test BBS", "1", "Jane Doe",
                                "Janey", "20", "60",    "1",        "2"};
  if (line != 0) l[line - 1] = text;
  std::string s;
  for (size_t i = 0; i < l.size(); ++i) s += l[i] + (i + 1 < l.size() ? "\n" : tail);
  return s;
}

TEST_F(DropFileTest, OddDoor32Files) {
  struct Case {
    const char* What;
    std::string Bytes;
    std::string Caller, Security;
    int32_t Seconds;
    bool Ansi;
  };
  const Case cases[] = {
      {"no final line end", Door32With(0, "", ""), "Janey", "20", 3600, true},
      {"blank trailing lines", Door32With(0, "", "\n\n\n\n"), "Janey", "20", 3600, true},
      {"CR LF and blanks around the numbers", Door32With(9, " 60 \r", "\r\n"), "Janey", "20", 3600,
       true},
      {"an empty alias: the real name", Door32With(7, ""), "Jane Doe", "20", 3600, true},
      {"a one-word name and no alias", Door32With(6, "Jane") + "", "Janey", "20", 3600, true},
      {"an alias cut to 25 characters", Door32With(7, "Abcdefghijklmnopqrstuvwxyz0123"),
       "Abcdefghijklmnopqrstuvwxy", "20", 3600, true},
      {"a security level cut to 6", Door32With(8, "1234567"), "Janey", "123456", 3600, true},
      {"control bytes blanked", Door32With(7, "Ja\x1b[2Jney"), "Ja [2Jney", "20", 3600, true},
      {"0 minutes left", Door32With(9, "0"), "Janey", "20", 0, true},
      {"negative minutes left", Door32With(9, "-5"), "Janey", "20", 0, true},
      {"32767 minutes: a day", Door32With(9, "32767"), "Janey", "20", kMostMinutesLeft * 60, true},
      {"15360 minutes: a day", Door32With(9, "15360"), "Janey", "20", kMostMinutesLeft * 60, true},
      {"ten digits of minutes: a day", Door32With(9, "2147483647"), "Janey", "20",
       kMostMinutesLeft * 60, true},
      {"more digits than an int holds: a day", Door32With(9, "99999999999999999999"), "Janey", "20",
       kMostMinutesLeft * 60, true},
      {"ten digits below zero: none", Door32With(9, "-2147483648"), "Janey", "20", 0, true},
      {"546 minutes", Door32With(9, "546"), "Janey", "20", 546 * 60, true},
      {"emulation 0: ASCII", Door32With(10, "0"), "Janey", "20", 3600, false},
      {"emulation 2: Avatar shows ANSI", Door32With(10, "2"), "Janey", "20", 3600, true},
      {"emulation 4: MaxGfx shows ANSI", Door32With(10, "4"), "Janey", "20", 3600, true},
      {"an unknown emulation: ASCII", Door32With(10, "7"), "Janey", "20", 3600, false},
      {"no node line", "2\n0\n38400\nTest BBS\n1\nJane Doe\nJaney\n20\n60\n1\n", "Janey", "20",
       3600, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    const DropFileResult r = Read("DOOR32.SYS", c.Bytes);
    EXPECT_EQ(r.Problem, DropFileProblem::None);
    EXPECT_EQ(Str(TheSession.CallerName), c.Caller);
    EXPECT_EQ(Str(TheSession.SecurityLevel), c.Security);
    EXPECT_EQ(TheSession.TimeAllowed, c.Seconds);
    EXPECT_EQ(TheOutput.AnsiMode, c.Ansi);
  }
  // The one-word real name stands alone, without a trailing blank.
  Fresh();
  Read("DOOR32.SYS", Door32With(7, "").replace(Door32With(7, "").find("Jane Doe"), 8, "Jane"));
  EXPECT_EQ(Str(TheSession.CallerName), "Jane");
}

// DOOR.SYS's first line, and its time left from seconds and minutes.
TEST_F(DropFileTest, DoorSysPortsAndTimes) {
  struct Case {
    const char* What;
    std::string Com, Seconds, Minutes;
    CallerLineKind Kind;
    uint16_t ComPort;
    int32_t Handle;
    int32_t Left;
  };
  const Case cases[] = {
      {"COM2:", "COM2:", "2712", "45", CallerLineKind::Serial, 2, kNoLineHandle, 2712},
      {"lower case, no colon", "com1", "2712", "45", CallerLineKind::Serial, 1, kNoLineHandle,
       2712},
      {"COM0: a local logon", "COM0:", "2712", "45", CallerLineKind::Local, 0, kNoLineHandle, 2712},
      {"COM0:STDIO", "COM0:STDIO", "2712", "45", CallerLineKind::Socket, 0, 0, 2712},
      {"COM0:SOCKET7", "COM0:SOCKET7", "2712", "45", CallerLineKind::Socket, 0, 7, 2712},
      {"seconds that disagree: the minutes", "COM1:", "99999", "30", CallerLineKind::Serial, 1,
       kNoLineHandle, 1800},
      {"no minutes: the seconds", "COM1:", "125", "", CallerLineKind::Serial, 1, kNoLineHandle,
       125},
      {"32767 minutes: a day", "COM1:", "32767", "32767", CallerLineKind::Serial, 1, kNoLineHandle,
       kMostMinutesLeft * 60},
      {"ten-digit seconds below zero, ten-digit minutes: a day", "COM1:", "-2147483648",
       "2147483647", CallerLineKind::Serial, 1, kNoLineHandle, kMostMinutesLeft * 60},
      {"ten-digit seconds, no minutes: a day", "COM1:", "2147483647", "", CallerLineKind::Serial, 1,
       kNoLineHandle, kMostMinutesLeft * 60},
      {"ten-digit minutes below zero: none", "COM1:", "2712", "-2147483648", CallerLineKind::Serial,
       1, kNoLineHandle, 0},
      {"negative minutes", "COM1:", "-60", "-1", CallerLineKind::Serial, 1, kNoLineHandle, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    std::vector<std::string> l = SynchronetGap(c.Com);
    l[17] = c.Seconds;
    l[18] = c.Minutes;
    const DropFileResult r = Read("DOOR.SYS", Lines(l, "\r\n"));
    EXPECT_EQ(r.Problem, DropFileProblem::None);
    EXPECT_EQ(r.Request.Kind, c.Kind);
    EXPECT_EQ(r.Request.ComPort, c.ComPort);
    EXPECT_EQ(r.Request.Handle, c.Handle);
    EXPECT_EQ(TheSession.TimeAllowed, c.Left);
  }
}

TEST_F(DropFileTest, BadFilesNameTheirLine) {
  std::vector<std::string> shortGap = SynchronetGap("COM1:");
  shortGap.resize(15);
  std::vector<std::string> noTime = SynchronetGap("COM1:");
  noTime[17] = "";
  noTime[18] = "lots";
  // DOORWAY's DOOR.SYS begins with the caller's name.
  const std::string doorway = Lines({"Jane Doe", "Portland, OR", "50", "45", "Y"}, "\r\n");
  struct Case {
    const char* What;
    std::string Name, Bytes;
    DropFileProblem Problem;
    uint8_t Line;
  };
  const Case cases[] = {
      {"an empty DOOR32.SYS", "DOOR32.SYS", "", DropFileProblem::MissingLine, 1},
      {"DOOR32.SYS of 8 lines", "DOOR32.SYS", "2\n0\n38400\nBBS\n1\nJane\nJaney\n20\n",
       DropFileProblem::MissingLine, 9},
      {"DOOR32.SYS of 9 lines and blank ones", "DOOR32.SYS",
       "2\n0\n38400\nBBS\n1\nJane\nJaney\n20\n60\n", DropFileProblem::MissingLine, 10},
      {"a comm type that is no number", "DOOR32.SYS", Door32With(1, "telnet"),
       DropFileProblem::MissingLine, 1},
      {"comm type 3", "DOOR32.SYS", Door32With(1, "3"), DropFileProblem::MissingLine, 1},
      {"a handle that is no number", "DOOR32.SYS", Door32With(2, "sock"),
       DropFileProblem::MissingLine, 2},
      {"minutes left that are no number", "DOOR32.SYS", Door32With(9, "lots"),
       DropFileProblem::MissingLine, 9},
      {"an empty DOOR.SYS", "DOOR.SYS", "", DropFileProblem::MissingLine, 1},
      {"DOOR.SYS of 15 lines", "DOOR.SYS", Lines(shortGap, "\r\n"), DropFileProblem::MissingLine,
       16},
      {"DOOR.SYS without a time left", "DOOR.SYS", Lines(noTime, "\r\n"),
       DropFileProblem::MissingLine, 19},
      {"DOORWAY's DOOR.SYS", "DOOR.SYS", doorway, DropFileProblem::NotGap, 1},
      {"a blank first line", "DOOR.SYS", "\r\n" + Lines(shortGap, "\r\n"), DropFileProblem::NotGap,
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    const DropFileResult r = Read(c.Name, c.Bytes);
    EXPECT_EQ(r.Problem, c.Problem);
    EXPECT_EQ(r.Line, c.Line);
  }
  // A comm type 0 file needs no handle.
  Fresh();
  EXPECT_EQ(Read("DOOR32.SYS", Door32With(1, "0").replace(2, 1, "x")).Problem,
            DropFileProblem::None);
}

// The whole start-up with a DOOR32.SYS or a DOOR.SYS in the setup file.
TEST_F(DropFileTest, TheDoorStartsWithEitherFile) {
  struct Case {
    const char* What;
    std::string Name, Bytes;
    bool Remote;
    std::string Row24, Row25;
  };
  std::vector<std::string> gap = SynchronetGap("COM1:");
  const Case cases[] = {
      {"DOOR32.SYS, a telnet caller", "DOOR32.SYS", Door32With(0, ""), true,
       StatusRowCaller("Janey", ""), StatusRowLine(true, false, "38400 ", 1, "20", 60)},
      {"door32.sys, comm type 0: local", "door32.sys", Door32With(1, "0"), false,
       StatusRowCaller("Janey", ""), StatusRowLine(true, true, "38400 ", 0, "20", 60)},
      {"DOOR.SYS on COM1", "DOOR.SYS", Lines(gap, "\r\n"), true,
       StatusRowCaller("Jane Doe", "Portland, OR"),
       StatusRowLine(true, false, "38400 ", 1, "50", 45)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    WriteSetup({SetupRecordBytes("C:\\IM", "C:\\" + c.Name)});
    WriteHostFile(c.Name, c.Bytes);
    if (c.Remote) tm::ConnectLine(1);
    tm::Type(" ");
    LaterExtended(kKeyF5);
    EXPECT_EQ(RunDoor({kSetupFile}), 0);
    EXPECT_EQ(Row(24), c.Row24);
    EXPECT_EQ(Row(25), c.Row25);
  }
}

TEST_F(DropFileTest, ABadFileEndsTheDoorAsAMissingOneDoes) {
  struct Case {
    std::string Name, Bytes, Message;
  };
  const Case cases[] = {
      {"DOOR32.SYS", "2\n0\n38400\n",
       "Error!  Cannot read line 4 of Door Information File -- \"C:\\DOOR32.SYS\""},
      {"DOOR.SYS", "Jane Doe\r\nPortland, OR\r\n",
       "Error!  Not a GAP DOOR.SYS (line 1 is no COM port) -- \"C:\\DOOR.SYS\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    Fresh();
    WriteSetup({SetupRecordBytes("C:\\IM", "C:\\" + c.Name)});
    WriteHostFile(c.Name, c.Bytes);
    EXPECT_EQ(RunDoor({kSetupFile}), 10);
    EXPECT_EQ(Trimmed(3), c.Message);
    EXPECT_EQ(tm::CellAt(1, 3).Attr, 12);
    // The BBS's log gets it too, one line naming the file.
    EXPECT_EQ(tm::ErrorOutput(), "wendle: " + c.Message + "\n");
  }
}

// Every failure that ends the door reaches standard error as one line: the
// missing setup file, the missing door information file, a line of it that
// is not there, the caller's line that is not there.
TEST_F(DropFileTest, EveryFailureThatEndsTheDoorIsALineOnStandardError) {
  struct Case {
    const char* What;
    std::string DropName, DropBytes;
    bool Setup;
    int Code;
    std::string Line;
  };
  const Case cases[] = {
      {"no setup file", "", "", false, 10,
       "wendle: Error!  Cannot find configfile -- \"C:\\WENDLE.CFG\"\n"},
      {"no door information file", "", "", true, 10,
       "wendle: Error!  Cannot find Door Information File -- \"C:\\DOOR32.SYS\"\n"},
      {"a one-line DOOR.SYS", "DOOR.SYS", "COM1:\r\n", true, 10,
       "wendle: Error!  Cannot read line 2 of Door Information File -- \"C:\\DOOR.SYS\"\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    if (!c.Setup)
      RemoveHostFile("WENDLE.CFG");
    else
      WriteSetup({SetupRecordBytes(
          "C:\\IM", "C:\\" + (c.DropName.empty() ? std::string("DOOR32.SYS") : c.DropName))});
    if (!c.DropName.empty()) WriteHostFile(c.DropName, c.DropBytes);
    EXPECT_EQ(RunDoor({kSetupFile}), c.Code);
    EXPECT_EQ(tm::ErrorOutput(), c.Line);
  }
}

}  // namespace
