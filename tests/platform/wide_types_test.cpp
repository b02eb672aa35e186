// What a 32-bit system (armhf, a Raspberry Pi) must not break: history
// files that grow past 2 GB over the years and dates past January 2038.
// The build asks glibc for 64-bit off_t and time_t there.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <tuple>

#include "feed/convert.h"
#include "formats/binkd/binkd.h"
#include "platform/pc/dosfiles/dosfiles.h"
#include "tests/support/scoped_time_zone.h"

static_assert(sizeof(off_t) >= 8, "files past 2 GB need a 64-bit off_t");
static_assert(sizeof(time_t) >= 8, "dates past 2038 need a 64-bit time_t");

namespace {

// 2040-02-29 13:14:15 UTC, past the 32-bit time_t's last second.
constexpr int64_t kLeapDay2040 = 2214134055;
static_assert(kLeapDay2040 > INT32_MAX);

class InUtc : public ::testing::Test {
 private:
  ScopedTimeZone zone_{"UTC0"};
};

TEST_F(InUtc, TheDoorsCalendarGoesPast2038) {
  host::Calendar c{};
  host::LocalCalendar(kLeapDay2040 * 1000, c);
  EXPECT_EQ(c.Year, 2040);
  EXPECT_EQ(c.Month, 2);
  EXPECT_EQ(c.Day, 29);
  EXPECT_EQ(c.DayOfWeek, 3);  // a Wednesday
  EXPECT_EQ(c.Hour, 13);
  EXPECT_EQ(c.Minute, 14);
  EXPECT_EQ(c.Second, 15);
}

TEST(WideTypes, AHistoryRecordOfACallPast2038) {
  // The mailer's local seconds are unsigned 32-bit: they reach 2106.
  for (const auto& [seconds, year, month, day] :
       {std::tuple<uint32_t, int, int, int>{static_cast<uint32_t>(kLeapDay2040), 2040, 2, 29},
        {4102444800u, 2100, 1, 1}}) {
    FdHistRecord r;
    r.Zone = 2;
    r.Net = 5020;
    r.Node = 1;
    r.TimeStart = seconds;
    r.TimeEnd = seconds + 60;
    const HistoryRecord h = HistoryFromFdHist(r, Inbound);
    EXPECT_EQ(h.Year, year) << seconds;
    EXPECT_EQ(h.Month, month) << seconds;
    EXPECT_EQ(h.Day, day) << seconds;
  }
}

TEST(WideTypes, AFilePast2GigabytesIsReadAndSizedWhole) {
  char path[] = "/tmp/wendle-wide-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  unlink(path);
  // A sparse file: 3 GB of hole, then a record's worth of bytes.
  constexpr int64_t kAt = int64_t{3} << 30;
  const host::HostFile file = fd;
  ASSERT_EQ(host::HostSeek(file, kAt), kDosOk);
  ASSERT_EQ(host::HostWrite(file, "WEND", 4), kDosOk);
  int64_t size = 0, at = 0;
  ASSERT_EQ(host::HostSize(file, size), kDosOk);
  EXPECT_EQ(size, kAt + 4);
  ASSERT_EQ(host::HostSeek(file, kAt + 1), kDosOk);
  ASSERT_EQ(host::HostTell(file, at), kDosOk);
  EXPECT_EQ(at, kAt + 1);
  char got[3] = {};
  size_t n = 0;
  ASSERT_EQ(host::HostRead(file, got, sizeof got, n), kDosOk);
  EXPECT_EQ(std::string(got, n), "END");
  ASSERT_EQ(host::HostSkip(file, -int64_t{4}), kDosOk);
  ASSERT_EQ(host::HostTell(file, at), kDosOk);
  EXPECT_EQ(at, kAt);
  EXPECT_EQ(host::HostClose(file), kDosOk);
}

}  // namespace
