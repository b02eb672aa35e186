#include "doorio/serial.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "doorio/uart_regs.h"
#include "platform/ports.h"
#include "tests/support/testmachine.h"

namespace tmc = testmachine;

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint8_t kIrq4Bit = 0x10;

// The emulated PC delivers received bytes at port accesses: give it plenty.
void Pump(int accesses) {
  for (int i = 0; i < accesses; ++i) (void)PortIn(kPicMaskPort);
}

// A byte for position i that is neither XON nor XOFF.
uint8_t DataByte(int i) {
  return static_cast<uint8_t>('A' + i % 50);
}

std::string DataBytes(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s.push_back(static_cast<char>(DataByte(i)));
  return s;
}

std::string ReadAll() {
  std::string s;
  while (RemoteKeyWaiting()) s.push_back(static_cast<char>(ReadRemoteKey()));
  return s;
}

class SerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    tmc::Reset();
    ResetPortState();
  }
  void TearDown() override { ClosePort(); }

  // Connects COM1, opens it and forgets the writes so far.
  void OpenCom1() {
    tmc::ConnectLine(1);
    ASSERT_TRUE(OpenPort(1, 0));
    tmc::LineTake(1);
    tmc::ClearPortWrites();
  }
};

// What a port's registers and the controller look like before the door
// takes the port over; chosen to differ from what OpenPort writes.
struct FoundState {
  uint8_t Lcr, Ier, Mask;
  FarPointer Vec;
};

void Arrange(uint16_t base, uint8_t vector, const FoundState& s) {
  PortOut(static_cast<uint16_t>(base + uart::kLineControl), 0x00);
  PortOut(static_cast<uint16_t>(base + uart::kInterruptEnable), s.Ier);
  PortOut(static_cast<uint16_t>(base + uart::kLineControl), s.Lcr);
  tmc::SetPicMask(s.Mask);
  SetInterruptVector(vector, s.Vec);
}

void ExpectFound(uint16_t base, uint8_t vector, const FoundState& s) {
  EXPECT_EQ(tmc::UartRegister(base, uart::kLineControl), s.Lcr);
  EXPECT_EQ(tmc::UartIer(base), s.Ier);
  EXPECT_EQ(tmc::PicMask(), s.Mask);
  EXPECT_EQ(tmc::Vector(vector), s.Vec);
  EXPECT_TRUE(tmc::InterruptsEnabled());
}

TEST_F(SerialTest, OpenTakesOverEachPortAndCloseGivesItBack) {
  struct Case {
    uint16_t Com, Base;
    uint8_t Irq;
  };
  for (const Case& c :
       {Case{1, 0x3F8, 4}, Case{2, 0x2F8, 3}, Case{3, 0x3E8, 4}, Case{4, 0x2E8, 3}}) {
    SCOPED_TRACE(c.Com);
    tmc::Reset();
    ResetPortState();
    const uint8_t vector = static_cast<uint8_t>(8 + c.Irq);
    const FoundState found{0x1B, 0x02, 0xFF, 0x12345678};
    Arrange(c.Base, vector, found);
    const uint8_t mcrBefore = tmc::UartRegister(c.Base, uart::kModemControl);

    ASSERT_TRUE(OpenPort(c.Com, 0));
    EXPECT_TRUE(TheDriver.PortInstalled);
    EXPECT_EQ(TheDriver.PortBase, c.Base);
    EXPECT_EQ(TheDriver.PortIrq, c.Irq);
    EXPECT_EQ(tmc::UartRegister(c.Base, uart::kLineControl), uart::kLcr8N1);
    EXPECT_EQ(tmc::UartIer(c.Base), uart::kIerReceivedData);
    EXPECT_EQ(tmc::PicMask(), static_cast<uint8_t>(0xFF & ~(1u << c.Irq)));
    EXPECT_EQ(tmc::Vector(vector), InterruptEntry(ReceiveInterrupt));
    EXPECT_EQ(tmc::UartRegister(c.Base, uart::kModemControl), mcrBefore | uart::kMcrOut2);
    EXPECT_TRUE(tmc::InterruptsEnabled());

    ClosePort();
    EXPECT_FALSE(TheDriver.PortInstalled);
    ExpectFound(c.Base, vector, found);
    // OUT2 stays on: the modem control register is not given back.
    EXPECT_EQ(tmc::UartRegister(c.Base, uart::kModemControl), mcrBefore | uart::kMcrOut2);
  }
}

TEST_F(SerialTest, OpenTwiceThenCloseRestoresTheFirstState) {
  const FoundState found{0x1B, 0x00, 0xB8, 0x0000ABCD};
  Arrange(kCom1, 0x0C, found);
  ASSERT_TRUE(OpenPort(1, 0));
  ASSERT_TRUE(OpenPort(1, 0));
  EXPECT_EQ(tmc::PicMask(), 0xB8 & ~kIrq4Bit);
  ClosePort();
  ExpectFound(kCom1, 0x0C, found);
  // A second close does nothing.
  tmc::ClearPortWrites();
  ClosePort();
  EXPECT_TRUE(tmc::PortWrites().empty());
}

TEST_F(SerialTest, OpenSetsTheDivisorOnlyWhenGivenASpeed) {
  // The BBS left the line at 9600 baud.
  PortOut(kCom1 + uart::kLineControl, uart::kLcr8N1 | uart::kLcrDivisorLatch);
  PortOut(kCom1 + uart::kDivisorLow, 12);
  PortOut(kCom1 + uart::kDivisorHigh, 0);
  PortOut(kCom1 + uart::kLineControl, uart::kLcr8N1);

  ASSERT_TRUE(OpenPort(1, 0));
  EXPECT_EQ(tmc::UartDivisor(kCom1), 12);
  ClosePort();

  ASSERT_TRUE(OpenPort(1, 2400));
  EXPECT_EQ(tmc::UartDivisor(kCom1), 0x0030);
  EXPECT_EQ(tmc::UartRegister(kCom1, uart::kLineControl), uart::kLcr8N1);
  bool low = false, high = false;
  for (const tmc::PortWrite& w : tmc::PortWrites()) {
    low = low || (w.Port == kCom1 + uart::kDivisorLow && w.Value == 0x30);
    high = high || (w.Port == kCom1 + uart::kDivisorHigh && w.Value == 0x00);
  }
  EXPECT_TRUE(low);
  EXPECT_TRUE(high);
}

TEST_F(SerialTest, OpenRefusesAPortOutsideTheTableAndTouchesNothing) {
  for (uint16_t com : {0, 5, 65535}) {
    tmc::ClearPortWrites();
    const FarPointer vec = tmc::Vector(0x0C);
    EXPECT_FALSE(OpenPort(com, 0)) << com;
    EXPECT_FALSE(TheDriver.PortInstalled);
    EXPECT_TRUE(tmc::PortWrites().empty());
    EXPECT_EQ(tmc::Vector(0x0C), vec);
  }
}

TEST_F(SerialTest, ResetEmptiesTheRingAndClearsTheFlags) {
  OpenCom1();
  tmc::LineSend(1, "ab\x13");
  Pump(50);
  ASSERT_TRUE(RemoteKeyWaiting());
  ASSERT_TRUE(TheDriver.XoffReceived);
  ClosePort();
  // The ring keeps its content across a close and a new open.
  ASSERT_TRUE(OpenPort(1, 0));
  EXPECT_EQ(TheDriver.ReceiveCount, 2);
  ClosePort();
  ResetPortState();
  EXPECT_FALSE(RemoteKeyWaiting());
  EXPECT_EQ(TheDriver.ReceiveHead, 0);
  EXPECT_EQ(TheDriver.ReceiveTail, 0);
  EXPECT_FALSE(TheDriver.XoffReceived);
  EXPECT_FALSE(TheDriver.PortInstalled);
}

TEST_F(SerialTest, RingWrapsAtSlot1024AndKeepsTheOrder) {
  OpenCom1();
  const std::string sent = DataBytes(1025);
  tmc::LineSend(1, sent);
  std::string got;
  for (int round = 0; round < 20000 && got.size() < sent.size(); ++round) {
    Pump(1);
    got += ReadAll();
  }
  EXPECT_EQ(got, sent);
  EXPECT_EQ(TheDriver.ReceiveHead, 0);
  EXPECT_EQ(TheDriver.ReceiveTail, 0);
  EXPECT_EQ(TheDriver.ReceiveCount, 0);
}

TEST_F(SerialTest, FullRingLosesTheByteThatArrives) {
  OpenCom1();
  const std::string sent = DataBytes(1025);
  tmc::LineSend(1, sent);
  Pump(10000);
  EXPECT_EQ(TheDriver.ReceiveCount, kRingCapacity);
  EXPECT_EQ(ReadAll(), sent.substr(0, 1024));
  // The ring takes bytes again once there is room; the tail now reads slot
  // 1024 and continues at 0.
  tmc::LineSend(1, "xyz");
  Pump(100);
  EXPECT_EQ(ReadAll(), "xyz");
}

TEST_F(SerialTest, FlowControlBytesAreNeverKeys) {
  OpenCom1();
  struct Case {
    std::string In, Keys;
    bool Xoff;
  };
  for (const Case& c : {Case{"a\x13", "a", true},
                        Case{"a\x13"
                             "b",
                             "ab", false},
                        Case{"\x13\x11", "", false}, Case{"\x11\x13\x13", "", true},
                        Case{"\x13x\x11y", "xy", false}}) {
    tmc::LineSend(1, c.In);
    Pump(100);
    EXPECT_EQ(ReadAll(), c.Keys);
    EXPECT_EQ(TheDriver.XoffReceived, c.Xoff);
  }
}

TEST_F(SerialTest, SendByteRaisesTheModemLinesBeforeEveryByte) {
  OpenCom1();
  SendByte('h');
  SendByte('i');
  EXPECT_EQ(tmc::LineTake(1), "hi");
  std::vector<tmc::PortWrite> mine;
  for (const tmc::PortWrite& w : tmc::PortWrites()) {
    if (w.Port == kCom1 + uart::kModemControl || w.Port == kCom1 + uart::kData) mine.push_back(w);
  }
  ASSERT_EQ(mine.size(), 4u);
  const uint8_t lines = uart::kMcrDtr | uart::kMcrRts | uart::kMcrOut2;
  EXPECT_EQ(mine[0].Port, kCom1 + uart::kModemControl);
  EXPECT_EQ(mine[0].Value, lines);
  EXPECT_EQ(mine[1].Port, kCom1 + uart::kData);
  EXPECT_EQ(mine[1].Value, 'h');
  EXPECT_EQ(mine[2].Value, lines);
  EXPECT_EQ(mine[3].Value, 'i');
  EXPECT_TRUE(tmc::InterruptsEnabled());

  // DTR and RTS stay up once the port is given back: the call goes on.
  ClosePort();
  EXPECT_EQ(tmc::UartRegister(kCom1, uart::kModemControl) & (uart::kMcrDtr | uart::kMcrRts),
            uart::kMcrDtr | uart::kMcrRts);
}

// The position in the port writes of the first write of `value` to `port`.
int WriteIndex(uint16_t port, uint8_t value) {
  const std::vector<tmc::PortWrite>& w = tmc::PortWrites();
  for (size_t i = 0; i < w.size(); ++i) {
    if (w[i].Port == port && w[i].Value == value) return static_cast<int>(i);
  }
  return -1;
}

TEST_F(SerialTest, XoffHoldsOutputUntilAnotherByteArrives) {
  OpenCom1();
  for (const std::string& release : {std::string("\x11"), std::string("k")}) {
    SCOPED_TRACE(release);
    tmc::LineSend(1, "\x13");
    Pump(50);
    ASSERT_TRUE(TheDriver.XoffReceived);
    tmc::ClearPortWrites();
    // More XOFFs, then the release byte: they come in one by one while
    // SendByte waits, the release only after several port accesses.
    tmc::LineSend(1, std::string(10, '\x13') + release);
    SendByte('z');
    EXPECT_FALSE(TheDriver.XoffReceived);
    EXPECT_EQ(tmc::LineTake(1), "z");
    // The byte went out after the last of them was taken (its end of interrupt).
    const std::vector<tmc::PortWrite>& w = tmc::PortWrites();
    int lastEoi = -1, data = -1, eois = 0;
    for (size_t i = 0; i < w.size(); ++i) {
      if (w[i].Port == kPicCommandPort && w[i].Value == kPicEndOfInterrupt) {
        lastEoi = static_cast<int>(i);
        ++eois;
      }
      if (w[i].Port == kCom1 + uart::kData && w[i].Value == 'z') data = static_cast<int>(i);
    }
    EXPECT_EQ(eois, 11);
    EXPECT_GT(data, lastEoi);
    ReadAll();
  }
}

TEST_F(SerialTest, WaitsGiveUpWhenTheCarrierGoes) {
  OpenCom1();
  tmc::LineSend(1, "\x13");
  Pump(50);
  ASSERT_TRUE(TheDriver.XoffReceived);
  tmc::SetCarrier(1, false);
  SendByte('q');  // returns: the XOFF wait ends without a carrier
  EXPECT_TRUE(TheDriver.XoffReceived);
  EXPECT_GE(WriteIndex(kCom1 + uart::kData, 'q'), 0);

  // CTS held low on a dead line does not hang the door either.
  tmc::SetCts(1, false);
  tmc::ClearPortWrites();
  SendByte('r');
  EXPECT_GE(WriteIndex(kCom1 + uart::kData, 'r'), 0);
}

TEST_F(SerialTest, CarrierDetectedFollowsDcd) {
  // A port never taken over has no carrier, whatever its line says (and its
  // base, 0, is no UART to read).
  ResetPortState();
  EXPECT_FALSE(CarrierDetected());
  OpenCom1();
  EXPECT_TRUE(CarrierDetected());
  tmc::SetCarrier(1, false);
  EXPECT_FALSE(CarrierDetected());
  tmc::SetCarrier(1, true);
  EXPECT_TRUE(CarrierDetected());
  // A carrier that shows on only some reads still counts: one read in 300
  // is enough, within the 500 reads of one test.
  tmc::SetDcdEveryNthRead(kCom1, 300);
  EXPECT_TRUE(CarrierDetected());
  EXPECT_TRUE(CarrierDetected());
  // One read in 501 is not: 500 reads without DCD are no carrier.
  tmc::SetDcdEveryNthRead(kCom1, 501);
  EXPECT_FALSE(CarrierDetected());
  EXPECT_TRUE(CarrierDetected());
}

}  // namespace
