#include "door/reports/dayindex.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/door/reports/reports_fixture.h"

namespace reports_test {
namespace {

class DayIndexTest : public ReportsTest {
 protected:
  // Runs the scan as start-up does: the cursor at column 1 of row 8, and a
  // key for the pause prompt at its end.
  int Scan() {
    PausesAnswered(1);
    return testmachine::Run([] {
      CrtGotoXY(1, 8);
      BuildDayIndex();
    });
  }
  void Files(const std::vector<Call>& inbound, const std::vector<Call>& outbound) {
    WriteCalls("INBOUND.HIS", inbound);
    WriteCalls("OUTBOUND.HIS", outbound);
  }
};

TEST_F(DayIndexTest, YesterdayIsTheDayBeforeWithEveryFourthYearALeapYear) {
  const struct {
    uint16_t year;
    uint8_t month, day;
    int16_t yesterdayDay, yesterdayMonth;
  } cases[] = {
      {2024, 3, 1, 29, 2},    {2023, 3, 1, 28, 2},  {2000, 3, 1, 29, 2},
      {2100, 3, 1, 29, 2},  // no exception for centuries
      {2026, 1, 1, 31, 12},   {2026, 5, 1, 30, 4},  {2026, 2, 1, 31, 1},
      {2026, 12, 22, 21, 12}, {2026, 10, 1, 30, 9},
  };
  Files({}, {});
  for (const auto& c : cases) {
    Restart();
    testmachine::SetClock(c.year, c.month, c.day, 12, 0, 0);
    StartLocalSession(true);
    ASSERT_EQ(Scan(), testmachine::kReturned) << testmachine::ErrorOutput();
    EXPECT_EQ(TheDayIndex.YesterdayDay, c.yesterdayDay) << c.year << "-" << int(c.month);
    EXPECT_EQ(TheDayIndex.YesterdayMonth, c.yesterdayMonth) << c.year << "-" << int(c.month);
  }
}

TEST_F(DayIndexTest, EachIndexIsTheFirstMatchingRecordFromRecord1On) {
  // Today is 22 December 2026, yesterday 21 December.
  const Call today = On(2026, 12, 22), yesterday = On(2026, 12, 21);
  const struct {
    const char* what;
    std::vector<Call> calls;
    int32_t today, yesterday;
  } cases[] = {
      {"records 0 and 1 of today", {today, today}, 1, 0},
      {"record 0 the only one of today", {today, yesterday}, 0, 1},
      {"same day and month a year before come first",
       {On(2020, 1, 1), On(2025, 12, 21), On(2025, 12, 22), yesterday, today},
       2,
       1},
      {"the same day of another month does not count",
       {On(2026, 1, 1), On(2026, 11, 22), On(2026, 11, 21), yesterday, today, today},
       4,
       3},
      {"nothing of either day", {On(2026, 12, 1), On(2026, 12, 2)}, 0, 0},
      {"one record only", {today}, 0, 0},
  };
  for (const auto& c : cases) {
    // The same records in both files check both passes.
    Files(c.calls, c.calls);
    Restart();
    ASSERT_EQ(Scan(), testmachine::kReturned) << testmachine::ErrorOutput();
    EXPECT_EQ(TheDayIndex.InboundToday, c.today) << c.what;
    EXPECT_EQ(TheDayIndex.InboundYesterday, c.yesterday) << c.what;
    EXPECT_EQ(TheDayIndex.OutboundToday, c.today) << c.what;
    EXPECT_EQ(TheDayIndex.OutboundYesterday, c.yesterday) << c.what;
  }
}

TEST_F(DayIndexTest, TheFilesAreIndexedEachOnItsOwn) {
  Files({On(2026, 12, 20), On(2026, 12, 21), On(2026, 12, 21)},
        {On(2026, 12, 20), On(2026, 12, 20), On(2026, 12, 21), On(2026, 12, 22)});
  ASSERT_EQ(Scan(), testmachine::kReturned) << testmachine::ErrorOutput();
  EXPECT_EQ(TheDayIndex.InboundYesterday, 1);
  EXPECT_EQ(TheDayIndex.InboundToday, 0);
  EXPECT_EQ(TheDayIndex.OutboundYesterday, 2);
  EXPECT_EQ(TheDayIndex.OutboundToday, 3);
}

TEST_F(DayIndexTest, A130RecordFileIsScannedToItsLastRecordAndTheBarFills) {
  // Blocks of 64, 64 and 1 cover records 1 to 129; the days sit at the
  // block edges.
  std::vector<Call> calls(130, On(2026, 12, 1));
  calls[65] = On(2026, 12, 21);
  calls[129] = On(2026, 12, 22);
  Files(calls, {});
  ASSERT_EQ(Scan(), testmachine::kReturned) << testmachine::ErrorOutput();
  EXPECT_EQ(TheDayIndex.InboundYesterday, 65);
  EXPECT_EQ(TheDayIndex.InboundToday, 129);
  ExpectRow(8, {{"Reading ", 14}, {std::string(10, '\xDB'), 11}});
}

TEST_F(DayIndexTest, BothFilesEmptyFindNothingAndLeaveTheBarEmpty) {
  Files({}, {});
  TheDayIndex.InboundToday = 5;  // whatever was there is cleared
  ASSERT_EQ(Scan(), testmachine::kReturned) << testmachine::ErrorOutput();
  EXPECT_EQ(TheDayIndex.InboundToday, 0);
  EXPECT_EQ(TheDayIndex.InboundYesterday, 0);
  EXPECT_EQ(TheDayIndex.OutboundToday, 0);
  EXPECT_EQ(TheDayIndex.OutboundYesterday, 0);
  // The bar begins on the second blank after the label.
  ExpectRow(8, {{"Reading ", 14}, {std::string(10, '\xB0'), 11}});
  // Two line ends after the bar, then the pause prompt's own line.
  EXPECT_EQ(testmachine::CursorRow(), 11);
}

TEST_F(DayIndexTest, TheBarStillFillsWhenTheFilesHoldMoreThan32767Records) {
  // 40,002 records: the 16-bit count of records to examine would be
  // negative, and the bar would never fill.
  std::vector<Call> calls(20001, On(2026, 12, 1));
  Files(calls, calls);
  ASSERT_EQ(Scan(), testmachine::kReturned) << testmachine::ErrorOutput();
  ExpectRow(8, {{"Reading ", 14}, {std::string(10, '\xDB'), 11}});
}

// What the bar sends when UpdateProgressBar is called for every record the
// scan examines, as the scan's progress works, and once more at the end.
int32_t gBarTotal;
std::string BarOfEveryRecord(int32_t total) {
  testmachine::Reset();
  ResetPortState();
  TheOutput = OutputState{};
  TheOutput.LocalOnly = false;
  TheOutput.AnsiMode = true;
  testmachine::ConnectLine(1);
  EXPECT_TRUE(OpenPort(1, 0));
  gBarTotal = total;
  EXPECT_EQ(testmachine::Run([] {
              StartProgressBar(9, 8, 10);
              for (int32_t c = 1; c <= gBarTotal; ++c) UpdateProgressBar(c, gBarTotal);
              UpdateProgressBar(gBarTotal, gBarTotal);
            }),
            testmachine::kReturned);
  ClosePort();
  return testmachine::LineTake(1);
}

TEST_F(DayIndexTest, TheBarSendsWhatAnUpdateForEveryRecordWouldSend) {
  // Small totals fill more than one cell a record; totals that are
  // multiples of 20 put cell edges on exact halves.
  std::vector<int32_t> totals;
  for (int32_t t = 1; t <= 45; ++t) totals.push_back(t);
  for (int32_t t : {59, 60, 61, 99, 100, 101, 199, 200, 201, 1999, 2000, 2001}) totals.push_back(t);
  for (const int32_t total : totals) {
    const std::string want = BarOfEveryRecord(total);
    // Records 1 on of both files: total + 2 records in all, split unevenly;
    // once with neither day in them, once with both days in the first
    // records of each file, after which only the bar is left to the scan.
    for (const bool daysFound : {false, true}) {
      const int32_t inbound = total / 3 + 1;
      std::vector<Call> in(inbound, On(2026, 12, 1)), out(total + 2 - inbound, On(2026, 12, 1));
      if (daysFound) {
        for (std::vector<Call>* calls : {&in, &out}) {
          if (calls->size() > 1) (*calls)[1] = On(2026, 12, 21);
          if (calls->size() > 2) (*calls)[2] = On(2026, 12, 22);
        }
      }
      Files(in, out);
      Restart(true);
      ConnectCaller();
      ASSERT_EQ(Scan(), testmachine::kReturned) << testmachine::ErrorOutput();
      ClosePort();
      const std::string sent = testmachine::LineTake(1);
      // The bar's bytes: from its first cursor move to the line ends after it.
      const size_t from = sent.find("\x1b[8;9H");
      const size_t to = sent.find("\r\n");
      ASSERT_NE(from, std::string::npos) << total;
      ASSERT_NE(to, std::string::npos) << total;
      EXPECT_EQ(sent.substr(from, to - from), want)
          << total << " records, days found " << daysFound;
      EXPECT_EQ(TheDayIndex.OutboundYesterday, daysFound && out.size() > 1 ? 1 : 0) << total;
      EXPECT_EQ(TheDayIndex.OutboundToday, daysFound && out.size() > 2 ? 2 : 0) << total;
    }
  }
}

TEST_F(DayIndexTest, WithoutAnsiASpinnerTurnsEveryTenRecordsAndIsErasedAtTheEnd) {
  const struct {
    int inbound, outbound;
    std::string spinner;  // what the scan sends after the label
  } cases[] = {
      // 24 inbound records to examine: steps 0, 10, 20; 11 outbound: 0, 10.
      {25, 12, "\b \b|\b \b/\b \b-\b \b|\b \b/"},
      // 41 records: the spinner comes round to "|" at step 40.
      {42, 0, "\b \b|\b \b/\b \b-\b \b\\\b \b|"},
      {1, 1, ""},
      {0, 0, ""},
  };
  for (const auto& c : cases) {
    Files(std::vector<Call>(c.inbound, On(2026, 12, 1)),
          std::vector<Call>(c.outbound, On(2026, 12, 1)));
    Restart(false);
    ConnectCaller();
    ASSERT_EQ(Scan(), testmachine::kReturned) << testmachine::ErrorOutput();
    ClosePort();
    const std::string erase = "\b \b";
    std::string pauseErase;
    for (int i = 0; i < 7; ++i) pauseErase += erase;
    EXPECT_EQ(testmachine::LineTake(1),
              "Reading  " + c.spinner + erase + "\r\n\r\n" + "\r\n[Pause]" + pauseErase)
        << c.inbound << " + " << c.outbound << " records";
  }
}

}  // namespace
}  // namespace reports_test
