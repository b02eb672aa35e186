// The door's start-up: failure reports, the command line, the setup file and
// DORINFO1.DEF as the status bar and the screens show them.
#include "door/session.h"

#include <gtest/gtest.h>

#include "door/sessionloop.h"
#include "tests/door/door_fixture.h"

namespace {

using namespace doortest;

constexpr char kHeader1[] = "            Wendle 1.00 -- InterMail Mail Traffic Viewer Door";
constexpr char kHeader2[] = "                Today's and yesterday's FidoNet traffic";

class StartupTest : public DoorTest {};

// The attribute of the first cell of the row.
uint8_t AttrAt(uint8_t row) {
  return tm::CellAt(1, row).Attr;
}

TEST_F(StartupTest, UsageReportWhenTheSetupFileIsMissing) {
  EXPECT_EQ(RunDoor({"C:\\NOPE.CFG", "LOCAL"}), 10);
  struct Line {
    uint8_t Row;
    const char* Text;
    uint8_t Attr;
  };
  const Line lines[] = {
      {1, kHeader1, 7},
      {2, kHeader2, 7},
      {5, "Error!  Cannot find configfile -- \"C:\\NOPE.CFG\"", 12},
      {8, "The proper comandline for Wendle is:", 11},
      {10, "WENDLE [PATH\\CONFIGFILE] LOCAL ANSI", 15},
      {12, "The first paramater is REQUIRED.  The other two are not required.", 13},
      {14, "See doccumentation for more information on Wendle.", 10},
  };
  for (const Line& l : lines) {
    EXPECT_EQ(Trimmed(l.Row), l.Text) << "row " << int(l.Row);
    EXPECT_EQ(AttrAt(l.Row), l.Attr) << "row " << int(l.Row);
  }
  for (uint8_t r : {3, 4, 6, 7, 9, 11, 13}) EXPECT_EQ(Trimmed(r), "") << "row " << int(r);
  EXPECT_EQ(tm::BellCount(), 1);
  EXPECT_EQ(tm::CursorStartLine(), 6);
  EXPECT_EQ(tm::CursorEndLine(), 7);
}

TEST_F(StartupTest, WithoutArgumentsTheBuiltInSetupNameIsUsed) {
  // The built-in name is looked for in the current directory, where it is not.
  EXPECT_EQ(RunDoor({}), 10);
  EXPECT_EQ(Trimmed(5), "Error!  Cannot find configfile -- \"WENDLE.CFG\"");
}

TEST_F(StartupTest, MissingDoorInformationFile) {
  EXPECT_EQ(RunDoor({kSetupFile}), 10);
  EXPECT_EQ(Trimmed(3), "Error!  Cannot find Door Information File -- \"C:\\DORINFO1.DEF\"");
  EXPECT_EQ(AttrAt(3), 12);
  EXPECT_EQ(tm::CursorStartLine(), 6);
}

TEST_F(StartupTest, MissingIntermailFileIsTheFirstOfTheThree) {
  struct Case {
    std::vector<std::string> Missing;
    const char* Reported;
  };
  const Case cases[] = {
      {{"IM/LASTCALL.IM"}, "C:\\IM\\LASTCALL.IM"},
      {{"IM/INBOUND.HIS"}, "C:\\IM\\INBOUND.HIS"},
      {{"IM/OUTBOUND.HIS"}, "C:\\IM\\OUTBOUND.HIS"},
      {{"IM/OUTBOUND.HIS", "IM/INBOUND.HIS"}, "C:\\IM\\INBOUND.HIS"},
  };
  for (const Case& c : cases) {
    Fresh();
    WriteDoorInfo(DoorInfo{});
    for (const auto& f : c.Missing) RemoveHostFile(f);
    EXPECT_EQ(RunDoor({kSetupFile}), 20) << c.Reported;
    EXPECT_EQ(Trimmed(3),
              std::string("Error!  Cannot find Door Information File -- \"") + c.Reported + "\"");
    EXPECT_EQ(AttrAt(3), 12);
  }
}

TEST_F(StartupTest, LocalNeverLooksForTheDoorInformationFileButStillForIntermail) {
  // No DORINFO1.DEF at all: LOCAL starts anyway.
  tm::Type(" ");
  LaterExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  RemoveHostFile("IM/INBOUND.HIS");
  EXPECT_EQ(RunLocal(), 20);
}

TEST_F(StartupTest, TheLastSetupRecordCounts) {
  WriteSetup({SetupRecordBytes("C:\\NOWHERE", "C:\\NONE.DEF"), SetupRecordBytes("C:\\IM", "")});
  tm::Type(" ");
  LaterExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  WriteSetup({SetupRecordBytes("C:\\IM", ""), SetupRecordBytes("C:\\NOWHERE", "C:\\NONE.DEF")});
  EXPECT_EQ(RunLocal(), 20);
  EXPECT_EQ(Trimmed(3),
            "Error!  Cannot find Door Information File -- \"C:\\NOWHERE\\LASTCALL.IM\"");
}

TEST_F(StartupTest, AnEmptySetupFileLeavesBothPathsEmpty) {
  WriteSetup({});
  EXPECT_EQ(RunDoor({kSetupFile}), 10);
  EXPECT_EQ(Trimmed(3), "Error!  Cannot find Door Information File -- \"\"");
  // InterMail's files are then looked for in the root of the current drive.
  Fresh();
  WriteSetup({});
  EXPECT_EQ(RunLocal(), 20);
  EXPECT_EQ(Trimmed(3), "Error!  Cannot find Door Information File -- \"\\LASTCALL.IM\"");
}

TEST_F(StartupTest, APartialSetupRecordIsARunTimeError) {
  WriteSetup({SetupRecordBytes("C:\\IM", "").substr(0, 100)});
  EXPECT_EQ(RunLocal(), 100);
}

// The session's fields as the status bar shows them after the start-up; the
// sysop's F5 ends the session without clearing the screen.
TEST_F(StartupTest, SessionFieldsFromTheCommandLineAndTheDoorInformationFile) {
  struct Case {
    const char* What;
    std::vector<std::string> Args;  // after the setup file
    bool UseDoorInfo;
    DoorInfo Info;
    uint8_t Line;  // COM port with a caller, 0 for none
    std::string Row24, Row25;
  };
  auto info = [](auto change) {
    DoorInfo d;
    change(d);
    return d;
  };
  const DoorInfo plain;
  const std::string carl = StatusRowCaller("Carl Caller", "Springfield");
  const std::string local = StatusRowCaller("Local Caller", "Sysop's Console");
  const Case cases[] = {
      {"LOCAL", {"LOCAL"}, false, plain, 0, local, StatusRowLine(false, true, "", 0, "255", 60)},
      {"lower-case local and ansi",
       {"local", "ansi"},
       false,
       plain,
       0,
       local,
       StatusRowLine(true, true, "", 0, "255", 60)},
      {"mixed-case Local",
       {"Local"},
       false,
       plain,
       0,
       local,
       StatusRowLine(false, true, "", 0, "255", 60)},
      {"a remote caller",
       {},
       true,
       plain,
       1,
       carl,
       StatusRowLine(true, false, "2400 ", 1, "100", 60)},
      {"ANSI is only taken in a local session",
       {"", "ANSI"},
       true,
       info([](DoorInfo& d) { d.Graphics = "2"; }),
       1,
       carl,
       StatusRowLine(false, false, "2400 ", 1, "100", 60)},
      {"speed 0 is a local session, where ANSI counts",
       {"", "ANSI"},
       true,
       info([](DoorInfo& d) {
         d.Speed = "0 BAUD,N,8,1";
         d.Graphics = "2";
         d.Com = "COM2";
       }),
       0,
       carl,
       StatusRowLine(true, true, "0 ", 2, "100", 60)},
      {"graphics 3",
       {},
       true,
       info([](DoorInfo& d) { d.Graphics = "3"; }),
       1,
       carl,
       StatusRowLine(true, false, "2400 ", 1, "100", 60)},
      {"graphics 1 and a blank",
       {},
       true,
       info([](DoorInfo& d) { d.Graphics = "1 "; }),
       1,
       carl,
       StatusRowLine(false, false, "2400 ", 1, "100", 60)},
      {"graphics 2",
       {},
       true,
       info([](DoorInfo& d) { d.Graphics = "2"; }),
       1,
       carl,
       StatusRowLine(false, false, "2400 ", 1, "100", 60)},
      {"45 minutes",
       {},
       true,
       info([](DoorInfo& d) { d.Minutes = "45"; }),
       1,
       carl,
       StatusRowLine(true, false, "2400 ", 1, "100", 45)},
      {"14400 baud",
       {},
       true,
       info([](DoorInfo& d) { d.Speed = "14400 BAUD,N,8,1"; }),
       1,
       carl,
       StatusRowLine(true, false, "14400 ", 1, "100", 60)},
      {"300 without BAUD keeps the comma",
       {},
       true,
       info([](DoorInfo& d) { d.Speed = "300,N,8,1"; }),
       1,
       carl,
       StatusRowLine(true, false, "300,", 1, "100", 60)},
      {"a comma in position 5 takes the four digits too",
       {},
       true,
       info([](DoorInfo& d) { d.Speed = "1200,N,8,1"; }),
       1,
       carl,
       StatusRowLine(true, false, "", 1, "100", 60)},
      {"COM2",
       {},
       true,
       info([](DoorInfo& d) { d.Com = "COM2"; }),
       2,
       carl,
       StatusRowLine(true, false, "2400 ", 2, "100", 60)},
      {"security level cut to 6",
       {},
       true,
       info([](DoorInfo& d) { d.Security = "12345678"; }),
       1,
       carl,
       StatusRowLine(true, false, "2400 ", 1, "123456", 60)},
      {"caller name and location cut to 25",
       {},
       true,
       info([](DoorInfo& d) {
         d.CallerFirst = "Bartholomew";
         d.CallerLast = "Fitzgeraldsonwick";
         d.Location = "Llanfairpwllgwyngyllgogerych";
       }),
       1,
       StatusRowCaller("Bartholomew Fitzgeraldson", "Llanfairpwllgwyngyllgoger"),
       StatusRowLine(true, false, "2400 ", 1, "100", 60)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    Fresh();
    if (c.UseDoorInfo) WriteDoorInfo(c.Info);
    if (c.Line != 0) tm::ConnectLine(c.Line);
    std::vector<std::string> args{kSetupFile};
    args.insert(args.end(), c.Args.begin(), c.Args.end());
    tm::Type(" ");
    LaterExtended(kKeyF5);
    EXPECT_EQ(RunDoor(args), 0);
    EXPECT_EQ(Row(24), c.Row24);
    EXPECT_EQ(Row(25), c.Row25);
    EXPECT_FALSE(tm::KeysLeft());
  }
}

TEST_F(StartupTest, ALocalSessionSendsNothingAndARemoteOneGreetsTheCaller) {
  WriteDoorInfo(DoorInfo{});
  tm::ConnectLine(1);
  tm::Type(" ");
  LaterExtended(kKeyF5);
  EXPECT_EQ(RunDoor({kSetupFile}), 0);
  const std::string sent = tm::LineTake(1);
  // The caller's terminal is reset, then gets the title and the header.
  EXPECT_NE(sent.find("InterMail Mail Traffic Viewer Door"), std::string::npos);
  EXPECT_NE(
      sent.find("Wendle InterMail Door 1.00 -- Mail calls of this board's FidoNet mailer\r\n"),
      std::string::npos);
  // The sysop's start-up lines are not sent.
  EXPECT_EQ(sent.find("Initiating"), std::string::npos);
  EXPECT_EQ(sent.find("UART"), std::string::npos);
}

TEST_F(StartupTest, AFiveLineDoorInformationFileGivesNoTime) {
  DoorInfo d;
  std::vector<std::string> lines = d.Lines();
  lines.resize(5);
  WriteDoorInfo(lines);
  tm::ConnectLine(1);
  tm::Wait(5000);
  tm::Type(" ");
  EXPECT_EQ(RunDoor({kSetupFile}), 0);
  EXPECT_TRUE(tm::KeysLeft());  // the time ran out at the start-up's pause prompt
  EXPECT_EQ(Row(25), StatusRowLine(false, false, "2400 ", 1, "", 0));
  EXPECT_EQ(Row(24), StatusRowCaller(" ", ""));
  EXPECT_TRUE(ScreenHas(Square() + "  Your allocated time has expired. Returning to BBS."));
}

TEST_F(StartupTest, NoCarrierEndsTheSessionSilently) {
  WriteDoorInfo(DoorInfo{});  // COM1, but nothing plugged in
  EXPECT_EQ(RunDoor({kSetupFile}), 0);
  EXPECT_EQ(Trimmed(1), Square() + " Wendle Initiating");
  EXPECT_EQ(Trimmed(2), Square() + " Carrier Not Found On COM1");
  EXPECT_FALSE(ScreenHas("Exiting To BBS"));
  // The BBS's log gets the reason the session ended.
  EXPECT_EQ(tm::ErrorOutput(), "wendle:  Carrier Not Found On COM1\n");
}

TEST_F(StartupTest, SecondsSinceMidnightDropsTheHundredths) {
  tm::SetClock(2026, 12, 22, 23, 59, 59);
  tm::AdvanceClock(990);
  EXPECT_EQ(SecondsSinceMidnight(), 86399);
  tm::AdvanceClock(10);
  EXPECT_EQ(SecondsSinceMidnight(), 0);
}

}  // namespace
