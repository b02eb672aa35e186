// The test machine itself: a fresh machine after Reset, the key script with
// its gaps in virtual time, the starvation watch, and Run's exit codes.
#include "tests/support/testmachine.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/dos.h"
#include "platform/pc/program/program.h"
#include "platform/ports.h"

namespace {

namespace machine = testmachine;

class TestMachineTest : public ::testing::Test {
 protected:
  void SetUp() override { machine::Reset(); }
  void TearDown() override { machine::Reset(); }
};

TEST_F(TestMachineTest, ResetGivesAFreshMachine) {
  // Dirty everything Reset promises to clean.
  machine::Type("abc");
  machine::SetClock(1990, 1, 1, 0, 0, 0);
  machine::SetDosVersion(3);
  machine::SetArgs({"ONE", "TWO"});
  machine::MapDrive('C', "/tmp");
  machine::SetPicMask(0x00);
  CrtWrite("dirt");
  EXPECT_EQ(machine::Run([] { RunError(2); }), 2);

  machine::Reset();
  EXPECT_FALSE(machine::KeysLeft());
  EXPECT_EQ(machine::ErrorOutput(), "");
  EXPECT_EQ(DosArgCount(), 0);
  EXPECT_EQ(DosMajorVersion(), 6);
  EXPECT_EQ(DosFindFirst("C:\\*.*", kAttrAny), kDosPathNotFound);  // no drive mappings
  DosDate d = DosGetDate();
  DosTime t = DosGetTime();
  EXPECT_EQ(d.Year, 2026);
  EXPECT_EQ(d.Month, 12);
  EXPECT_EQ(d.Day, 22);
  EXPECT_EQ(t.Hour, 12);
  EXPECT_EQ(t.Minute, 0);
  EXPECT_EQ(t.Second, 0);
  EXPECT_EQ(host::NowMilliseconds() % 1000, 0);

  EXPECT_EQ(machine::ScreenText(), std::string(24, '\n'));
  EXPECT_EQ(machine::RowAttrs(25), std::vector<uint8_t>(80, 7));
  EXPECT_EQ(machine::CursorColumn(), 1);
  EXPECT_EQ(machine::CursorRow(), 1);
  EXPECT_EQ(machine::BellCount(), 0);

  EXPECT_EQ(machine::PicMask(), 0xB8);
  EXPECT_TRUE(machine::InterruptsEnabled());
  const uint16_t comTable[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (uint16_t i = 0; i < 4; ++i)
    EXPECT_EQ(BiosDataWord(kBiosComPortTable + 2 * i), comTable[i]) << "COM" << i + 1;
}

// The virtual time at which the program read each key.
std::vector<int64_t> gReadAt;
std::vector<uint8_t> gKeysRead;

void ReadKeysUntilStarved() {
  for (;;) {
    uint8_t k = CrtReadKey();
    gKeysRead.push_back(k);
    gReadAt.push_back(host::NowMilliseconds());
  }
}

TEST_F(TestMachineTest, KeyScriptGapsPassInVirtualTime) {
  gReadAt.clear();
  gKeysRead.clear();
  const int64_t start = host::NowMilliseconds();
  machine::Wait(1000);  // from now: nothing read yet
  machine::Type("ab");
  machine::Wait(5000);  // from the moment b is read
  machine::TypeExtended(0x3B);
  EXPECT_TRUE(machine::KeysLeft());
  EXPECT_EQ(machine::Run(ReadKeysUntilStarved), machine::kStarved);
  EXPECT_FALSE(machine::KeysLeft());
  ASSERT_EQ(gKeysRead, (std::vector<uint8_t>{'a', 'b', 0, 0x3B}));
  // Idle polling lets time pass in small steps, so a key comes a little
  // after its moment, never before.
  const int64_t slack = 200;
  EXPECT_GE(gReadAt[0] - start, 1000);
  EXPECT_LE(gReadAt[0] - start, 1000 + slack);
  EXPECT_LE(gReadAt[1] - gReadAt[0], slack);
  EXPECT_GE(gReadAt[2] - gReadAt[1], 5000);
  EXPECT_LE(gReadAt[2] - gReadAt[1], 5000 + slack);
  EXPECT_EQ(gReadAt[3], gReadAt[2]);  // the scan code follows at once
}

TEST_F(TestMachineTest, KeyPressedOnlyOnceTheGapHasPassed) {
  machine::Type("x");
  machine::Wait(3000);
  machine::Type("y");
  static bool before, after;
  static uint8_t first, second;
  EXPECT_EQ(machine::Run([] {
              first = CrtReadKey();
              host::SleepMilliseconds(2900);
              before = CrtKeyPressed();
              host::SleepMilliseconds(200);
              after = CrtKeyPressed();
              second = CrtReadKey();
              DosExit(0);
            }),
            0);
  EXPECT_EQ(first, 'x');
  EXPECT_FALSE(before);
  EXPECT_TRUE(after);
  EXPECT_EQ(second, 'y');
}

TEST_F(TestMachineTest, AProgramThatWaitsForeverStarves) {
  // No key left: starved two hours of waiting after the last key was read.
  machine::Type("k");
  static int64_t keyAt;
  const int64_t start = host::NowMilliseconds();
  EXPECT_EQ(machine::Run([] {
              CrtReadKey();
              keyAt = host::NowMilliseconds();
              for (;;) host::SleepMilliseconds(1000);
            }),
            machine::kStarved);
  EXPECT_EQ(host::NowMilliseconds() - keyAt, 2 * 3600 * 1000);

  // Keys that the program never reads: starved after 48 hours of the run.
  machine::Type("never read");
  const int64_t second = host::NowMilliseconds();
  EXPECT_EQ(machine::Run([] {
              for (;;) host::SleepMilliseconds(60000);
            }),
            machine::kStarved);
  EXPECT_EQ(host::NowMilliseconds() - second, 48 * 3600 * 1000);
  EXPECT_GT(second, start);
}

TEST_F(TestMachineTest, AdvanceClockMovesTheDosClock) {
  machine::SetClock(2026, 12, 22, 23, 59, 59);
  machine::AdvanceClock(1500);
  DosDate d = DosGetDate();
  DosTime t = DosGetTime();
  EXPECT_EQ(d.Day, 23);
  EXPECT_EQ(d.DayOfWeek, 3);  // Wednesday
  EXPECT_EQ(t.Hour, 0);
  EXPECT_EQ(t.Second, 0);
  EXPECT_EQ(t.Hundredths, 50);
}

TEST_F(TestMachineTest, RunReturnsTheExitCodeAndRunsAgain) {
  EXPECT_EQ(machine::Run([] {}), machine::kReturned);
  EXPECT_EQ(machine::Run([] { DosExit(0); }), 0);
  EXPECT_EQ(machine::Run([] { DosExit(255); }), 255);
  EXPECT_EQ(machine::Run([] { RunError(101); }), 101);
  EXPECT_EQ(machine::Run([] { RunError(5); }), 5);
  // Both reports were kept, in order.
  std::string errors = machine::ErrorOutput();
  EXPECT_EQ(errors.find("Runtime error 101 at "), 0u);
  EXPECT_NE(errors.find("\nRuntime error 5 at "), std::string::npos);
}

}  // namespace
