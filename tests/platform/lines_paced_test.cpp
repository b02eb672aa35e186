// The buffered line's logic on a system of the test's own making: what the
// line reads, writes and waits for goes through its hooks alone.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/lines/lines.h"

namespace {

using pc::pacing::kReceiveBufferLimit;
using pc::pacing::kRefillPolls;
using pc::pacing::kSendBufferLimit;

// A caller whose bytes wait in `incoming` and who takes at most `room`
// bytes of what is sent; `gone`: the connection breaks at the next write.
class FakeLine : public pc::PacedLine {
 public:
  explicit FakeLine(bool telnet) : PacedLine(telnet) {}

  std::string incoming;
  bool endOfFile = false;
  std::string sent;
  size_t room = static_cast<size_t>(-1);
  bool gone = false;
  int reads = 0;
  int wakes = 0;

  void Refill() {  // enough polls that the line reads whatever the clock says
    for (uint32_t i = 0; i < kRefillPolls; ++i) Poll();
  }

 private:
  void Open() override { Connected(); }
  ptrdiff_t ReadSome(uint8_t* buffer, size_t size) override {
    ++reads;
    if (incoming.empty()) return endOfFile ? 0 : kNothingYet;
    const size_t n = incoming.size() < size ? incoming.size() : size;
    incoming.copy(reinterpret_cast<char*>(buffer), n);
    incoming.erase(0, n);
    return static_cast<ptrdiff_t>(n);
  }
  ptrdiff_t WriteSome(const char* data, size_t size) override {
    if (gone) return kGone;
    const size_t n = size < room ? size : room;
    if (n == 0) return kNothingYet;
    sent.append(data, n);
    room -= n;
    return static_cast<ptrdiff_t>(n);
  }
  bool WaitReadable(int) override { return false; }
  bool WaitWritable(int) override { return false; }
  void WakeWaiter() override { ++wakes; }
};

std::string Received(FakeLine& line) {
  std::string got;
  uint8_t b;
  while (line.Receive(b)) got.push_back(static_cast<char>(b));
  return got;
}

TEST(PacedLine, SentBytesAreGatheredUntilFlushedOrTheBufferIsFull) {
  FakeLine line(false);
  line.TakeOver();
  line.Transmit('A');
  line.Transmit('B');
  EXPECT_EQ(line.sent, "");
  line.Flush(0);
  EXPECT_EQ(line.sent, "AB");
  for (size_t i = 0; i < kSendBufferLimit; ++i) line.Transmit('x');
  EXPECT_EQ(line.sent.size(), kSendBufferLimit + 2);
}

TEST(PacedLine, WhatThePeerDoesNotTakeWaitsAndTheBufferFullHoldsTheTransmitter) {
  FakeLine line(false);
  line.TakeOver();
  line.room = 1;
  for (size_t i = 0; i < kSendBufferLimit + 10; ++i) line.Transmit('x');
  EXPECT_EQ(line.sent, "x");
  EXPECT_FALSE(line.TransmitReady());
  line.room = static_cast<size_t>(-1);
  line.Flush(0);
  EXPECT_EQ(line.sent.size(), kSendBufferLimit + 10);
  EXPECT_TRUE(line.TransmitReady());
}

TEST(PacedLine, ReceivedBytesReachTheUartAndEndOfFileDropsTheCarrier) {
  FakeLine line(false);
  line.TakeOver();
  EXPECT_EQ(line.StatusLines(), pc::pacing::kStatusConnected);
  line.incoming = "hello";
  line.Refill();
  EXPECT_EQ(Received(line), "hello");
  line.endOfFile = true;
  line.Refill();
  EXPECT_EQ(line.StatusLines(), 0);
  line.Transmit('x');
  line.Flush(0);
  EXPECT_EQ(line.sent, "");
}

TEST(PacedLine, ABrokenConnectionDropsTheCarrierAndWhatWasHeld) {
  FakeLine line(false);
  line.TakeOver();
  line.incoming = "typed";
  line.Refill();
  line.Transmit('x');
  line.gone = true;
  line.Flush(0);
  EXPECT_EQ(line.StatusLines(), 0);
  EXPECT_EQ(Received(line), "");
}

TEST(PacedLine, AFullReceiveBufferStopsReading) {
  FakeLine line(false);
  line.TakeOver();
  line.incoming = std::string(kReceiveBufferLimit + 100, 'k');
  for (int i = 0; i < 100; ++i) line.Refill();
  EXPECT_EQ(line.incoming.size(), 100u);
  const int reads = line.reads;
  line.Refill();
  EXPECT_EQ(line.reads, reads);  // held: nothing asked of the system
  uint8_t b;
  ASSERT_TRUE(line.Receive(b));
  line.Refill();
  EXPECT_EQ(line.incoming.size(), 99u);
}

TEST(PacedLine, AHangUpRequestWakesTheWaiterAndDropsAtTheNextPoll) {
  FakeLine line(false);
  EXPECT_FALSE(line.RequestHangUp());  // no caller yet
  FakeLine up(false);
  up.TakeOver();
  EXPECT_TRUE(up.RequestHangUp());
  EXPECT_EQ(up.wakes, 1);
  EXPECT_EQ(up.StatusLines(), 0);
  up.Poll();
  up.Transmit('x');
  up.Flush(0);
  EXPECT_EQ(up.sent, "");
}

TEST(PacedLine, TelnetOffersGoOutAtOnceAndA255IsDoubled) {
  FakeLine line(true);
  line.TakeOver();
  ASSERT_FALSE(line.sent.empty());
  EXPECT_EQ(static_cast<uint8_t>(line.sent[0]), 255);  // IAC
  line.sent.clear();
  line.Transmit(255);
  line.Flush(0);
  EXPECT_EQ(line.sent, std::string("\xff\xff"));
}

}  // namespace
