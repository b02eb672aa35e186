// The main menu, the key wait with its inactivity and time limits, the
// information screen, the pause prompt and the stop check of a listing.
#include "door/sessionloop.h"

#include <gtest/gtest.h>

#include "door/session.h"
#include "doorio/serial.h"
#include "platform/pc/program/program.h"
#include "tests/door/door_fixture.h"

namespace {

using namespace doortest;

class SessionLoopTest : public DoorTest {
 protected:
  // A local session from DORINFO1.DEF (speed 0) with the given minutes.
  void LocalDoorInfo(const std::string& minutes) {
    DoorInfo d;
    d.Speed = "0 BAUD,N,8,1";
    d.Minutes = minutes;
    WriteDoorInfo(d);
  }
  // Today's inbound calls from "Node 0" (record 0, which the day index never
  // takes) to "Node n-1".
  void TodaysInboundCalls(int n) {
    std::string all;
    for (int i = 0; i < n; ++i)
      all += HistoryRecordBytes(2026, 12, 22, 8, static_cast<uint16_t>(i),
                                "Node " + std::to_string(i));
    WriteHostFile("IM/INBOUND.HIS", all);
  }
};

TEST_F(SessionLoopTest, TheMenu) {
  tm::Type(" ");
  LaterExtended(kKeyF5);
  EXPECT_EQ(RunLocal(true), 0);
  struct Line {
    uint8_t Row;
    const char* Text;
  };
  const Line lines[] = {
      {1, "            Wendle 1.00 -- InterMail Mail Traffic Viewer Door"},
      {2, "                Today's and yesterday's FidoNet traffic"},
      {3, ""},
      {4, "Please select one of the folowing:"},
      {5, ""},
      {6, "[I] View Today's Inbound Mail Calls"},
      {7, "[O] View Today's Outbound Mail Calls"},
      {8, "[M] View Last Inbound/Outbound Mail Calls"},
      {9, "[R] View Today's Recent InterMail Activity"},
      {10, ""},
      {11, "Yesterday's Mail Activity"},
      {12, ""},
      {13, "[A] View Yesterday's Inbound Mail Calls"},
      {14, "[B] View Yesterday's Outbound Mail Calls"},
      {15, "[C] View Yesterday's InterMail Activity"},
      {16, ""},
      {17, "Other Features:"},
      {18, ""},
      {19, "[\\] Information About This Door"},
      {20, "[Q] Quit to BBS"},
      {21, ""},
      {22, "Please Enter Your Choice:"},
  };
  for (const Line& l : lines) EXPECT_EQ(Trimmed(l.Row), l.Text) << "row " << int(l.Row);
  // Colours of an item and of the headings.
  const std::vector<uint8_t> item = tm::RowAttrs(6);
  EXPECT_EQ(item[0], 12);  // [
  EXPECT_EQ(item[1], 10);  // I
  EXPECT_EQ(item[2], 12);  // ]
  EXPECT_EQ(item[3], 12);  // the blank after it
  EXPECT_EQ(item[4], 11);  // the menu text
  EXPECT_EQ(tm::CellAt(1, 4).Attr, 13);
  EXPECT_EQ(tm::CellAt(1, 22).Attr, 13);
  EXPECT_EQ(tm::CellAt(13, 1).Attr, 11);  // name in the header
  EXPECT_EQ(tm::CellAt(25, 1).Attr, 13);  // " -- "
  EXPECT_EQ(tm::CellAt(29, 1).Attr, 15);  // first header text
  EXPECT_EQ(tm::CellAt(17, 2).Attr, 10);  // second header text
}

TEST_F(SessionLoopTest, KeysThatAreNoChoiceAreIgnoredWithoutEcho) {
  tm::Type(" ");
  Later("X9\r%");
  tm::TypeExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_EQ(Row(22), "Please Enter Your Choice: " + std::string(54, ' '));
  EXPECT_FALSE(tm::KeysLeft());
}

TEST_F(SessionLoopTest, QuitShowsExitingToBbs) {
  tm::Type(" ");
  Later("q");
  EXPECT_EQ(RunLocal(true), 0);
  EXPECT_EQ(Trimmed(1), "            Wendle 1.00 -- InterMail Mail Traffic Viewer Door");
  EXPECT_EQ(Trimmed(3), "");
  EXPECT_EQ(Trimmed(4), Square() + " Exiting To BBS");
  EXPECT_EQ(tm::CellAt(1, 4).Attr, 12);
  // The end of the session clears the whole screen, status bar included.
  EXPECT_EQ(Trimmed(24), "");
  EXPECT_EQ(Trimmed(25), "");
  EXPECT_EQ(tm::CursorStartLine(), 6);
}

TEST_F(SessionLoopTest, QuitGivesThePortBack) {
  const FarPointer vector = tm::Vector(0x0C);
  tm::Type(" ");
  Later("Q");
  EXPECT_EQ(RunRemote(DoorInfo{}), 0);
  EXPECT_NE(tm::LineTake(1).find(Square() + " Exiting To BBS\r\n"), std::string::npos);
  EXPECT_EQ(tm::PicMask(), 0xB8);
  EXPECT_EQ(tm::Vector(0x0C), vector);
}

TEST_F(SessionLoopTest, KeysTypedAheadOfTheMenuAreDiscarded) {
  tm::Type(" IMQ");
  tm::Wait(1000);
  tm::TypeExtended(kKeyF5);
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_FALSE(ScreenHas("Exiting To BBS"));
  EXPECT_EQ(Trimmed(22), "Please Enter Your Choice:");
}

// Silent gaps at the menu, each ended by a key that means nothing there, then F5.
TEST_F(SessionLoopTest, InactivityWarningAndTimeout) {
  struct Case {
    std::vector<uint32_t> Gaps;  // milliseconds of silence, each ended by a key
    int Bells;
    bool TimedOut;
  };
  const Case cases[] = {
      {{120000}, 0, false},          // 120 s: not yet
      {{121000}, 2, false},          // the warning in the 121st second
      {{180000}, 2, false},          // 180 s: not yet over
      {{181000}, 5, true},           // two for the warning, three with the message
      {{150000, 150000}, 4, false},  // a key starts the count again
      {{60000, 121000}, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.Gaps));
    Fresh();
    tm::Type(" ");
    for (uint32_t gap : c.Gaps) {
      tm::Wait(gap);
      tm::Type("X");
    }
    tm::TypeExtended(kKeyF5);
    EXPECT_EQ(RunLocal(), 0);
    EXPECT_EQ(tm::BellCount(), c.Bells);
    EXPECT_EQ(tm::KeysLeft(), c.TimedOut);
    EXPECT_EQ(Trimmed(3) == Square() + "  Inactivity Timeout", c.TimedOut);
    EXPECT_FALSE(ScreenHas("Exiting To BBS"));
  }
}

TEST_F(SessionLoopTest, WithACallerTheBellsSoundOnTheCallersSideOnly) {
  tm::Type(" ");
  tm::Wait(182000);
  tm::Type("X");
  EXPECT_EQ(RunRemote(DoorInfo{}), 0);
  EXPECT_EQ(tm::BellCount(), 0);
  const std::string sent = tm::LineTake(1);
  EXPECT_NE(sent.find("\a\a"), std::string::npos);
  EXPECT_NE(sent.find("\a\a" + Square() + "  Inactivity Timeout\a"), std::string::npos);
  EXPECT_EQ(sent.find("Exiting To BBS"), std::string::npos);
}

// Ten minutes, a key every 100 seconds so that inactivity never ends the
// session, and a last key just before or just after the end of time.
TEST_F(SessionLoopTest, TheTimeLimitAlsoAcrossMidnight) {
  struct Case {
    uint8_t Hour, Minute;
    uint32_t LastGap;  // after the key at 599.75 s
    bool LastKeyTaken;
  };
  const Case cases[] = {
      {12, 0, 1000, true},   // 600.75 s: not yet over
      {12, 0, 1500, false},  // 601.25 s: over at 601
      {23, 55, 1000, true},  // the same across midnight: ends at 00:05:01
      {23, 55, 1500, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Hour) + ":" + std::to_string(c.Minute) + " +" +
                 std::to_string(c.LastGap));
    Fresh();
    tm::SetClock(2026, 12, 22, c.Hour, c.Minute, 0);
    LocalDoorInfo("10");
    tm::Type(" ");  // read at 0.75 s, after the title
    for (int i = 0; i < 5; ++i) {
      tm::Wait(100000);
      tm::Type("X");
    }
    tm::Wait(99000);
    tm::Type("X");
    tm::Wait(c.LastGap);
    tm::Type("X");
    EXPECT_EQ(RunDoor({kSetupFile}), 0);
    EXPECT_EQ(Trimmed(3), Square() + "  Your allocated time has expired. Returning to BBS.");
    EXPECT_EQ(tm::KeysLeft(), !c.LastKeyTaken);
    EXPECT_FALSE(ScreenHas("Exiting To BBS"));
  }
}

TEST_F(SessionLoopTest, InactivityAcrossMidnight) {
  for (uint32_t gap : {180000u, 181000u}) {
    SCOPED_TRACE(gap);
    Fresh();
    tm::SetClock(2026, 12, 22, 23, 59, 0);
    tm::Type(" ");
    tm::Wait(gap);
    tm::Type("X");
    tm::TypeExtended(kKeyF5);
    EXPECT_EQ(RunLocal(), 0);
    EXPECT_EQ(tm::KeysLeft(), gap > 180000);
    EXPECT_EQ(Trimmed(3) == Square() + "  Inactivity Timeout", gap > 180000);
  }
}

TEST_F(SessionLoopTest, TheInformationScreen) {
  DoorInfo d;
  d.SysopFirst = "Maximilianus Augustu";  // 20 characters
  d.SysopLast = "Wolfensteinberg";        // 15
  tm::Type(" ");
  Later("\\");
  LaterExtended(kKeyF5);  // at its pause prompt
  EXPECT_EQ(RunRemote(d), 0);
  const std::string rule(77, '-');
  struct Line {
    uint8_t Row;
    std::string Text;
    uint8_t Attr;
  };
  const Line lines[] = {
      {4, "Wendle Version 1.00", 15},
      {6, "A door for InterMail's mail call record", 11},
      {8, "Shows all today's and yesterday's calls", 2},
      {9, "Written in C++ 2026", 13},
      {10, "Runs on DOS and on Linux PC or BBS", 3},
      {12, "Ask your sysop if something here does not look right", 12},
      {14, rule, 9},
      {15, "Running On     : Test Board", 11},
      {16, "Sysop Name     : Maximilianus Augustu Wolfenste", 11},
      {17, rule, 9},
      {19, "[Pause]", 0x8C},
  };
  for (const Line& l : lines) {
    EXPECT_EQ(Trimmed(l.Row), l.Text) << "row " << int(l.Row);
    EXPECT_EQ(tm::CellAt(1, l.Row).Attr, l.Attr) << "row " << int(l.Row);
  }
  for (uint8_t r : {5, 7, 11, 13, 18}) EXPECT_EQ(Trimmed(r), "") << "row " << int(r);
  EXPECT_EQ(tm::CellAt(18, 15).Attr, 14);
  EXPECT_EQ(tm::CellAt(18, 16).Attr, 14);
}

TEST_F(SessionLoopTest, AStopKeyEndsTheInformationScreenWithoutPause) {
  tm::Type(" ");
  Later("\\s");
  tm::Wait(1000);
  tm::Type("q");  // at the menu again, not at a pause prompt
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(ScreenHas("Exiting To BBS"));
}

TEST_F(SessionLoopTest, FunctionKeysAtThePausePromptKeepItWaiting) {
  tm::Type(" ");
  Later("\\");
  LaterExtended(kKeyF8);
  tm::Type("q");          // ends the pause prompt, does not quit
  LaterExtended(kKeyF5);  // at the menu, in the same second
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_FALSE(tm::KeysLeft());
  EXPECT_FALSE(ScreenHas("Exiting To BBS"));
  EXPECT_EQ(Row(25), StatusRowLine(false, true, "", 0, "255", 65));
}

TEST_F(SessionLoopTest, StopKeysDuringAListing) {
  struct Case {
    const char* Keys;  // after the menu choice I
    const char* LastShown;
    const char* NotShown;
  };
  const Case cases[] = {
      {"s", "Node 1", "Node 2"},
      {" ", "Node 1", "Node 2"},
      {"xS", "Node 2", "Node 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Keys);
    Fresh();
    TodaysInboundCalls(4);
    tm::Type(" ");
    Later(std::string("I") + c.Keys);
    tm::Wait(1000);
    tm::TypeExtended(kKeyF5);  // at the list's closing pause prompt
    EXPECT_EQ(RunLocal(), 0);
    EXPECT_TRUE(ScreenHas(c.LastShown));
    EXPECT_FALSE(ScreenHas(c.NotShown));
    EXPECT_TRUE(ScreenHas("[Pause]"));
    EXPECT_FALSE(tm::KeysLeft());
  }
}

TEST_F(SessionLoopTest, ChecksThatGoOnAtOnceGiveNoTimeAway) {
  // A listing asks for a stop key after every line and empties the input
  // after every pause: with nothing typed, neither may wait for anything.
  ResetPortState();
  TheSession.StopRequested = false;
  const int64_t start = host::NowMilliseconds();
  for (int i = 0; i < 1000; ++i) {
    CheckStopKey();
    FlushInput();
  }
  EXPECT_EQ(host::NowMilliseconds(), start);
  EXPECT_FALSE(TheSession.StopRequested);
}

TEST_F(SessionLoopTest, F5DuringAListingEndsTheSessionSilently) {
  TodaysInboundCalls(4);
  tm::Type(" ");
  Later("I");
  tm::TypeExtended(kKeyF5);  // waiting at the first stop check
  EXPECT_EQ(RunLocal(), 0);
  EXPECT_TRUE(ScreenHas("Node 1"));
  EXPECT_FALSE(ScreenHas("Node 2"));
  EXPECT_FALSE(ScreenHas("[Pause]"));
  EXPECT_FALSE(ScreenHas("Exiting To BBS"));
}

}  // namespace
