#include "feed/state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(FeedState, RoundTripsThroughItsText) {
  FeedState s;
  s.HaveCountersDay = true;
  s.CountersDay = 20809;
  s.Marks[kFdInHist] = {true, 232, 250, 0x3d5c5f94, 0xFFFFFFFF, "/var/log/binkd/in his"};
  s.Marks[kBinLog] = {true, 0, 0, 0, 0, "binkd.sts"};
  const std::string text = FormatState(s);
  EXPECT_EQ(text,
            "wendfeed-state 1\n"
            "counters-day 20809\n"
            "fdinhist 232 250 3d5c5f94 ffffffff /var/log/binkd/in his\n"
            "binlog 0 0 00000000 00000000 binkd.sts\n");
  FeedState back;
  std::string error;
  ASSERT_TRUE(ParseState(text, back, error)) << error;
  EXPECT_TRUE(back.HaveCountersDay);
  EXPECT_EQ(back.CountersDay, 20809);
  EXPECT_TRUE(back.Marks[kFdInHist].Known);
  EXPECT_EQ(back.Marks[kFdInHist].Offset, 232u);
  EXPECT_EQ(back.Marks[kFdInHist].Size, 250u);
  EXPECT_EQ(back.Marks[kFdInHist].HeadCrc, 0x3d5c5f94u);
  EXPECT_EQ(back.Marks[kFdInHist].TailCrc, 0xFFFFFFFFu);
  EXPECT_EQ(back.Marks[kFdInHist].Path, "/var/log/binkd/in his");
  EXPECT_FALSE(back.Marks[kFdOutHist].Known);
  EXPECT_EQ(back.Marks[kBinLog].Path, "binkd.sts");
  EXPECT_EQ(FormatState(back), text);
}

TEST(FeedState, KeepsTheTextLogsMarksAndTheSourcesFirstSessions) {
  FeedState s;
  s.HaveFirstSession[kFdOutHist] = true;
  s.FirstSession[kFdOutHist] = 1797925273;
  s.Logs.Files.push_back({4096, 0xc4dff82d, 14967, 3301, "/var/log/binkd/binkd.1.gz"});
  s.Logs.Files.push_back({120, 0x0000abcd, 120, 120, "/var/log/binkd/binkd"});
  s.Logs.HaveResume = true;
  s.Logs.ResumeFile = 1;
  s.Logs.ResumeAt = 60;
  const std::string text = FormatState(s);
  EXPECT_EQ(text,
            "wendfeed-state 1\n"
            "first-session fdouthist 1797925273\n"
            "binkd-log 4096 c4dff82d 14967 3301 /var/log/binkd/binkd.1.gz\n"
            "binkd-log 120 0000abcd 120 120 /var/log/binkd/binkd\n"
            "binkd-log-resume 1 60\n");
  FeedState back;
  std::string error;
  ASSERT_TRUE(ParseState(text, back, error)) << error;
  EXPECT_TRUE(back.HaveFirstSession[kFdOutHist]);
  EXPECT_FALSE(back.HaveFirstSession[kFdInHist]);
  ASSERT_EQ(back.Logs.Files.size(), 2u);
  EXPECT_EQ(back.Logs.Files[0].Path, "/var/log/binkd/binkd.1.gz");
  EXPECT_EQ(back.Logs.Files[0].Read, 14967u);
  EXPECT_EQ(back.Logs.Files[0].Size, 3301u);
  EXPECT_EQ(back.Logs.ResumeAt, 60u);
  EXPECT_EQ(FormatState(back), text);
}

// A log missing since a time: the time goes before "missed", which older
// readers take as the line's last word; a line of theirs has no time.
TEST(FeedState, KeepsWhenTheResumeLogWentMissing) {
  const std::string head =
      "wendfeed-state 1\nbinkd-log 120 0000abcd 120 120 /var/log/binkd/binkd\n";
  struct Case {
    const char* resume;
    int64_t missedAt;
  } cases[] = {{"binkd-log-resume 0 60 1798000000 missed\n", 1798000000},
               {"binkd-log-resume 0 60 missed\n", 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resume);
    FeedState back;
    std::string error;
    ASSERT_TRUE(ParseState(head + c.resume, back, error)) << error;
    EXPECT_TRUE(back.Logs.ResumeMissed);
    EXPECT_EQ(back.Logs.ResumeAt, 60u);
    EXPECT_EQ(back.Logs.ResumeMissedAt, c.missedAt);
  }
  FeedState s;
  std::string error;
  ASSERT_TRUE(ParseState(head + cases[0].resume, s, error)) << error;
  EXPECT_EQ(FormatState(s), head + cases[0].resume);
}

TEST(FeedState, RefusesWhatIsNoStateFile) {
  const char* bad[] = {
      "",
      "wendfeed-state 2\n",
      "wendfeed-state 1\nfdinhist 1 2 3\n",
      "wendfeed-state 1\ncounters-day soon\n",
      "wendfeed-state 1\nfdsomething 0 0 0 0 x\n",
      "wendfeed-state 1\nbinkd-log 1 2 3\n",
      "wendfeed-state 1\nfirst-session nothing 5\n",
      // A resume point in no log.
      "wendfeed-state 1\nbinkd-log 1 2 3 4 x\nbinkd-log-resume 1 0\n",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    FeedState s;
    std::string error;
    EXPECT_FALSE(ParseState(text, s, error));
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
