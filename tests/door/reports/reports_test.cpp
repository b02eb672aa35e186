#include "door/reports/reports.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/reports/reports_fixture.h"

namespace reports_test {
namespace {

const std::string kName30 = "Transatlantic Mail Gateway 1:1";
static_assert(sizeof("Transatlantic Mail Gateway 1:1") - 1 == 30);

std::string Blanks(size_t n) {
  return std::string(n, ' ');
}

// Today is 22 December 2026 (the test machine's clock), yesterday 21 December.
class CallListTest : public ReportsTest {
 protected:
  void SetUp() override {
    ReportsTest::SetUp();
    TheDayIndex.YesterdayDay = 21;
    TheDayIndex.YesterdayMonth = 12;
    WriteCalls("INBOUND.HIS", {});
    WriteCalls("OUTBOUND.HIS", {});
  }
  static int List(CallDirection direction, ReportDay day) {
    static CallDirection d;
    static ReportDay r;
    d = direction;
    r = day;
    return testmachine::Run([] { ShowCallList(d, r); });
  }
};

TEST_F(CallListTest, ADayWithoutCallsShowsItsMessageBetweenTheSeparators) {
  const struct {
    CallDirection direction;
    ReportDay day;
    const char* message;
  } cases[] = {
      {Inbound, Today, "No inbound calls are available."},
      {Outbound, Today, "No outbound calls are available."},
      {Inbound, Yesterday, "No inbound calls were made yesterday."},
      {Outbound, Yesterday, "No outbound calls were made yesterday."},
  };
  // Calls of other days only; one of them on day 22 of another month.
  const std::vector<Call> calls = {On(2026, 11, 22), On(2026, 12, 1), On(2026, 12, 20)};
  WriteCalls("INBOUND.HIS", calls);
  WriteCalls("OUTBOUND.HIS", calls);
  for (const auto& c : cases) {
    Restart();
    PausesAnswered(1);
    ASSERT_EQ(List(c.direction, c.day), testmachine::kReturned) << testmachine::ErrorOutput();
    ExpectRow(1, {{kListSeparator, 9}});
    ExpectBlankRow(2);
    ExpectRow(3, {{c.message, 15}});
    ExpectBlankRow(4);
    ExpectRow(5, {{kListSeparator, 9}});
    ExpectBlankRow(6);
    ExpectBlankRow(7);  // where the pause prompt stood
    EXPECT_FALSE(testmachine::KeysLeft());
  }
}

TEST_F(CallListTest, InboundCallsAreShownInTheirColumnsAndColours) {
  testmachine::SetClock(2026, 2, 1, 12, 0, 0);
  StartLocalSession(true);
  Call first = On(2000, 2, 1);  // the index points here; only the day is compared
  first.Hour = 9;
  first.Minute = 5;
  first.Second = 7;
  first.Name = kName30;
  first.Info = "FrontDoor 2.12/ZedZap";
  first.Online = 65535;
  first.Received = 123456;
  first.Sent = -1;
  Call second = On(2026, 2, 1);
  second.Hour = 23;
  second.Zone = 21;
  second.Net = 1;
  second.Node = 100;
  second.Point = 3;
  second.Name = "";
  second.Info = "";
  second.Online = 0;
  second.Received = 0;
  second.Sent = 2147483647;
  WriteCalls("INBOUND.HIS", {On(2026, 1, 31), first, second});
  TheDayIndex.InboundToday = 1;
  PausesAnswered(1);
  ASSERT_EQ(List(Inbound, Today), testmachine::kReturned) << testmachine::ErrorOutput();

  ExpectRow(1, {{kListSeparator, 9}});
  ExpectRow(2, {{"From: ", 15}, {kName30 + Blanks(3), 14}, {"2:280/1027", 10}});
  ExpectRow(3, {{"02-01-100 09:05:07      ", 12}, {"FrontDoor 2.12/ZedZap", 15}});
  ExpectRow(4, {{"Online Time (In Seconds): ", 11},
                {"65535", 13},
                {"  Bytes Received: ", 11},
                {"123456", 13},
                {"  Bytes Sent: ", 11},
                {"-1", 13}});
  ExpectRow(5, {{kListSeparator, 9}});
  ExpectRow(6, {{"From: ", 15}, {Blanks(33), 14}, {"21:1/100.3", 10}});
  ExpectRow(7, {{"02-01-126 23:00:00      ", 12}});
  ExpectRow(8, {{"Online Time (In Seconds): ", 11},
                {"0", 13},
                {"  Bytes Received: ", 11},
                {"0", 13},
                {"  Bytes Sent: ", 11},
                {"2147483647", 13}});
  ExpectRow(9, {{kListSeparator, 9}});
  ExpectBlankRow(10);
  ExpectBlankRow(11);
}

TEST_F(CallListTest, OutboundCallsShowTheirValuesInTwoColumns) {
  Call first = On(2026, 12, 21);
  first.Name = "Nordlicht Mailbox";
  first.Zone = 2;
  first.Net = 240;
  first.Node = 5812;
  first.Point = 0;
  first.Online = 65535;
  first.Received = 5;
  first.Sent = -1234567890;  // 11 characters
  first.Cost = 65535;
  Call second = On(2026, 12, 21);
  second.Hour = 11;
  second.Minute = 59;
  second.Second = 59;
  second.Point = 65535;
  second.Online = 7;
  second.Sent = 1234567890;  // 10 characters
  second.Cost = 0;
  WriteCalls("OUTBOUND.HIS", {On(2026, 12, 20), first, second});
  TheDayIndex.OutboundYesterday = 1;
  PausesAnswered(1);
  ASSERT_EQ(List(Outbound, Yesterday), testmachine::kReturned) << testmachine::ErrorOutput();

  ExpectRow(2, {{"To  : ", 15}, {"Nordlicht Mailbox" + Blanks(16), 14}, {"2:240/5812", 10}});
  ExpectRow(3, {{"12-21-126 10:00:00      ", 12}, {"InterMail 2.27/ZedZap", 15}});
  ExpectRow(4, {{"Online Time (In Seconds): ", 11},
                {"65535" + Blanks(6), 13},
                {"Bytes Received: ", 11},
                {"5", 13}});
  ExpectRow(5, {{"Bytes Sent              : ", 11},
                {"-1234567890", 13},
                {"Cost          : ", 11},
                {"65535", 13}});
  ExpectRow(6, {{kListSeparator, 9}});
  ExpectRow(7, {{"To  : ", 15}, {"Fido Central Hub" + Blanks(17), 14}, {"2:280/1027.65535", 10}});
  ExpectRow(8, {{"12-21-126 11:59:59      ", 12}, {"InterMail 2.27/ZedZap", 15}});
  ExpectRow(9, {{"Online Time (In Seconds): ", 11},
                {"7" + Blanks(10), 13},
                {"Bytes Received: ", 11},
                {"1000", 13}});
  ExpectRow(10, {{"Bytes Sent              : ", 11},
                 {"1234567890 ", 13},
                 {"Cost          : ", 11},
                 {"0", 13}});
  ExpectRow(11, {{kListSeparator, 9}});
  ExpectBlankRow(12);
}

TEST_F(CallListTest, AFullPagePausesAndStartsANewPageWithTheSeparator) {
  const struct {
    CallDirection direction;
    int calls;
    int prompts;  // page pauses and the closing prompt
  } cases[] = {
      {Inbound, 4, 1},  {Inbound, 5, 2},  {Inbound, 10, 3}, {Inbound, 11, 3},
      {Outbound, 3, 1}, {Outbound, 4, 2}, {Outbound, 8, 3},
  };
  for (const auto& c : cases) {
    const std::string file = c.direction == Inbound ? "INBOUND.HIS" : "OUTBOUND.HIS";
    std::vector<Call> calls(c.calls + 1, On(2026, 12, 22));
    calls[0] = On(2026, 12, 21);
    WriteCalls(file, calls);
    TheDayIndex.InboundToday = TheDayIndex.OutboundToday = 1;
    const std::string what = file + " with " + std::to_string(c.calls) + " calls";

    // One key short: the list is left waiting at its last prompt until the
    // inactivity timeout ends the session.
    Restart();
    PausesAnswered(c.prompts - 1);
    EXPECT_EQ(List(c.direction, Today), testmachine::kReturned) << what;
    EXPECT_TRUE(TheOutput.SessionOver) << what;

    Restart();
    PausesAnswered(c.prompts);
    EXPECT_EQ(List(c.direction, Today), testmachine::kReturned) << what;
    EXPECT_FALSE(TheOutput.SessionOver) << what;
    EXPECT_FALSE(testmachine::KeysLeft()) << what;
  }
}

TEST_F(CallListTest, FiveInboundCallsFillAPageAndTheClosingPromptStandsOnAnEmptyOne) {
  std::vector<Call> calls(6, On(2026, 12, 22));
  for (int i = 0; i < 6; ++i) calls[i].Node = static_cast<uint16_t>(100 + i);
  WriteCalls("INBOUND.HIS", calls);
  TheDayIndex.InboundToday = 1;

  // What the caller gets, without ANSI: a page of five calls, the page
  // pause, a new page with only the separator, the closing prompt.
  Restart(false);
  ConnectCaller();
  PausesAnswered(2);
  ASSERT_EQ(List(Inbound, Today), testmachine::kReturned) << testmachine::ErrorOutput();
  ClosePort();
  const std::string crlf = "\r\n";
  std::string prompt = crlf + "[Pause]";
  for (int i = 0; i < 7; ++i) prompt += "\b \b";
  std::string want = "\f" + kListSeparator + crlf;
  for (int i = 0; i < 5; ++i)
    want += "From: Fido Central Hub" + Blanks(17) + "2:280/" + std::to_string(101 + i) + crlf +
            "12-22-126 10:00:00      InterMail 2.27/ZedZap" + crlf +
            "Online Time (In Seconds): 60  Bytes Received: 1000  Bytes Sent: 2000" + crlf +
            kListSeparator + crlf;
  want += prompt + "\f" + kListSeparator + crlf + prompt;
  EXPECT_EQ(testmachine::LineTake(1), want);

  // The local screen in colour ends on the new page.
  Restart();
  PausesAnswered(2);
  ASSERT_EQ(List(Inbound, Today), testmachine::kReturned);
  ExpectRow(1, {{kListSeparator, 9}});
  for (uint8_t row = 2; row <= 25; ++row) ExpectBlankRow(row);
}

TEST_F(CallListTest, SpaceOrSStopsTheListAfterTheCallOtherKeysAreDropped) {
  const struct {
    const char* key;
    bool stops;
  } cases[] = {{"s", true}, {"S", true}, {" ", true}, {"x", false}, {"\r", false}};
  std::vector<Call> calls(4, On(2026, 12, 22));
  WriteCalls("INBOUND.HIS", calls);
  TheDayIndex.InboundToday = 1;
  for (const auto& c : cases) {
    Restart();
    testmachine::Type(c.key);  // waiting while the first call is written
    PausesAnswered(1);
    ASSERT_EQ(List(Inbound, Today), testmachine::kReturned) << int(c.key[0]);
    EXPECT_FALSE(testmachine::KeysLeft());
    ExpectRow(5, {{kListSeparator, 9}});
    if (c.stops) {
      ExpectBlankRow(6);
      ExpectBlankRow(7);
    } else {
      ExpectRow(13, {{kListSeparator, 9}});  // all three calls
    }
  }
}

TEST_F(CallListTest, AStartRecordOf0WalksTheFileForTheDayAndItsMonth) {
  Call lastMonth = On(2026, 11, 22);
  lastMonth.Name = "Last Month";
  Call only = On(2026, 12, 22);
  only.Name = "Record Zero";
  Call appended = On(2026, 12, 22);
  appended.Name = "Came Later";
  Call yesterday = On(2026, 12, 21);
  yesterday.Name = "Yesterday";
  const struct {
    const char* what;
    std::vector<Call> calls;
    ReportDay day;
    std::vector<std::string> shown;
  } cases[] = {
      {"the only call of today is record 0", {only, On(2026, 12, 21)}, Today, {"Record Zero"}},
      // The scan found nothing of today; InterMail has written a call since.
      {"a call appended after the scan",
       {lastMonth, On(2026, 12, 5), appended},
       Today,
       {"Came Later"}},
      {"yesterday's only call is record 0", {yesterday, appended}, Yesterday, {"Yesterday"}},
      {"no call of the day in its month", {lastMonth, On(2026, 12, 5)}, Today, {}},
  };
  for (const auto& c : cases) {
    WriteCalls("INBOUND.HIS", c.calls);
    TheDayIndex.InboundToday = TheDayIndex.InboundYesterday = 0;
    Restart();
    PausesAnswered(1);
    ASSERT_EQ(List(Inbound, c.day), testmachine::kReturned) << c.what;
    for (size_t i = 0; i < c.shown.size(); ++i)
      EXPECT_EQ(testmachine::RowText(static_cast<uint8_t>(2 + 4 * i)).substr(6, 12),
                (c.shown[i] + Blanks(12)).substr(0, 12))
          << c.what;
    if (c.shown.empty())
      EXPECT_EQ(testmachine::RowText(3).substr(0, 31), "No inbound calls are available.") << c.what;
    else
      ExpectBlankRow(static_cast<uint8_t>(2 + 4 * c.shown.size()));
  }
}

TEST_F(CallListTest, FromAStartRecordOnOnlyTheDayOfTheMonthIsCompared) {
  Call a = On(2025, 12, 22), b = On(2026, 1, 22), c = On(2026, 12, 22);
  a.Node = 1;
  b.Node = 2;
  c.Node = 3;
  WriteCalls("INBOUND.HIS", {On(2025, 1, 1), a, On(2025, 12, 23), b, c});
  TheDayIndex.InboundToday = 1;
  PausesAnswered(1);
  ASSERT_EQ(List(Inbound, Today), testmachine::kReturned);
  EXPECT_EQ(testmachine::RowText(2).substr(39, 10), "2:280/1   ");
  EXPECT_EQ(testmachine::RowText(6).substr(39, 10), "2:280/2   ");
  EXPECT_EQ(testmachine::RowText(10).substr(39, 10), "2:280/3   ");
  ExpectBlankRow(14);
}

TEST_F(CallListTest, AFileWithARestShowsItsWholeRecordsOnly) {
  // 427 bytes: four calls of today and 19 bytes of a fifth.
  Bytes all;
  for (int i = 0; i < 5; ++i) {
    const Bytes b = HistoryBytes(On(2026, 12, 22));
    all.insert(all.end(), b.begin(), b.end());
  }
  all.resize(427);
  WriteFile("INBOUND.HIS", all);
  TheDayIndex.InboundToday = 0;
  PausesAnswered(1);  // a fifth call would bring a page pause
  ASSERT_EQ(List(Inbound, Today), testmachine::kReturned) << testmachine::ErrorOutput();
  ExpectRow(17, {{kListSeparator, 9}});
  ExpectBlankRow(18);
}

TEST_F(CallListTest, AListInASessionThatIsOverShowsNothingAndWaitsForNothing) {
  WriteCalls("INBOUND.HIS", std::vector<Call>(8, On(2026, 12, 22)));
  TheDayIndex.InboundToday = 1;
  TheOutput.SessionOver = true;
  ASSERT_EQ(List(Inbound, Today), testmachine::kReturned);
  for (uint8_t row = 1; row <= 25; ++row) ExpectBlankRow(row);
}

// --- the last calls ------------------------------------------------------------------------

class LastCallsTest : public ReportsTest {
 protected:
  static int Show() {
    return testmachine::Run([] { ShowLastCalls(); });
  }
};

TEST_F(LastCallsTest, ShowsBothEntriesWithTheTimeOfTheLastInboundCall) {
  Entry in{"Harbour Lights", "BinkleyTerm 2.60/Hydra", 3, 712, 848, 5, 826034829};
  Entry out{"", std::string(40, 'i'), 1, 261, 1044, 0, 949395907};  // its time is not shown
  WriteFile("LASTCALL.IM", LastCallBytes(in, out, {}, {}));
  PausesAnswered(1);
  ASSERT_EQ(Show(), testmachine::kReturned) << testmachine::ErrorOutput();

  const std::string when = Blanks(6) + "03/05/96 14:07:09" + Blanks(16);
  ExpectRow(1, {{kListSeparator, 9}});
  ExpectRow(2, {{"From: ", 15}, {"Harbour Lights" + Blanks(19), 14}, {"3:712/848.5", 13}});
  ExpectRow(3, {{when, 12}, {"BinkleyTerm 2.60/Hydra", 11}});
  ExpectRow(4, {{kListSeparator, 9}});
  ExpectRow(5, {{"To  : ", 15}, {Blanks(33), 14}, {"1:261/1044", 13}});
  ExpectRow(6, {{when, 12}, {std::string(40, 'i'), 11}});
  ExpectRow(7, {{kListSeparator, 9}});
  ExpectBlankRow(8);
  ExpectBlankRow(9);
}

TEST_F(LastCallsTest, TimesOutsideTheConvertibleRangeShowAsDashes) {
  const struct {
    int32_t time;
    std::string shown;
  } cases[] = {
      {0, "01/01/70 00:00:00"},           {949395907, "02/01/100 09:05:07"},
      {2147483647, "01/19/138 03:14:07"}, {-1, "--/--/-- --:--:--"},
      {INT32_MIN, "--/--/-- --:--:--"},
  };
  for (const auto& c : cases) {
    Entry in;
    in.Time = c.time;
    WriteFile("LASTCALL.IM", LastCallBytes(in, {}, {}, {}));
    Restart();
    PausesAnswered(1);
    ASSERT_EQ(Show(), testmachine::kReturned);
    ExpectRow(3, {{Blanks(6) + c.shown + Blanks(16), 12}, {"InterMail 2.27/ZedZap", 11}});
    ExpectRow(6, {{Blanks(6) + c.shown + Blanks(16), 12}, {"InterMail 2.27/ZedZap", 11}});
  }
}

TEST_F(LastCallsTest, TheStopKeyAfterTheFirstEntryEndsTheReportWithoutAPrompt) {
  WriteFile("LASTCALL.IM", LastCallBytes({}, {}, {}, {}));
  testmachine::Type("s");
  ASSERT_EQ(Show(), testmachine::kReturned);
  ExpectRow(4, {{kListSeparator, 9}});
  ExpectBlankRow(5);
  ExpectBlankRow(6);
}

TEST_F(LastCallsTest, AShortFileEndsTheDoorWithError100) {
  Bytes b = LastCallBytes({}, {}, {}, {});
  b.resize(200);
  WriteFile("LASTCALL.IM", b);
  EXPECT_EQ(Show(), 100);
}

// A mailer rewriting LASTCALL.IM in place leaves it short for a moment; the
// door reads it again for about a second before it gives up.
TEST_F(LastCallsTest, AFileShortForAMomentIsReadAgain) {
  const auto ClockMs = [] {
    const DosTime t = DosGetTime();
    return ((t.Hour * 60 + t.Minute) * 60 + t.Second) * 1000 + t.Hundredths * 10;
  };
  const Bytes whole = LastCallBytes({"Harbour Lights"}, {}, {}, {});
  const struct {
    uint32_t shortFor;  // ms until the file is whole again
    int exit;
  } cases[] = {{0, testmachine::kReturned},
               {1, testmachine::kReturned},
               {900, testmachine::kReturned},
               {1100, 100},
               {60000, 100}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shortFor);
    Restart();
    WriteFile("LASTCALL.IM", Bytes(whole.begin(), whole.begin() + (c.shortFor ? 100 : 224)));
    if (c.shortFor != 0)
      testmachine::AtClock(c.shortFor, [this, whole] { WriteFile("LASTCALL.IM", whole); });
    PausesAnswered(1);
    const int before = ClockMs();
    EXPECT_EQ(Show(), c.exit);
    if (c.exit == testmachine::kReturned) {
      ExpectRow(2, {{"From: ", 15}, {"Harbour Lights" + Blanks(19), 14}, {"2:280/1027", 13}});
    } else {
      // The designed error, after about a second of trying.
      EXPECT_NE(testmachine::ErrorOutput().find("Runtime error 100 at "), std::string::npos);
      EXPECT_GE(ClockMs() - before, 900);
      EXPECT_LE(ClockMs() - before, 1500);
    }
  }
}

// --- the activity summary --------------------------------------------------------------------

class SummaryTest : public ReportsTest {
 protected:
  static int Show(ReportDay day) {
    static ReportDay d;
    d = day;
    return testmachine::Run([] { ShowActivitySummary(d); });
  }
  static Counters Make(uint16_t in, uint16_t out, uint16_t human, uint16_t filesIn,
                       uint16_t filesOut, uint16_t completed, uint16_t failed, uint16_t freqs,
                       int32_t received, int32_t sent) {
    Counters c;
    const uint16_t words[8] = {in, out, human, filesIn, filesOut, completed, failed, freqs};
    for (int i = 0; i < 8; ++i) c.Words[i] = words[i];
    c.Received = received;
    c.Sent = sent;
    return c;
  }
  static void ExpectCounter(uint8_t row, const std::string& label, const std::string& value) {
    ExpectRow(row, {{label, 15}, {": ", 13}, {value, 11}});
  }
  static void ExpectSum(uint8_t row, const std::string& label, const std::string& value) {
    ExpectRow(row, {{label, 14}, {": ", 10}, {value, 12}});
  }
};

TEST_F(SummaryTest, TodayShowsTheCountersAndTheirSumsInFourGroups) {
  const Counters today = Make(65535, 2, 3, 4, 6, 12, 3, 8, 2147483647, -7);
  const Counters yesterday = Make(9, 9, 9, 9, 9, 9, 9, 9, 9, 9);
  WriteFile("LASTCALL.IM", LastCallBytes({}, {}, today, yesterday));
  PausesAnswered(1);
  ASSERT_EQ(Show(Today), testmachine::kReturned) << testmachine::ErrorOutput();

  EXPECT_NE(testmachine::RowText(1), Blanks(80));  // the page header
  ExpectRow(3, {{"Today's InterMail Activity", 12}});
  ExpectRow(4, {{kSummarySeparator, 9}});
  ExpectCounter(5, "Inbound Mail Calls      ", "65535");
  ExpectCounter(6, "Outbound Mail Calls     ", "2");
  ExpectCounter(7, "Completed Sessions      ", "12");
  ExpectCounter(8, "Failed Sessions         ", "3");
  ExpectSum(9, "Total Sessions          ", "15");
  ExpectBlankRow(10);
  ExpectCounter(11, "Number of Files Rcvd    ", "4");
  ExpectCounter(12, "Number of Files Sent    ", "6");
  ExpectSum(13, "Total Files Sent        ", "10");
  ExpectBlankRow(14);
  ExpectCounter(15, "Total Bytes Rcvd        ", "2147483647");
  ExpectCounter(16, "Total Bytes Sent        ", "-7");
  ExpectSum(17, "Total Bytes Sent/Rcvd   ", "2147483640");
  ExpectBlankRow(18);
  ExpectCounter(19, "Human (BBS) Callers     ", "3");
  ExpectCounter(20, "Number of File Requests ", "8");
  ExpectRow(21, {{kSummarySeparator, 9}});
  ExpectBlankRow(22);
  ExpectBlankRow(23);
}

TEST_F(SummaryTest, YesterdaysSumsPastTheSignedRangeShowTheirTrueValue) {
  // A total is never shown as a negative number because its counters are large.
  const Counters yesterday = Make(0, 0, 0, 65535, 65535, 30000, 5000, 0, 2147483647, 2147483647);
  WriteFile("LASTCALL.IM", LastCallBytes({}, {}, {}, yesterday));
  PausesAnswered(1);
  ASSERT_EQ(Show(Yesterday), testmachine::kReturned) << testmachine::ErrorOutput();
  ExpectRow(3, {{"Yesterday's InterMail Activity", 12}});
  ExpectCounter(5, "Inbound Mail Calls      ", "0");
  ExpectCounter(7, "Completed Sessions      ", "30000");
  ExpectSum(9, "Total Sessions          ", "35000");
  ExpectCounter(11, "Number of Files Rcvd    ", "65535");
  ExpectSum(13, "Total Files Sent        ", "131070");
  ExpectSum(17, "Total Bytes Sent/Rcvd   ", "4294967294");
}

TEST_F(SummaryTest, TheStopKeyDuringGroupOneEndsAfterTotalSessions) {
  WriteFile("LASTCALL.IM", LastCallBytes({}, {}, {}, {}));
  testmachine::Type("S");
  ASSERT_EQ(Show(Today), testmachine::kReturned);
  ExpectSum(9, "Total Sessions          ", "0");
  ExpectBlankRow(10);
  ExpectBlankRow(11);
  ExpectBlankRow(12);
}

}  // namespace
}  // namespace reports_test
