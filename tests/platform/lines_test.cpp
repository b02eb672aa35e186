// Lines: the telnet filter as bytes in and bytes out, and real TCP lines on
// the loopback interface driven through the emulated UART.
#include "platform/pc/lines/lines.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "doorio/uart_regs.h"
#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"
#include "platform/ports.h"
#include "tests/platform/line_helpers.h"

namespace {

using namespace pc::telnet;

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

// --- the telnet filter -----------------------------------------------------------------

struct TelnetCase {
  const char* Name;
  std::string In;
  std::string Data;
  std::string Reply;
};

TEST(TelnetFilterTest, TakesCommandsOutAndAnswersNegotiation) {
  const TelnetCase cases[] = {
      {"plain data", "abc", "abc", ""},
      {"escaped 255", Bytes({'a', kIac, kIac, 'b'}), Bytes({'a', 255, 'b'}), ""},
      {"CR LF is one CR", "x\r\ny", "x\ry", ""},
      {"CR NUL is one CR", Bytes({'x', '\r', 0, 'y'}), "x\ry", ""},
      {"CR then other byte", "\rq", "\rq", ""},
      {"CR CR LF", "\r\r\n", "\r\r", ""},
      {"LF alone stays", "\n", "\n", ""},
      {"NUL alone stays", Bytes({0}), Bytes({0}), ""},
      {"two-byte commands dropped", Bytes({'a', kIac, kNop, kIac, kGa, 'b'}), "ab", ""},
      {"our offer agreed: no answer", Bytes({kIac, kDo, kOptEcho, kIac, kDo, kOptBinary}), "", ""},
      {"unknown DO refused", Bytes({kIac, kDo, 24}), "", Bytes({kIac, kWont, 24})},
      {"unknown WILL refused", Bytes({kIac, kWill, 31}), "", Bytes({kIac, kDont, 31})},
      {"client's binary accepted once", Bytes({kIac, kWill, kOptBinary, kIac, kWill, kOptBinary}),
       "", Bytes({kIac, kDo, kOptBinary})},
      {"DONT echo, then DO echo", Bytes({kIac, kDont, kOptEcho, kIac, kDo, kOptEcho}), "",
       Bytes({kIac, kWont, kOptEcho, kIac, kWill, kOptEcho})},
      {"WONT of an option never agreed: silence", Bytes({kIac, kWont, kOptSga}), "", ""},
      {"subnegotiation dropped", Bytes({'a', kIac, kSb, 31, 0, 80, 0, 24, kIac, kSe, 'b'}), "ab",
       ""},
      {"escaped 255 inside subnegotiation",
       Bytes({kIac, kSb, 24, 0, kIac, kIac, 'x', kIac, kSe, 'c'}), "c", ""},
      {"CR, command, LF", Bytes({'\r', kIac, kNop, '\n', 'z'}), "\rz", ""},
      {"CR then escaped 255", Bytes({'\r', kIac, kIac}), Bytes({'\r', 255}), ""},
  };
  for (const TelnetCase& c : cases) {
    for (bool byteByByte : {false, true}) {
      pc::TelnetFilter filter;
      std::string offers, data, reply;
      filter.Start(offers);
      const auto* in = reinterpret_cast<const uint8_t*>(c.In.data());
      if (byteByByte) {
        for (size_t i = 0; i < c.In.size(); ++i) filter.Receive(in + i, 1, data, reply);
      } else {
        filter.Receive(in, c.In.size(), data, reply);
      }
      EXPECT_EQ(data, c.Data) << c.Name << (byteByByte ? " (byte by byte)" : "");
      EXPECT_EQ(reply, c.Reply) << c.Name << (byteByByte ? " (byte by byte)" : "");
    }
  }
}

TEST(TelnetFilterTest, OffersCharacterModeAndEscapesIac) {
  pc::TelnetFilter filter;
  std::string offers;
  filter.Start(offers);
  EXPECT_EQ(offers, Bytes({kIac, kWill, kOptEcho, kIac, kWill, kOptSga, kIac, kWill, kOptBinary}));
  std::string out;
  for (int b : {0x11, 0x13, 0xFF, 0x00, 0xFE})
    pc::TelnetFilter::Escape(static_cast<uint8_t>(b), out);
  EXPECT_EQ(out, Bytes({0x11, 0x13, 0xFF, 0xFF, 0x00, 0xFE}));
}

// --- real lines over the loopback interface ---------------------------------------------------

using line_helpers::Connect;
using line_helpers::DoorReceives;
using line_helpers::kCom1;
using line_helpers::kWaitMs;

uint16_t Reg(uint16_t offset) {
  return static_cast<uint16_t>(kCom1 + offset);
}

int ListenAnyPort(int& port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  listen(fd, 1);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  port = ntohs(a.sin_port);
  return fd;
}

void SendAll(int fd, const std::string& s) {
  ASSERT_EQ(write(fd, s.data(), s.size()), static_cast<ssize_t>(s.size()));
}

// Reads from the peer's socket until `count` bytes came or the wait is over.
std::string ReceiveAtLeast(int fd, size_t count) {
  return line_helpers::ReadFd(fd, [count](const std::string& got) { return got.size() >= count; });
}

bool CarrierWithin(bool want) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (std::chrono::steady_clock::now() < deadline) {
    const bool dcd = (PortIn(Reg(uart::kModemStatus)) & uart::kMsrDcd) != 0;
    if (dcd == want) return true;
  }
  return false;
}

void DoorSends(const std::string& s) {
  for (char c : s) PortOut(Reg(uart::kData), static_cast<uint8_t>(c));
}

// The door takes the port over as OpenPort does: the first write programs
// the line control register.
void TakeOver() {
  PortOut(Reg(uart::kLineControl), uart::kLcr8N1);
}

std::string AllBytes() {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  return all;
}

class LineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::TestMode = true;
    pc::Reset();
  }
  void TearDown() override {
    pc::Reset();
    if (peer_ >= 0) close(peer_);
  }
  // Plugs COM1 into `form`:127.0.0.1:0 and connects a caller to it.
  void ListenAndCall(const char* form) {
    std::string error;
    ASSERT_TRUE(pc::PlugLine(1, (std::string(form) + ":127.0.0.1:0").c_str(), error)) << error;
    const int port = pc::ListeningPort(1);
    ASSERT_NE(port, 0);
    EXPECT_EQ(PortIn(Reg(uart::kModemStatus)) & uart::kMsrDcd, 0);  // no caller yet
    peer_ = Connect(port);
    ASSERT_GE(peer_, 0);
    TakeOver();
  }
  int peer_ = -1;
};

TEST_F(LineTest, TcpListenCarriesEveryByteBothWays) {
  ListenAndCall("tcp-listen");
  EXPECT_TRUE(CarrierWithin(true));
  EXPECT_NE(PortIn(Reg(uart::kModemStatus)) & uart::kMsrCts, 0);
  EXPECT_EQ(pc::ListeningPort(1), 0);  // one caller only
  SendAll(peer_, AllBytes());
  EXPECT_EQ(DoorReceives(256), AllBytes());
  DoorSends(AllBytes());
  host::FlushLines();
  EXPECT_EQ(ReceiveAtLeast(peer_, 256), AllBytes());
}

TEST_F(LineTest, TcpConnectDialsTheListener) {
  int port = 0;
  const int listener = ListenAnyPort(port);
  std::string error;
  ASSERT_TRUE(pc::PlugLine(1, ("tcp-connect:127.0.0.1:" + std::to_string(port)).c_str(), error));
  TakeOver();
  peer_ = accept(listener, nullptr, nullptr);
  close(listener);
  ASSERT_GE(peer_, 0);
  EXPECT_TRUE(CarrierWithin(true));
  DoorSends("ATDT");
  host::FlushLines();
  EXPECT_EQ(ReceiveAtLeast(peer_, 4), "ATDT");
  SendAll(peer_, "CONNECT");
  EXPECT_EQ(DoorReceives(7), "CONNECT");
}

TEST_F(LineTest, CarrierDropsWhenTheCallerHangsUpAfterItsLastBytes) {
  ListenAndCall("tcp-listen");
  SendAll(peer_, "bye");
  close(peer_);
  peer_ = -1;
  EXPECT_EQ(DoorReceives(3), "bye");
  EXPECT_TRUE(CarrierWithin(false));
  EXPECT_EQ(PortIn(Reg(uart::kModemStatus)) & uart::kMsrCts, 0);
  // Sending on the dead line neither blocks nor fails.
  DoorSends("lost");
  host::FlushLines();
  EXPECT_NE(PortIn(Reg(uart::kLineStatus)) & uart::kLsrTransmitEmpty, 0);
}

TEST_F(LineTest, UnreachableLineHasNoCarrier) {
  int port = 0;
  close(ListenAnyPort(port));  // nobody listens there now
  std::string error;
  ASSERT_TRUE(pc::PlugLine(1, ("tcp-connect:127.0.0.1:" + std::to_string(port)).c_str(), error));
  TakeOver();
  EXPECT_EQ(PortIn(Reg(uart::kModemStatus)) & uart::kMsrDcd, 0);
  ASSERT_TRUE(pc::PlugLine(2, "fd:987", error));  // no such descriptor
  EXPECT_EQ(PortIn(0x2F8 + uart::kModemStatus) & uart::kMsrDcd, 0);
}

TEST_F(LineTest, TelnetListenNegotiatesAndFiltersTheCaller) {
  ListenAndCall("telnet-listen");
  EXPECT_EQ(ReceiveAtLeast(peer_, 9),
            Bytes({kIac, kWill, kOptEcho, kIac, kWill, kOptSga, kIac, kWill, kOptBinary}));
  SendAll(peer_,
          Bytes({kIac, kDo, kOptEcho, 'a', '\r', 0, kIac, kDo, 24, 'b', '\r', '\n', kIac, kIac}));
  EXPECT_EQ(DoorReceives(5), Bytes({'a', '\r', 'b', '\r', 255}));
  DoorSends(Bytes({'x', 255, 0x13}));
  host::FlushLines();
  EXPECT_EQ(ReceiveAtLeast(peer_, 7), Bytes({kIac, kWont, 24, 'x', kIac, kIac, 0x13}));
}

TEST_F(LineTest, SendingIsBufferedButLeavesWhenTheBufferFills) {
  ListenAndCall("tcp-listen");
  std::string screen(10000, '*');
  DoorSends(screen);
  // Without a flush, all but what one 4 KB send buffer holds back has already
  // gone (a timed flush may have cut a buffer short on a slow build)...
  constexpr size_t kHeldBack = 4096;
  const std::string early = ReceiveAtLeast(peer_, screen.size() - kHeldBack);
  EXPECT_GE(early.size(), screen.size() - kHeldBack);
  // ...and the rest leaves at the flush.
  host::FlushLines();
  EXPECT_EQ(early + ReceiveAtLeast(peer_, screen.size() - early.size()), screen);
}

TEST_F(LineTest, HangUpDropsTheCarrierAndTellsWhetherThereWasACaller) {
  std::string error;
  ASSERT_TRUE(pc::PlugLine(2, "tcp-listen:127.0.0.1:0", error));
  EXPECT_FALSE(host::HangUpLines());  // listening, no caller
  pc::Reset();
  ListenAndCall("tcp-listen");
  EXPECT_TRUE(CarrierWithin(true));
  host::WaitHandle handles[8];
  const int n = host::LineWaitHandles(handles, 8);
  EXPECT_GE(n, 2);  // the caller's socket and the wake-up pipe
  EXPECT_TRUE(host::HangUpLines());
  host::WaitHandle wake[8];
  const int m = host::LineWaitHandles(wake, 8);
  EXPECT_TRUE(host::WaitOn(wake, m, 0));  // an idle wait wakes at once
  EXPECT_EQ(PortIn(Reg(uart::kModemStatus)) & uart::kMsrDcd, 0);
}

TEST_F(LineTest, InheritedSocketIsUpAtOnceAndDropsAtEof) {
  int pair[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  peer_ = pair[0];
  std::string error;
  ASSERT_TRUE(pc::PlugLine(1, ("fd:" + std::to_string(pair[1])).c_str(), error)) << error;
  // The BBS hands down a call that is up before the door takes the port.
  EXPECT_NE(PortIn(Reg(uart::kModemStatus)) & uart::kMsrDcd, 0);
  TakeOver();
  SendAll(peer_, AllBytes());
  EXPECT_EQ(DoorReceives(256), AllBytes());
  DoorSends(AllBytes());
  host::FlushLines();
  EXPECT_EQ(ReceiveAtLeast(peer_, 256), AllBytes());
  close(peer_);
  peer_ = -1;
  EXPECT_TRUE(CarrierWithin(false));
  close(pair[1]);  // the descriptor stays the BBS's: the line does not close it
}

// A pty's slave side stands in for a serial device: raw bytes both ways, the
// UART's format and speed become its settings, and they go back at the end.
TEST_F(LineTest, DeviceGetsRawModeAndTheUartsFormatAndIsRestored) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(master, 0);
  ASSERT_EQ(grantpt(master), 0);
  ASSERT_EQ(unlockpt(master), 0);
  const std::string slave = ptsname(master);
  termios before;
  {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(tcgetattr(fd, &before), 0);
    close(fd);
  }
  std::string error;
  ASSERT_TRUE(pc::PlugLine(1, slave.c_str(), error)) << error;
  peer_ = master;
  EXPECT_NE(PortIn(Reg(uart::kModemStatus)) & uart::kMsrDcd, 0);
  TakeOver();
  SendAll(peer_, AllBytes());  // with raw mode nothing is translated or echoed
  EXPECT_EQ(DoorReceives(256), AllBytes());
  DoorSends(AllBytes());
  host::FlushLines();
  EXPECT_EQ(ReceiveAtLeast(peer_, 256), AllBytes());
  // Two stop bits at 2400 bps (a pty keeps 8 data bits and no parity
  // whatever it is told, so those are not asked of it).
  PortOut(Reg(uart::kLineControl), 0x07 | uart::kLcrDivisorLatch);
  PortOut(Reg(uart::kDivisorLow), 48);
  PortOut(Reg(uart::kDivisorHigh), 0);
  PortOut(Reg(uart::kLineControl), 0x07);
  termios now;
  {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(tcgetattr(fd, &now), 0);
    close(fd);
  }
  EXPECT_NE(now.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(cfgetospeed(&now), static_cast<speed_t>(B2400));
  EXPECT_EQ(now.c_lflag & (ICANON | ECHO), 0u);
  pc::Reset();  // closes the line
  {
    const int fd = open(slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_EQ(tcgetattr(fd, &now), 0);
    close(fd);
  }
  EXPECT_EQ(now.c_lflag, before.c_lflag);
  EXPECT_EQ(now.c_iflag, before.c_iflag);
  EXPECT_EQ(now.c_cflag & CSTOPB, before.c_cflag & CSTOPB);
  EXPECT_EQ(cfgetospeed(&now), cfgetospeed(&before));
}

TEST(PlugLineTest, UnknownFormsAreRefusedWithAMessage) {
  host::TestMode = true;
  pc::Reset();
  for (const char* form : {"", "tcp:1.2.3.4:5", "tcp-listen:nohostport", "tcp-connect:h:port",
                           "telnet-listen:h:99999", "fd:", "fd:x1", "COM1"}) {
    std::string error;
    EXPECT_FALSE(pc::PlugLine(1, form, error)) << form;
    EXPECT_FALSE(error.empty()) << form;
  }
  std::string error;
  EXPECT_FALSE(pc::PlugLine(5, "stdio", error));
  EXPECT_FALSE(error.empty());
  pc::Reset();
}

// How long TCP keeps a silent caller: the first keepalive after half the
// stall time, the probes in the rest of it, whole seconds of at least one.
TEST(TcpTest, KeepalivesEndWithinTheStallTime) {
  struct Case {
    uint32_t StallSeconds, Probes;
    uint32_t IdleMs, IntervalMs;
  };
  const Case cases[] = {
      {120, 4, 60000, 15000},  // Linux, the default stall time
      {120, 10, 60000, 6000},  // Windows sends ten
      {125, 4, 62000, 15000},  // odd: the half and the share round down
      {125, 10, 62000, 6000},
      {7, 4, 3000, 1000},  // a share under a second is one
      {1, 4, 1000, 1000},  // at least a second each
      {86400, 4, 43200000, 10800000},
  };
  for (const Case& c : cases) {
    const pc::TcpGiveUp g = pc::TcpGiveUpAfter(c.StallSeconds, c.Probes);
    SCOPED_TRACE(::testing::Message() << c.StallSeconds << " s, " << c.Probes << " probes");
    EXPECT_EQ(g.UserTimeoutMs, c.StallSeconds * 1000);
    EXPECT_EQ(g.IdleMs, c.IdleMs);
    EXPECT_EQ(g.IntervalMs, c.IntervalMs);
    if (c.StallSeconds >= 2 * c.Probes) {
      EXPECT_LE(g.IdleMs + c.Probes * g.IntervalMs, c.StallSeconds * 1000);
    }
  }
}

// A listening form's "*" and empty host are every address of the machine;
// any other host is looked up as given.
TEST(TcpTest, EveryAddressLooksUpNoName) {
  EXPECT_EQ(pc::LookupName(""), nullptr);
  EXPECT_EQ(pc::LookupName("*"), nullptr);
  const std::string host = "127.0.0.1";
  EXPECT_STREQ(pc::LookupName(host), "127.0.0.1");
  const std::string star = "**";
  EXPECT_STREQ(pc::LookupName(star), "**");
}

}  // namespace
