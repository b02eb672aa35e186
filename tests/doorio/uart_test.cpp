#include "doorio/uart.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "doorio/serial.h"
#include "doorio/uart_regs.h"
#include "platform/bios.h"
#include "platform/ports.h"
#include "tests/support/testmachine.h"

namespace tmc = testmachine;

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom3 = 0x3E8;
// An address no line is wired to.
constexpr uint16_t kOther = 0x2A0;

constexpr tmc::UartChip kEveryChip[] = {
    tmc::UartChip::None,      tmc::UartChip::U8250B,   tmc::UartChip::U16450, tmc::UartChip::U16550,
    tmc::UartChip::U16550A,   tmc::UartChip::Broken,   tmc::UartChip::U16650, tmc::UartChip::U16750,
    tmc::UartChip::ReadsZero, tmc::UartChip::ReadsBack};

std::string HexText(uint16_t n) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string s;
  for (int shift = 12; shift >= 0; shift -= 4) s.push_back(kDigits[(n >> shift) & 0xF]);
  return s;
}

// The door takes the caller's port (COM1) over, as at start-up.
void OpenCallersPort() {
  tmc::ConnectLine(1);
  ResetPortState();
  ASSERT_TRUE(OpenPort(1, 0));
}

std::string Trimmed(const std::string& s) {
  return s.substr(0, s.find_last_not_of(' ') + 1);
}

class UartTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmc::Reset();
    ResetPortState();
  }
  void TearDown() override { ClosePort(); }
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
  // A caller is on the line while the door probes its port: DTR and RTS stay
  // as they are (no loopback, which would hold DTR inactive and hang up the
  // call).
  for (tmc::UartChip chip : kEveryChip) {
    tmc::Reset();
    tmc::SetUart(kCom1, chip);
    OpenCallersPort();
    tmc::ClearPortWrites();
    DetectUart(kCom1);
    for (const tmc::PortWrite& w : tmc::PortWrites()) {
      EXPECT_NE(w.Port, kCom1 + uart::kModemControl) << int(chip);
    }
    ClosePort();
  }
}

// What the door reports for each chip and device the emulated PC has, on the
// caller's own port (taken over, presence read from what the door wrote) and
// at another address (the BIOS naming another UART: the loopback probe).
// Every path that finds a UART leaves its FIFO off, the 16750's 64-byte mode
// included, and its modem control register as it was.
TEST_F(UartTest, EveryChipOnTheCallersPortAndElsewhere) {
  struct Case {
    tmc::UartChip Chip;
    UartType Type;
  };
  const Case cases[] = {
      {tmc::UartChip::None, UartNotPresent},      {tmc::UartChip::U8250B, Uart8250B},
      {tmc::UartChip::U16450, Uart16450},         {tmc::UartChip::U16550, Uart16550},
      {tmc::UartChip::U16550A, Uart16550A},       {tmc::UartChip::Broken, UartBroken},
      {tmc::UartChip::U16650, Uart16550A},        {tmc::UartChip::U16750, Uart16550A},
      {tmc::UartChip::ReadsZero, UartNotPresent}, {tmc::UartChip::ReadsBack, UartNotPresent},
  };
  static_assert(sizeof(cases) / sizeof(cases[0]) == sizeof(kEveryChip) / sizeof(kEveryChip[0]));
  for (const Case& c : cases) {
    for (bool own : {true, false}) {
      SCOPED_TRACE(std::to_string(int(c.Chip)) + (own ? " on the caller's port" : " elsewhere"));
      tmc::Reset();
      const uint16_t base = own ? kCom1 : kOther;
      tmc::SetUart(base, c.Chip);
      OpenCallersPort();
      const uint8_t mcr = tmc::UartRegister(base, uart::kModemControl);
      EXPECT_EQ(DetectUart(base), c.Type);
      EXPECT_EQ(tmc::UartRegister(base, uart::kModemControl), mcr);
      if (c.Type != UartNotPresent) {
        EXPECT_FALSE(tmc::UartFifoEnabled(base));
        EXPECT_FALSE(tmc::UartFifo64Enabled(base));
        EXPECT_EQ(tmc::UartRegister(base, uart::kLineControl), uart::kLcr8N1);
      }
      // The caller's line is still up.
      if (!own || c.Type != UartNotPresent) {
        EXPECT_EQ(tmc::UartRegister(kCom1, uart::kModemControl) & uart::kMcrDtr, uart::kMcrDtr);
      }
      ClosePort();
    }
  }
}

TEST_F(UartTest, DevicesThatAreNoUartAtTheBiosAddress) {
  // The BIOS's COM1 word pointing at DMA page registers: they read back
  // what was written, or read zeros.
  for (uint16_t base : {0x0087, 0x007F}) {
    for (tmc::UartChip device : {tmc::UartChip::ReadsBack, tmc::UartChip::ReadsZero}) {
      SCOPED_TRACE(std::to_string(base) + " " + std::to_string(int(device)));
      tmc::Reset();
      tmc::SetUart(base, device);
      tmc::SetBiosWord(0, base);
      OpenCallersPort();
      ReportUart(StandardComBase(1), "Standard COM", 1);
      ReportUart(BiosComBase(1), "BIOS COM", 1);
      EXPECT_EQ(Trimmed(tmc::RowText(1)), "03F8 Standard COM1 16550A");
      EXPECT_EQ(Trimmed(tmc::RowText(2)), HexText(base) + " BIOS COM1 not present");
      ClosePort();
    }
  }
}

TEST_F(UartTest, A16750LeftInItsSixtyFourByteFifoMode) {
  for (bool own : {true, false}) {
    SCOPED_TRACE(own ? "on the caller's port" : "elsewhere");
    tmc::Reset();
    const uint16_t base = own ? kCom1 : kOther;
    tmc::SetUart(base, tmc::UartChip::U16750);
    // As a BBS or a FOSSIL driver leaves it: the 64-byte FIFO bit is taken
    // only with the divisor latch bit set.
    PortOut(base + uart::kLineControl, uart::kLcr8N1 | uart::kLcrDivisorLatch);
    PortOut(base + uart::kFifoControl, 0x21);
    PortOut(base + uart::kLineControl, uart::kLcr8N1);
    ASSERT_EQ(tmc::UartRegister(base, uart::kInterruptId), 0xE1);
    OpenCallersPort();
    EXPECT_EQ(DetectUart(base), Uart16550A);
    // One byte per interrupt again: the FIFO off, and off in 64-byte mode.
    EXPECT_FALSE(tmc::UartFifoEnabled(base));
    EXPECT_FALSE(tmc::UartFifo64Enabled(base));
    EXPECT_EQ(tmc::UartRegister(base, uart::kInterruptId) & 0xF0, 0);
    ClosePort();
  }
}

TEST_F(UartTest, LaterChipsWithTheirExtraBitsSet) {
  struct Case {
    const char* Name;
    tmc::UartChip Chip;
    uint8_t Mcr, Ier;
    bool Xoff;  // the caller sent XOFF: the 16650's IIR bit 4
  };
  const Case cases[] = {
      {"16750 autoflow", tmc::UartChip::U16750, 0x2B, 0x01, false},
      {"16650 prescaler, IrDA, Xon-any", tmc::UartChip::U16650, 0xEB, 0x01, false},
      {"16650 XOFF interrupt", tmc::UartChip::U16650, 0x0B, 0x20, true},
  };
  for (const Case& c : cases) {
    for (bool own : {true, false}) {
      SCOPED_TRACE(std::string(c.Name) + (own ? " on the caller's port" : " elsewhere"));
      tmc::Reset();
      // Elsewhere: COM3, which a BIOS word can name while the caller is on COM1.
      const uint16_t base = own ? kCom1 : kCom3;
      tmc::SetUart(base, c.Chip);
      tmc::ConnectLine(own ? 1 : 3);
      PortOut(base + uart::kModemControl, c.Mcr);
      PortOut(base + uart::kInterruptEnable, c.Ier);
      if (c.Xoff) {
        tmc::LineSend(own ? 1 : 3, "\x13");
        for (int i = 0; i < 10; ++i) (void)PortIn(kPicMaskPort);
        ASSERT_NE(tmc::UartRegister(base, uart::kInterruptId) & 0x10, 0);
      }
      ASSERT_EQ(tmc::UartRegister(base, uart::kModemControl), c.Mcr);
      OpenCallersPort();
      const uint8_t mcr = tmc::UartRegister(base, uart::kModemControl);
      EXPECT_EQ(DetectUart(base), Uart16550A);
      EXPECT_EQ(tmc::UartRegister(base, uart::kModemControl), mcr);
      ClosePort();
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
