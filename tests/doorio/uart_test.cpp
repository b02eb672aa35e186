#include "doorio/uart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "doorio/uart_regs.h"
#include "platform/bios.h"
#include "platform/pc/testmachine.h"
#include "platform/ports.h"

namespace tmc = testmachine;

namespace {

constexpr uint16_t kCom1 = 0x3F8;

std::string Trimmed(const std::string& s) {
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override { tmc::Reset(); }
};

TEST_F(UartTest, DetectsEveryChipAndReportsIt) {
  struct Case {
    tmc::UartChip Chip;
    UartType Type;
    const char* Report;
  };
  for (const Case& c : {Case{tmc::UartChip::None, UartNotPresent, "03F8 Standard COM1 not present"},
                        Case{tmc::UartChip::U8250B, Uart8250B, "03F8 Standard COM1 8250B"},
                        Case{tmc::UartChip::U16450, Uart16450, "03F8 Standard COM1 16450"},
                        Case{tmc::UartChip::U16550, Uart16550, "03F8 Standard COM1 16550"},
                        Case{tmc::UartChip::U16550A, Uart16550A, "03F8 Standard COM1 16550A"},
                        Case{tmc::UartChip::Broken, UartBroken, "03F8 Standard COM1 broken"}}) {
    SCOPED_TRACE(c.Report);
    tmc::Reset();
    tmc::SetUart(kCom1, c.Chip);
    EXPECT_EQ(DetectUart(kCom1), c.Type);
    ReportUart(kCom1, "Standard COM", 1);
    EXPECT_EQ(Trimmed(tmc::RowText(1)), c.Report);
    // The report ends its line, on the local screen only.
    EXPECT_EQ(tmc::CursorColumn(), 1);
    EXPECT_EQ(tmc::CursorRow(), 2);
    EXPECT_EQ(tmc::LineTake(1), "");
  }
}

TEST_F(UartTest, ProbeLeavesModemControlAsFoundAndTheFifoOff) {
  for (tmc::UartChip chip : {tmc::UartChip::U8250B, tmc::UartChip::U16450, tmc::UartChip::U16550,
                             tmc::UartChip::U16550A}) {
    tmc::Reset();
    tmc::SetUart(kCom1, chip);
    for (uint8_t mcr : {0x00, 0x0B, 0x03, 0x08}) {
      PortOut(kCom1 + uart::kModemControl, mcr);
      DetectUart(kCom1);
      EXPECT_EQ(tmc::UartRegister(kCom1, uart::kModemControl), mcr) << int(mcr);
      EXPECT_FALSE(tmc::UartFifoEnabled(kCom1));
    }
  }
  // The FIFO is switched off again, and the scratch register holds the pattern.
  tmc::SetUart(kCom1, tmc::UartChip::U16550A);
  PortOut(kCom1 + uart::kFifoControl, uart::kFcrEnable);
  ASSERT_TRUE(tmc::UartFifoEnabled(kCom1));
  EXPECT_EQ(DetectUart(kCom1), Uart16550A);
  EXPECT_FALSE(tmc::UartFifoEnabled(kCom1));
  EXPECT_EQ(tmc::UartRegister(kCom1, uart::kScratch), 0xAA);
}

TEST_F(UartTest, AbsentUartAnd8250BSkipTheFifoSteps) {
  // Nothing there and the 8250B end before the FIFO steps.
  for (tmc::UartChip chip : {tmc::UartChip::None, tmc::UartChip::U8250B}) {
    tmc::Reset();
    tmc::SetUart(kCom1, chip);
    tmc::ClearPortWrites();
    DetectUart(kCom1);
    for (const tmc::PortWrite& w : tmc::PortWrites()) {
      EXPECT_NE(w.Port, kCom1 + uart::kFifoControl);
    }
  }
}

TEST_F(UartTest, ProbeNeverTouchesTheModemControlLines) {
  // A caller is on the line while the door probes: DTR and RTS stay as they
  // are (no loopback, which would hold DTR inactive and hang up the call).
  for (tmc::UartChip chip :
       {tmc::UartChip::None, tmc::UartChip::U8250B, tmc::UartChip::U16450, tmc::UartChip::U16550,
        tmc::UartChip::U16550A, tmc::UartChip::Broken}) {
    tmc::Reset();
    tmc::SetUart(kCom1, chip);
    tmc::ClearPortWrites();
    DetectUart(kCom1);
    for (const tmc::PortWrite& w : tmc::PortWrites()) {
      EXPECT_NE(w.Port, kCom1 + uart::kModemControl) << int(chip);
    }
  }
}

TEST_F(UartTest, BaseZeroIsNotDefinedAndTouchesNoPort) {
  tmc::ClearPortWrites();
  ReportUart(0, "BIOS COM", 2);
  EXPECT_EQ(Trimmed(tmc::RowText(1)), "0000 BIOS COM2 not defined");
  EXPECT_TRUE(tmc::PortWrites().empty());
}

TEST_F(UartTest, StandardAndBiosAddresses) {
  const uint16_t standard[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8, 0x3E8, 0x2E8};
  for (uint16_t n = 1; n <= 6; ++n) EXPECT_EQ(StandardComBase(n), standard[n - 1]) << n;

  EXPECT_EQ(BiosComBase(1), 0x3F8);
  EXPECT_EQ(BiosComBase(4), 0x2E8);
  tmc::SetBiosWord(2, 0x3E8);
  tmc::SetBiosWord(6, 0);
  EXPECT_EQ(BiosComBase(2), 0x3E8);
  EXPECT_EQ(BiosComBase(4), 0);
  // The BIOS table has four ports; the words after it are the printer ports.
  tmc::SetBiosWord(8, 0x378);
  EXPECT_EQ(BiosComBase(5), 0);
  EXPECT_EQ(BiosComBase(0), 0);

  ReportUart(StandardComBase(2), "Standard COM", 2);
  EXPECT_EQ(Trimmed(tmc::RowText(1)), "02F8 Standard COM2 16550A");
}

}  // namespace
