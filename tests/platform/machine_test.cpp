// The emulated PC's UARTs, interrupt controller and vectors, driven through
// the I/O bus as the door drives the real machine.
#include "platform/pc/machine/machine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "doorio/serial.h"
#include "doorio/uart_regs.h"
#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/pc/program/program.h"
#include "platform/pc/screen/screen.h"
#include "platform/ports.h"
#include "tests/support/testmachine.h"

namespace {

using testmachine::UartChip;

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom2 = 0x2F8;
constexpr uint8_t kIrq4Vector = 0x0C;
constexpr uint8_t kIrq4Bit = 0x10;

uint16_t Reg(uint16_t base, uint16_t offset) {
  return static_cast<uint16_t>(base + offset);
}

// Port accesses for the pump: each may deliver one interrupt.
void PumpTimes(int n) {
  for (int i = 0; i < n; ++i) host::PumpMachine();
}

class PcTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::TestMode = true;
    pc::Reset();
  }
  void TearDown() override { pc::Reset(); }
};

// The detection sequence, step by step at the bus; the result codes of the
// UART report (0 none, 1 broken, 2 8250B, 3 16450, 4 16550, 5 16550A).
int DetectByHand(uint16_t base) {
  const uint8_t m = PortIn(Reg(base, uart::kModemControl));
  PortOut(Reg(base, uart::kModemControl), static_cast<uint8_t>(m | uart::kMcrLoopback));
  const uint8_t s = PortIn(Reg(base, uart::kModemStatus));
  PortOut(Reg(base, uart::kModemControl), 0x1A);
  const uint8_t t = PortIn(Reg(base, uart::kModemStatus)) & 0xF0;
  PortOut(Reg(base, uart::kModemStatus), s);
  PortOut(Reg(base, uart::kModemControl), static_cast<uint8_t>(m & 0xEF));
  if (t != 0x90) return 0;
  PortOut(Reg(base, uart::kScratch), 0xAA);
  if (PortIn(Reg(base, uart::kScratch)) != 0xAA) return 2;
  PortOut(Reg(base, uart::kFifoControl), 0x01);
  const uint8_t f = PortIn(Reg(base, uart::kInterruptId)) & 0xC0;
  const int result = f == 0xC0 ? 5 : f == 0x80 ? 4 : f == 0 ? 3 : 1;
  PortOut(Reg(base, uart::kFifoControl), 0x00);
  return result;
}

TEST_F(PcTest, DetectionSequenceTellsEachChipApart) {
  const struct {
    UartChip Chip;
    int Expected;
  } cases[] = {{UartChip::None, 0},
               {UartChip::U8250B, 2},
               {UartChip::U16450, 3},
               {UartChip::U16550, 4},
               {UartChip::U16550A, 5}};
  for (const auto& c : cases) {
    pc::Reset();
    pc::SetChip(kCom1, c.Chip);
    const uint8_t mcrBefore = pc::PeekUart(kCom1, uart::kModemControl);
    EXPECT_EQ(DetectByHand(kCom1), c.Expected) << static_cast<int>(c.Chip);
    EXPECT_EQ(pc::PeekUart(kCom1, uart::kModemControl), mcrBefore) << static_cast<int>(c.Chip);
    EXPECT_FALSE(pc::PeekFifoEnabled(kCom1));
  }
}

TEST_F(PcTest, FifoBitsReadBackPerChipOnlyWhileEnabled) {
  const struct {
    UartChip Chip;
    uint8_t Enabled;
  } cases[] = {{UartChip::U8250B, 0x00},
               {UartChip::U16450, 0x00},
               {UartChip::U16550, 0x80},
               {UartChip::U16550A, 0xC0}};
  for (const auto& c : cases) {
    pc::SetChip(kCom2, c.Chip);
    PortOut(Reg(kCom2, uart::kFifoControl), uart::kFcrEnable);
    EXPECT_EQ(PortIn(Reg(kCom2, uart::kInterruptId)) & 0xC0, c.Enabled);
    EXPECT_EQ(PortIn(Reg(kCom2, uart::kInterruptId)) & 0x0F, uart::kIirNoInterrupt);
    PortOut(Reg(kCom2, uart::kFifoControl), uart::kFcrDisable);
    EXPECT_EQ(PortIn(Reg(kCom2, uart::kInterruptId)) & 0xC0, 0);
  }
}

TEST_F(PcTest, NothingAnswersAtAnEmptyOrUnmappedAddress) {
  pc::SetChip(kCom2, UartChip::None);
  for (uint16_t offset = 0; offset < 8; ++offset) {
    PortOut(Reg(kCom2, offset), 0x00);
    EXPECT_EQ(PortIn(Reg(kCom2, offset)), 0xFF) << offset;
  }
  EXPECT_EQ(PortIn(0x300), 0xFF);
  EXPECT_EQ(PortIn(0x2F0), 0xFF);
  // The standard chip next door is untouched.
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kLineControl)), uart::kLcr8N1);
}

TEST_F(PcTest, ScratchRegisterHoldsAByteExceptOnThe8250B) {
  PortOut(Reg(kCom1, uart::kScratch), 0x5C);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kScratch)), 0x5C);
  pc::SetChip(kCom1, UartChip::U8250B);
  PortOut(Reg(kCom1, uart::kScratch), 0x5C);
  EXPECT_NE(PortIn(Reg(kCom1, uart::kScratch)), 0x5C);
}

TEST_F(PcTest, LoopbackStatusLinesFollowTheControlLines) {
  const struct {
    uint8_t Control;  // DTR, RTS, OUT1, OUT2
    uint8_t Status;   // CTS, DSR, RI, DCD
  } cases[] = {{0x00, 0x00},
               {uart::kMcrDtr, uart::kMsrDsr},
               {uart::kMcrRts, uart::kMsrCts},
               {uart::kMcrOut1, uart::kMsrRi},
               {uart::kMcrOut2, uart::kMsrDcd},
               {0x0A, 0x90},
               {0x0F, 0xF0}};
  for (const auto& c : cases) {
    PortOut(Reg(kCom1, uart::kModemControl), static_cast<uint8_t>(uart::kMcrLoopback | c.Control));
    EXPECT_EQ(PortIn(Reg(kCom1, uart::kModemStatus)) & 0xF0, c.Status) << int(c.Control);
  }
  // Out of loopback, nothing plugged in: every status line is low.
  PortOut(Reg(kCom1, uart::kModemControl), 0x0F);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kModemStatus)) & 0xF0, 0);
}

TEST_F(PcTest, LoopbackSendsTransmittedBytesToTheReceiver) {
  pc::ConnectMemoryLine(1);
  pc::MemoryLineSend(1, "W");  // waits on the wire while the chip is in loopback
  PortOut(Reg(kCom1, uart::kModemControl), uart::kMcrLoopback);
  PortOut(Reg(kCom1, uart::kData), 'x');
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kLineStatus)) & uart::kLsrDataReady, uart::kLsrDataReady);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kData)), 'x');
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kLineStatus)) & uart::kLsrDataReady, 0);
  // A second byte before the first is read overruns the buffer.
  PortOut(Reg(kCom1, uart::kData), '1');
  PortOut(Reg(kCom1, uart::kData), '2');
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kLineStatus)) & 0x03, 0x03);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kLineStatus)) & uart::kLsrOverrun, 0);  // cleared by reading
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kData)), '2');
  EXPECT_EQ(pc::MemoryLineTake(1), "");  // nothing reached the wire
  // Loopback off: the wire's byte arrives.
  PortOut(Reg(kCom1, uart::kModemControl), uart::kMcrDtr | uart::kMcrRts);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kData)), 'W');
}

TEST_F(PcTest, DivisorLatchSharesOffsetsZeroAndOne) {
  PortOut(Reg(kCom1, uart::kInterruptEnable), uart::kIerReceivedData);
  PortOut(Reg(kCom1, uart::kLineControl), uart::kLcr8N1 | uart::kLcrDivisorLatch);
  PortOut(Reg(kCom1, uart::kDivisorLow), 0x30);
  PortOut(Reg(kCom1, uart::kDivisorHigh), 0x01);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kDivisorLow)), 0x30);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kDivisorHigh)), 0x01);
  PortOut(Reg(kCom1, uart::kLineControl), uart::kLcr8N1);
  EXPECT_EQ(pc::PeekDivisor(kCom1), 0x0130);
  EXPECT_EQ(pc::PeekUart(kCom1, 0), 0x30);
  EXPECT_EQ(pc::PeekUart(kCom1, 1), 0x01);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kInterruptEnable)), uart::kIerReceivedData);
  EXPECT_EQ(pc::PeekInterruptEnable(kCom1), uart::kIerReceivedData);
  // Writes to offset 1 without the latch go to IER (top nibble reads 0).
  PortOut(Reg(kCom1, uart::kInterruptEnable), 0xF3);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kInterruptEnable)), 0x03);
  EXPECT_EQ(pc::PeekDivisor(kCom1), 0x0130);
}

TEST_F(PcTest, FreshMachineIsAsABiosLeavesIt) {
  EXPECT_EQ(PortIn(kPicMaskPort), 0xB8);
  EXPECT_TRUE(pc::InterruptsEnabled());
  const uint16_t bases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(BiosDataWord(static_cast<uint16_t>(2 * i)), bases[i]);
    EXPECT_EQ(pc::PeekUart(bases[i], uart::kLineControl), uart::kLcr8N1);
    EXPECT_EQ(pc::PeekDivisor(bases[i]), 12);
    EXPECT_EQ(pc::PeekInterruptEnable(bases[i]), 0);
  }
  pc::SetBiosWord(2, 0);
  EXPECT_EQ(BiosDataWord(2), 0);
  EXPECT_EQ(BiosDataWord(0), 0x3F8);
  // Connecting a line leaves the BIOS table alone.
  pc::ConnectMemoryLine(1);
  EXPECT_EQ(BiosDataWord(6), 0x2E8);
}

TEST_F(PcTest, VectorsHoldDistinctAddressesAndEntriesAreStable) {
  std::vector<FarPointer> seen;
  for (int v = 0; v < 256; ++v) seen.push_back(GetInterruptVector(static_cast<uint8_t>(v)));
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::unique(seen.begin(), seen.end()), seen.end());

  auto a = [] {};
  auto b = [] {};
  const FarPointer ea = InterruptEntry(+a);
  const FarPointer eb = InterruptEntry(+b);
  EXPECT_NE(ea, eb);
  EXPECT_EQ(InterruptEntry(+a), ea);
  EXPECT_TRUE(std::find(seen.begin(), seen.end(), ea) == seen.end());
  SetInterruptVector(kIrq4Vector, ea);
  EXPECT_EQ(pc::Vector(kIrq4Vector), ea);
}

TEST_F(PcTest, PicMaskAndPortWriteLog) {
  pc::ClearPortWrites();
  PortOut(kPicMaskPort, 0xA5);
  EXPECT_EQ(PortIn(kPicMaskPort), 0xA5);
  EXPECT_EQ(pc::PicMask(), 0xA5);
  pc::SetPicMask(0x12);
  EXPECT_EQ(PortIn(kPicMaskPort), 0x12);
  PortOut(Reg(kCom1, uart::kScratch), 7);
  ASSERT_EQ(pc::PortWrites().size(), 2u);
  EXPECT_EQ(pc::PortWrites()[0].Port, kPicMaskPort);
  EXPECT_EQ(pc::PortWrites()[0].Value, 0xA5);
  EXPECT_EQ(pc::PortWrites()[1].Port, Reg(kCom1, uart::kScratch));
  EXPECT_EQ(pc::PortWrites()[1].Value, 7);
}

// --- interrupts ----------------------------------------------------------------------

// What the test handler saw.
struct HandlerLog {
  std::string Bytes;
  int Calls = 0;
  bool InterruptsWereOff = true;
  bool SendEoi = true;
  bool EnableInside = false;
  int Depth = 0;
  int MaxDepth = 0;
};
HandlerLog gLog;

void TestHandler() {
  ++gLog.Calls;
  ++gLog.Depth;
  if (gLog.Depth > gLog.MaxDepth) gLog.MaxDepth = gLog.Depth;
  if (pc::InterruptsEnabled()) gLog.InterruptsWereOff = false;
  if (gLog.EnableInside) EnableInterrupts();
  // The register reads in between give the pump its chances to re-enter.
  (void)PortIn(Reg(kCom1, uart::kLineStatus));
  gLog.Bytes.push_back(static_cast<char>(PortIn(Reg(kCom1, uart::kData))));
  (void)PortIn(Reg(kCom1, uart::kLineStatus));
  DisableInterrupts();
  if (gLog.SendEoi) PortOut(kPicCommandPort, kPicEndOfInterrupt);
  --gLog.Depth;
}

class InterruptTest : public PcTest {
 protected:
  void SetUp() override {
    PcTest::SetUp();
    gLog = HandlerLog();
    pc::ConnectMemoryLine(1);
    SetInterruptVector(kIrq4Vector, InterruptEntry(TestHandler));
  }
  // Takes the port as the driver does: IER receive, OUT2, IRQ 4 unmasked.
  void Arm() {
    PortOut(Reg(kCom1, uart::kInterruptEnable), uart::kIerReceivedData);
    PortOut(Reg(kCom1, uart::kModemControl), uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2);
    PortOut(kPicMaskPort, static_cast<uint8_t>(PortIn(kPicMaskPort) & ~kIrq4Bit));
  }
};

TEST_F(InterruptTest, DeliveredOnlyWhenEveryGateIsOpen) {
  struct Gate {
    const char* Name;
    bool Ier, Out2, Unmasked, If, EoiOwed;
  };
  const Gate cases[] = {
      {"all open", true, true, true, true, false},  {"IER off", false, true, true, true, false},
      {"OUT2 off", true, false, true, true, false}, {"IRQ masked", true, true, false, true, false},
      {"IF clear", true, true, true, false, false}, {"EOI owed", true, true, true, true, true}};
  for (const Gate& g : cases) {
    SetUp();
    PortOut(Reg(kCom1, uart::kInterruptEnable), g.Ier ? uart::kIerReceivedData : 0);
    PortOut(Reg(kCom1, uart::kModemControl),
            static_cast<uint8_t>(uart::kMcrDtr | uart::kMcrRts | (g.Out2 ? uart::kMcrOut2 : 0)));
    PortOut(kPicMaskPort, g.Unmasked ? 0xA8 : 0xB8);
    if (g.EoiOwed) {
      // An earlier interrupt of IRQ 4 that has not had its end of interrupt.
      gLog.SendEoi = false;
      pc::MemoryLineSend(1, "0");
      host::PumpMachine();
      ASSERT_EQ(gLog.Calls, 1) << g.Name;
      gLog = HandlerLog();
    }
    if (!g.If) DisableInterrupts();
    pc::MemoryLineSend(1, "A");
    for (int i = 0; i < 10; ++i) (void)PortIn(Reg(kCom1, uart::kModemStatus));
    const bool all = g.Ier && g.Out2 && g.Unmasked && g.If && !g.EoiOwed;
    EXPECT_EQ(gLog.Calls, all ? 1 : 0) << g.Name;
    EXPECT_EQ(gLog.Bytes, all ? "A" : "") << g.Name;
    // The byte waits in the receive buffer for the gate to open.
    EXPECT_EQ(PortIn(Reg(kCom1, uart::kLineStatus)) & uart::kLsrDataReady,
              all ? 0 : uart::kLsrDataReady)
        << g.Name;
  }
}

TEST_F(InterruptTest, ClosedGateReleasesTheWaitingByteWhenItOpens) {
  Arm();
  DisableInterrupts();
  pc::MemoryLineSend(1, "xy");
  for (int i = 0; i < 5; ++i) (void)PortIn(Reg(kCom1, uart::kModemStatus));
  EXPECT_EQ(gLog.Calls, 0);
  EnableInterrupts();
  EXPECT_EQ(gLog.Bytes, "x");  // at the sti
  PumpTimes(5);
  EXPECT_EQ(gLog.Bytes, "xy");
  EXPECT_EQ(gLog.Calls, 2);
}

TEST_F(InterruptTest, OneBytePerInterruptAndNoneBeforeTheEndOfInterrupt) {
  Arm();
  gLog.SendEoi = false;
  pc::MemoryLineSend(1, "abc");
  for (int i = 0; i < 10; ++i) host::PumpMachine();
  EXPECT_EQ(gLog.Calls, 1);
  EXPECT_EQ(gLog.Bytes, "a");
  gLog.SendEoi = true;
  PortOut(kPicCommandPort, kPicEndOfInterrupt);
  EXPECT_EQ(gLog.Bytes, "ab");  // each pump one interrupt, one byte
  host::PumpMachine();
  EXPECT_EQ(gLog.Bytes, "abc");
  EXPECT_EQ(gLog.Calls, 3);
}

TEST_F(InterruptTest, HandlerRunsWithInterruptsOffAndIretRestoresThem) {
  Arm();
  gLog.EnableInside = true;  // as the driver's handler does
  pc::MemoryLineSend(1, "hello");
  PumpTimes(10);
  EXPECT_EQ(gLog.Bytes, "hello");
  EXPECT_EQ(gLog.Calls, 5);
  EXPECT_TRUE(gLog.InterruptsWereOff);
  EXPECT_EQ(gLog.MaxDepth, 1);  // never entered again while in service
  EXPECT_TRUE(pc::InterruptsEnabled());
}

TEST_F(InterruptTest, BytesAfterAGapArriveOnlyWhenItsTimeHasCome) {
  Arm();
  pc::MemoryLineSend(1, "a");
  pc::MemoryLineWait(1, 100);
  pc::MemoryLineSend(1, "b");
  host::PumpMachine();
  EXPECT_EQ(gLog.Bytes, "a");
  host::AdvanceVirtualClock(99);
  host::PumpMachine();
  EXPECT_EQ(gLog.Bytes, "a");
  host::AdvanceVirtualClock(1);
  host::PumpMachine();
  EXPECT_EQ(gLog.Bytes, "ab");
}

TEST_F(InterruptTest, EveryByteValuePassesBothWays) {
  Arm();
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  pc::MemoryLineSend(1, all);
  PumpTimes(300);
  EXPECT_EQ(gLog.Bytes, all);
  for (int b = 0; b < 256; ++b) PortOut(Reg(kCom1, uart::kData), static_cast<uint8_t>(b));
  EXPECT_EQ(pc::MemoryLineTake(1), all);
  EXPECT_EQ(pc::MemoryLineTake(1), "");
}

TEST_F(InterruptTest, BiosHandlerAcknowledgesAPortItDoesNotServe) {
  SetInterruptVector(kIrq4Vector, pc::Vector(0x0D));  // a BIOS address
  Arm();
  pc::MemoryLineSend(1, "z");
  host::PumpMachine();
  EXPECT_EQ(gLog.Calls, 0);
  // No end of interrupt is owed: the door's handler, once installed, runs
  // as soon as the byte is read and the next one arrives.
  SetInterruptVector(kIrq4Vector, InterruptEntry(TestHandler));
  (void)PortIn(Reg(kCom1, uart::kData));
  pc::MemoryLineSend(1, "q");
  host::PumpMachine();
  EXPECT_EQ(gLog.Bytes, "q");
}

TEST_F(PcTest, ModemStatusFollowsTheMemoryLine) {
  pc::ConnectMemoryLine(2);
  const uint16_t msr = Reg(kCom2, uart::kModemStatus);
  EXPECT_EQ(PortIn(msr) & (uart::kMsrDcd | uart::kMsrCts), uart::kMsrDcd | uart::kMsrCts);
  pc::MemoryLineSetCts(2, false);
  EXPECT_EQ(PortIn(msr) & (uart::kMsrDcd | uart::kMsrCts), uart::kMsrDcd);
  pc::MemoryLineSetCarrier(2, false);
  EXPECT_EQ(PortIn(msr) & uart::kMsrDcd, 0);
  pc::MemoryLineSetCarrier(2, true);
  pc::MemoryLineHangUpAfter(2, 3);
  PortOut(Reg(kCom2, uart::kData), 'a');
  PortOut(Reg(kCom2, uart::kData), 'b');
  EXPECT_NE(PortIn(msr) & uart::kMsrDcd, 0);
  PortOut(Reg(kCom2, uart::kData), 'c');
  EXPECT_EQ(PortIn(msr) & uart::kMsrDcd, 0);
  EXPECT_EQ(pc::MemoryLineTake(2), "abc");
}

// A program that keeps reading a register of a line with carrier and gets the
// same answer is waiting for the line (XON, CTS): the host lets time pass
// meanwhile (on Linux: sleeps on the lines), so what the line brings later
// arrives. On a line without carrier nothing is waited for.
TEST_F(PcTest, ABusyWaitOnALineLetsTimePass) {
  pc::ConnectMemoryLine(1);
  const uint16_t lsr = Reg(kCom1, uart::kLineStatus);
  const uint16_t msr = Reg(kCom1, uart::kModemStatus);
  pc::MemoryLineWait(1, 300);
  pc::MemoryLineSend(1, "\x11");
  const int64_t start = host::NowMilliseconds();
  int reads = 0;
  while ((PortIn(lsr) & uart::kLsrDataReady) == 0 && reads < 100000) ++reads;
  EXPECT_LT(reads, 100000) << "the byte never came";
  EXPECT_GE(host::NowMilliseconds() - start, 300);
  EXPECT_EQ(PortIn(Reg(kCom1, uart::kData)), 0x11);

  // Reads between port writes are no wait: no time passes.
  int64_t now = host::NowMilliseconds();
  for (int i = 0; i < 5000; ++i) {
    PortIn(msr);
    if (i % 500 == 0) PortOut(Reg(kCom1, uart::kScratch), 0);
  }
  EXPECT_EQ(host::NowMilliseconds(), now);
  // Nor are the checks of a dead line.
  pc::MemoryLineSetCarrier(1, false);
  for (int i = 0; i < 5000; ++i) PortIn(msr);
  EXPECT_EQ(host::NowMilliseconds(), now);
}

// A wait on a line that lasts the stall time (no port written, no key
// polled) is a caller who takes nothing: the line's carrier drops, as on a
// hang-up, and the driver's wait ends with it, whatever the caller sends
// meanwhile. A shorter wait is no stall.
TEST_F(PcTest, AWaitOnAStalledLineDropsItsCarrier) {
  struct Case {
    const char* What;
    bool Xoff;           // held by XOFF, else by CTS
    bool Typing;         // the caller sends keys (no XON) during the wait
    uint32_t ReleaseMs;  // CTS comes back after this (0: never)
  };
  const Case cases[] = {
      {"CTS held low", false, false, 0},
      {"CTS held low, keys typed meanwhile", false, true, 0},
      {"XOFF, never XON", true, false, 0},
      {"CTS back before the stall time", false, false, 20000},
  };
  constexpr uint32_t kStallSeconds = 30;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    pc::Reset();
    pc::ConnectMemoryLine(1);
    pc::SetStallSeconds(kStallSeconds);
    ResetPortState();
    ASSERT_TRUE(OpenPort(1, 0));
    if (c.Xoff) {
      pc::MemoryLineSend(1, "\x13");
      PumpTimes(5);
      ASSERT_TRUE(TheDriver.XoffReceived);
    } else {
      pc::MemoryLineSetCts(1, false);
    }
    if (c.Typing) {
      for (int i = 0; i < 20; ++i) {
        pc::MemoryLineWait(1, 2000);
        pc::MemoryLineSend(1, "a");
      }
    }
    if (c.ReleaseMs != 0) {
      host::TimedActionAt = host::VirtualClock() + c.ReleaseMs;
      host::TimedAction = [] { pc::MemoryLineSetCts(1, true); };
    }
    pc::MemoryLineTake(1);
    const int64_t start = host::NowMilliseconds();
    SendByte('x');
    const int64_t waited = host::NowMilliseconds() - start;
    if (c.ReleaseMs != 0) {
      EXPECT_GE(waited, c.ReleaseMs);
      EXPECT_LT(waited, kStallSeconds * 1000);
      EXPECT_TRUE(CarrierDetected());
      EXPECT_EQ(pc::MemoryLineTake(1), "x");
    } else {
      EXPECT_GE(waited, kStallSeconds * 1000);
      EXPECT_LT(waited, (kStallSeconds + 15) * 1000);
      EXPECT_FALSE(CarrierDetected());
    }
    host::TimedAction = nullptr;
    ClosePort();
  }
}

// Taking type-ahead out of the ring between key polls is progress: the polls
// do not sleep (let virtual time pass) once per byte, as an idle run would.
TEST_F(PcTest, DrainingTypeAheadIsNoIdleRun) {
  pc::ConnectMemoryLine(1);
  ResetPortState();
  ASSERT_TRUE(OpenPort(1, 0));
  pc::MemoryLineSend(1, std::string(500, ' '));
  while (TheDriver.ReceiveCount < 500) PumpTimes(1);
  for (int i = 0; i < 2 * console::kIdleRun; ++i) CrtIdle();  // idle by now
  const int64_t start = host::NowMilliseconds();
  int taken = 0;
  while (!CrtKeyPressed() && RemoteKeyWaiting()) {
    ReadRemoteKey();
    ++taken;
  }
  EXPECT_EQ(taken, 500);
  EXPECT_LE(host::NowMilliseconds() - start, 10);
  ClosePort();
}

// The door's own driver on the emulated PC: what it programs, what it
// receives through its interrupt, what it sends, and that it gives it back.
TEST_F(PcTest, DoorDriverReceivesAndSendsThroughTheMachine) {
  pc::ConnectMemoryLine(1);
  ResetPortState();
  const FarPointer before = pc::Vector(kIrq4Vector);
  ASSERT_TRUE(OpenPort(1, 2400));
  EXPECT_EQ(pc::PeekDivisor(kCom1), 48);
  EXPECT_EQ(pc::PicMask() & kIrq4Bit, 0);
  EXPECT_EQ(pc::PeekInterruptEnable(kCom1), uart::kIerReceivedData);
  pc::MemoryLineSend(1, std::string("hi\x13", 3));
  PumpTimes(5);
  EXPECT_TRUE(TheDriver.XoffReceived);
  pc::MemoryLineSend(1, "\x11!");
  PumpTimes(5);
  std::string got;
  while (RemoteKeyWaiting()) got.push_back(static_cast<char>(ReadRemoteKey()));
  EXPECT_EQ(got, "hi!");
  EXPECT_TRUE(CarrierDetected());
  for (char c : std::string("OK\r\n")) SendByte(static_cast<uint8_t>(c));
  EXPECT_EQ(pc::MemoryLineTake(1), "OK\r\n");
  ClosePort();
  EXPECT_EQ(pc::Vector(kIrq4Vector), before);
  EXPECT_EQ(pc::PicMask(), 0xB8);
  EXPECT_TRUE(pc::InterruptsEnabled());
  EXPECT_EQ(pc::PeekUart(kCom1, uart::kModemControl) & 0x03, 0x03);  // DTR, RTS still up
}

// An interrupt-driven BBS as the door finds it and gets it back: its own
// handler on IRQ 4 serves every source the UART names, as such handlers do.
struct BbsLog {
  int Calls = 0;
  std::string Bytes;
};
BbsLog gBbs;

void BbsHandler() {
  ++gBbs.Calls;
  constexpr uint8_t kIirSource = 0x06;
  constexpr uint8_t kIirModemStatus = 0x00;
  constexpr uint8_t kIirLineStatus = 0x06;
  for (int sources = 0; sources < 8; ++sources) {
    const uint8_t iir = PortIn(Reg(kCom1, uart::kInterruptId));
    if (iir & uart::kIirNoInterrupt) break;
    const uint8_t source = iir & kIirSource;
    if (source == uart::kIirReceivedData)
      gBbs.Bytes.push_back(static_cast<char>(PortIn(Reg(kCom1, uart::kData))));
    else if (source == kIirLineStatus)
      (void)PortIn(Reg(kCom1, uart::kLineStatus));
    else if (source == kIirModemStatus)
      (void)PortIn(Reg(kCom1, uart::kModemStatus));
    // The transmitter's source is cleared by reading the identification.
  }
  PortOut(kPicCommandPort, kPicEndOfInterrupt);
}

TEST_F(PcTest, TheBbsGetsItsPortBackAlive) {
  // The BBS enabled receive only, receive and transmitter, or every source;
  // after the door its handler must hear the caller again.
  for (uint8_t ier : {0x01, 0x03, 0x0F}) {
    SCOPED_TRACE(int(ier));
    pc::Reset();
    gBbs = BbsLog();
    pc::ConnectMemoryLine(1);
    SetInterruptVector(kIrq4Vector, InterruptEntry(BbsHandler));
    PortOut(Reg(kCom1, uart::kInterruptEnable), ier);
    PortOut(Reg(kCom1, uart::kModemControl), uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2);
    PortOut(kPicMaskPort, static_cast<uint8_t>(PortIn(kPicMaskPort) & ~kIrq4Bit));
    pc::MemoryLineSend(1, "bbs");
    PumpTimes(20);
    ASSERT_EQ(gBbs.Bytes, "bbs");

    ResetPortState();
    ASSERT_TRUE(OpenPort(1, 0));
    pc::MemoryLineSend(1, "door");
    PumpTimes(20);
    for (char c : std::string("menu\r\n")) SendByte(static_cast<uint8_t>(c));
    std::string got;
    while (RemoteKeyWaiting()) got.push_back(static_cast<char>(ReadRemoteKey()));
    EXPECT_EQ(got, "door");
    ClosePort();
    EXPECT_EQ(pc::PeekInterruptEnable(kCom1), ier);
    EXPECT_EQ(pc::Vector(kIrq4Vector), InterruptEntry(BbsHandler));

    gBbs.Bytes.clear();
    pc::MemoryLineSend(1, "back at the bbs");
    PumpTimes(100);
    EXPECT_EQ(gBbs.Bytes, "back at the bbs");
  }
}

}  // namespace
