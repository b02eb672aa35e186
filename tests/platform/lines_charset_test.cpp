// The caller's character set: the filter as bytes in and bytes out, the
// telnet client asked for its terminal type, and a telnet line with
// --caller-charset=auto over the loopback interface.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "doorio/uart_regs.h"
#include "platform/pc/lines/lines.h"
#include "platform/pc/machine/machine.h"
#include "platform/pc/program/program.h"
#include "platform/ports.h"
#include "tests/platform/line_helpers.h"

namespace {

using namespace pc::telnet;
using pc::CallerCharset;

std::string Bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s.push_back(static_cast<char>(b));
  return s;
}

std::string Sent(pc::CharsetFilter& filter, const std::string& door) {
  std::string out;
  for (char c : door) filter.Send(static_cast<uint8_t>(c), out);
  return out;
}

TEST(CharsetFilterTest, Utf8SendsGlyphsAndTheControlsTheDoorUses) {
  struct Case {
    const char* Name;
    std::string Door, Caller;
  };
  const Case cases[] = {
      {"ASCII", "Menu 1", "Menu 1"},
      {"CR LF backspace bell", "\r\n\b\a", "\r\n\b\a"},
      {"colour and cursor sequences", "\x1b[1;33m\x1b[5;10H", "\x1b[1;33m\x1b[5;10H"},
      {"form feed clears", "a\fb", "a\x1b[2J\x1b[Hb"},
      {"box corners and lines", Bytes({0xC9, 0xCD, 0xBB, 0xB3}), "╔═╗│"},
      {"blocks", Bytes({0xDB, 0xB0, 0xB1, 0xB2, 0xDF}), "█░▒▓▀"},
      {"the small square", Bytes({0xFE}), "■"},
      {"accents", Bytes({0x84, 0x94, 0x81, 0xE1}), "äöüß"},
      {"other controls as glyphs", Bytes({0x01, 0x10, 0x1A}), "☺►→"},
      {"NUL blank, DEL house, 255 no-break space", Bytes({0x00, 0x7F, 0xFF}), " ⌂\u00A0"},
  };
  pc::CharsetFilter filter;
  std::string none;
  filter.Choose(CallerCharset::Utf8, none);
  for (const Case& c : cases) EXPECT_EQ(Sent(filter, c.Door), c.Caller) << c.Name;
}

TEST(CharsetFilterTest, Utf8KeysComeBackAsCodePage437) {
  struct Case {
    const char* Name;
    std::string Caller, Door;
  };
  const Case cases[] = {
      {"ASCII and controls", "q \r\x1b[A\x08", "q \r\x1b[A\x08"},
      {"accents", "äÖ", Bytes({0x84, 0x99})},
      {"box and block glyphs", "║█", Bytes({0xBA, 0xDB})},
      {"outside code page 437 dropped", "a€b😀c", "abc"},
      {"a glyph of a control is no control key", "x☺y", "xy"},
      {"overlong ASCII dropped", Bytes({'a', 0xC1, 0x81, 'b'}), "ab"},
      {"stray continuation dropped", Bytes({0x80, 'z'}), "z"},
      {"sequence cut short by ASCII", Bytes({0xC3, 'k'}), "k"},
      {"no UTF-8 lead byte", Bytes({0xFF, 0xFE, 'm'}), "m"},
  };
  for (const Case& c : cases) {
    for (bool byteByByte : {false, true}) {
      pc::CharsetFilter filter;
      std::string door;
      filter.Choose(CallerCharset::Utf8, door);
      if (byteByByte)
        for (char ch : c.Caller) filter.Receive(std::string(1, ch), door);
      else
        filter.Receive(c.Caller, door);
      EXPECT_EQ(door, c.Door) << c.Name << (byteByByte ? " (byte by byte)" : "");
    }
  }
}

TEST(CharsetFilterTest, Cp437KeepsEveryByteBothWays) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  pc::CharsetFilter filter;
  std::string door;
  filter.Choose(CallerCharset::Cp437, door);
  filter.Receive(all, door);
  EXPECT_EQ(door, all);
  EXPECT_EQ(Sent(filter, all), all);
}

TEST(CharsetFilterTest, WhatTheCallerTypesBeforeTheChoiceIsKept) {
  pc::CharsetFilter filter;
  std::string door;
  filter.Choose(CallerCharset::Auto, door);
  EXPECT_FALSE(filter.Chosen());
  filter.Receive("ä", door);
  EXPECT_EQ(door, "");
  filter.Choose(CallerCharset::Utf8, door);
  EXPECT_EQ(door, Bytes({0x84}));
}

// A flood before the choice is held up to the limit, no further; the
// first bytes reach the door, in order, once the set is chosen.
TEST(CharsetFilterTest, WhatIsHeldBeforeTheChoiceIsBounded) {
  pc::CharsetFilter filter;
  std::string door;
  filter.Choose(CallerCharset::Auto, door);
  std::string flood;
  for (size_t i = 0; i < 4 * pc::CharsetFilter::kHeldLimit; ++i)
    flood.push_back(static_cast<char>('a' + i % 26));
  for (size_t at = 0; at < flood.size(); at += 4096) {
    filter.Receive(std::string_view(flood).substr(at, 4096), door);
    EXPECT_LE(filter.Held(), pc::CharsetFilter::kHeldLimit);
  }
  EXPECT_EQ(filter.Held(), pc::CharsetFilter::kHeldLimit);
  EXPECT_EQ(door, "");
  filter.Choose(CallerCharset::Cp437, door);
  EXPECT_EQ(filter.Held(), 0u);
  EXPECT_EQ(door, flood.substr(0, pc::CharsetFilter::kHeldLimit));
}

TEST(CharsetFilterTest, AutoChoosesByTerminalType) {
  struct Case {
    const char* Name;
    CallerCharset Want;
  };
  const Case cases[] = {
      {"XTERM", CallerCharset::Utf8},
      {"xterm-256color", CallerCharset::Utf8},
      {"SCREEN.XTERM-256COLOR", CallerCharset::Cp437},  // no such family
      {"screen-256color", CallerCharset::Utf8},
      {"tmux-256color", CallerCharset::Utf8},
      {"rxvt-unicode-256color", CallerCharset::Utf8},
      {"LINUX", CallerCharset::Utf8},
      {"ansi", CallerCharset::Cp437},
      {"ANSI-BBS", CallerCharset::Cp437},
      {"syncterm", CallerCharset::Cp437},
      {"PCANSI", CallerCharset::Cp437},
      {"xtermish", CallerCharset::Cp437},
      {"vt100", CallerCharset::Cp437},
      {"", CallerCharset::Cp437},
  };
  for (const Case& c : cases) EXPECT_EQ(pc::CharsetForTerminal(c.Name), c.Want) << c.Name;
}

TEST(CharsetFilterTest, OptionValues) {
  CallerCharset c = CallerCharset::Cp437;
  EXPECT_TRUE(pc::ParseCallerCharset("utf8", c));
  EXPECT_EQ(c, CallerCharset::Utf8);
  EXPECT_TRUE(pc::ParseCallerCharset("auto", c));
  EXPECT_EQ(c, CallerCharset::Auto);
  EXPECT_TRUE(pc::ParseCallerCharset("cp437", c));
  EXPECT_EQ(c, CallerCharset::Cp437);
  for (const char* bad : {"", "UTF8", "utf-8", "latin1", "auto "})
    EXPECT_FALSE(pc::ParseCallerCharset(bad, c)) << bad;
}

// --- the telnet client's terminal type ------------------------------------------------------

TEST(TelnetTerminalTypeTest, AskedOnlyWhenWanted) {
  pc::TelnetFilter plain;
  std::string offers;
  plain.Start(offers);
  EXPECT_EQ(offers.find(static_cast<char>(kOptTerminalType)), std::string::npos);
  std::string data, reply;
  const std::string will = Bytes({kIac, kWill, kOptTerminalType});
  plain.Receive(reinterpret_cast<const uint8_t*>(will.data()), will.size(), data, reply);
  EXPECT_EQ(reply, Bytes({kIac, kDont, kOptTerminalType}));  // as before: refused
}

TEST(TelnetTerminalTypeTest, TheClientsFirstNameIsKept) {
  struct Case {
    const char* Name;
    std::string In, Reply;
    bool Known;
    std::string Type;
  };
  const std::string send = Bytes({kIac, kSb, kOptTerminalType, kTerminalTypeSend, kIac, kSe});
  const std::string is = Bytes({kIac, kSb, kOptTerminalType, kTerminalTypeIs});
  const std::string se = Bytes({kIac, kSe});
  const Case cases[] = {
      {"agrees and answers", Bytes({kIac, kWill, kOptTerminalType}) + is + "XTERM" + se, send, true,
       "XTERM"},
      {"refuses", Bytes({kIac, kWont, kOptTerminalType}), "", true, ""},
      {"agrees, says nothing yet", Bytes({kIac, kWill, kOptTerminalType}), send, false, ""},
      {"data around the answer",
       std::string("a") + Bytes({kIac, kWill, kOptTerminalType}) + is + "ansi" + se + "b", send,
       true, "ansi"},
      {"other subnegotiations are not it", Bytes({kIac, kSb, 31, 0, 80, 0, 24, kIac, kSe}), "",
       false, ""},
  };
  for (const Case& c : cases) {
    for (bool byteByByte : {false, true}) {
      pc::TelnetFilter filter;
      filter.AskTerminalType();
      std::string offers, data, reply;
      filter.Start(offers);
      EXPECT_NE(offers.find(Bytes({kIac, kDo, kOptTerminalType})), std::string::npos);
      const auto* in = reinterpret_cast<const uint8_t*>(c.In.data());
      if (byteByByte)
        for (size_t i = 0; i < c.In.size(); ++i) filter.Receive(in + i, 1, data, reply);
      else
        filter.Receive(in, c.In.size(), data, reply);
      const std::string how = std::string(c.Name) + (byteByByte ? " (byte by byte)" : "");
      EXPECT_EQ(reply, c.Reply) << how;
      EXPECT_EQ(filter.TerminalTypeKnown(), c.Known) << how;
      EXPECT_EQ(filter.TerminalType(), c.Type) << how;
      EXPECT_EQ(data.find_first_not_of("ab"), std::string::npos) << how;
    }
  }
}

// --- a telnet line with auto --------------------------------------------------------------------

using line_helpers::Connect;
using line_helpers::DoorReceives;
using line_helpers::kCom1;

// Reads from `fd` until `want` is among what came or the wait is over.
std::string ReadUntil(int fd, const std::string& want) {
  return line_helpers::ReadFd(
      fd, [&want](const std::string& got) { return got.find(want) != std::string::npos; });
}

class AutoCharsetLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    host::TestMode = true;
    pc::Reset();
  }
  void TearDown() override {
    if (client_.joinable()) client_.join();
    pc::Reset();
    if (peer_ >= 0) close(peer_);
  }
  // A telnet caller on COM1 that answers the door's question with `answer`
  // (nothing: it never answers) and types `typed` at once. Returns how long
  // the door's take-over took.
  std::chrono::milliseconds Call(const std::string& answer, const std::string& typed,
                                 CallerCharset charset = CallerCharset::Auto) {
    pc::SetCallerCharset(charset);
    std::string error;
    EXPECT_TRUE(pc::PlugLine(1, "telnet-listen:127.0.0.1:0", error)) << error;
    peer_ = Connect(pc::ListeningPort(1));
    EXPECT_GE(peer_, 0);
    client_ = std::thread([this, answer, typed] {
      if (!typed.empty()) write(peer_, typed.data(), typed.size());
      offers_ = ReadUntil(peer_, Bytes({kIac, kDo, kOptTerminalType}));
      if (answer.empty()) return;
      const std::string will = Bytes({kIac, kWill, kOptTerminalType});
      write(peer_, will.data(), will.size());
      asked_ = ReadUntil(peer_, Bytes({kIac, kSb, kOptTerminalType, kTerminalTypeSend}));
      const std::string is =
          Bytes({kIac, kSb, kOptTerminalType, kTerminalTypeIs}) + answer + Bytes({kIac, kSe});
      write(peer_, is.data(), is.size());
    });
    const auto start = std::chrono::steady_clock::now();
    PortOut(kCom1 + uart::kLineControl, uart::kLcr8N1);  // the take-over
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - start);
    client_.join();
    return took;
  }
  std::string DoorSendsAndCallerSees(const std::string& door, const std::string& until) {
    for (char c : door) PortOut(kCom1 + uart::kData, static_cast<uint8_t>(c));
    host::FlushLines();
    return ReadUntil(peer_, until);
  }
  int peer_ = -1;
  std::thread client_;
  std::string offers_, asked_;
};

TEST_F(AutoCharsetLineTest, AnXtermGetsUtf8AndItsKeysComeBackAsCodePage437) {
  Call("XTERM-256COLOR", "\xC3\xA4");  // types "ä" before the question
  EXPECT_NE(asked_.find(Bytes({kIac, kSb, kOptTerminalType, kTerminalTypeSend, kIac, kSe})),
            std::string::npos);
  EXPECT_EQ(DoorReceives(1), Bytes({0x84}));
  const std::string seen = DoorSendsAndCallerSees(Bytes({0x0C, 0xC9, 0xCD, 0xBB}), "╔═╗");
  EXPECT_NE(seen.find("\x1b[2J\x1b[H╔═╗"), std::string::npos) << seen;
}

TEST_F(AutoCharsetLineTest, AnAnsiBbsTerminalGetsTheBytesAsTheyAre) {
  Call("SYNCTERM", "");
  const std::string door = Bytes({0x0C, 0xC9, 0xCD, 0xBB, 0xFF});
  const std::string seen = DoorSendsAndCallerSees(door, Bytes({0xBB, 0xFF, 0xFF}));
  EXPECT_NE(seen.find(Bytes({0x0C, 0xC9, 0xCD, 0xBB, 0xFF, 0xFF})), std::string::npos);
}

TEST_F(AutoCharsetLineTest, NoAnswerWithinASecondIsABbsLine) {
  const auto took = Call("", "");
  EXPECT_GE(took.count(), 900);
  EXPECT_LT(took.count(), 4000);
  const std::string seen = DoorSendsAndCallerSees(Bytes({0xB3, 0x0C}), Bytes({0xB3, 0x0C}));
  EXPECT_NE(seen.find(Bytes({0xB3, 0x0C})), std::string::npos);
}

// A caller who floods the line instead of answering: the door stops
// reading at its receive bound and asks no longer, so the take-over ends
// early, a BBS line; the flood reaches the door from its first byte.
TEST_F(AutoCharsetLineTest, AFloodInsteadOfAnAnswerIsABbsLine) {
  pc::SetCallerCharset(CallerCharset::Auto);
  std::string error;
  ASSERT_TRUE(pc::PlugLine(1, "telnet-listen:127.0.0.1:0", error)) << error;
  peer_ = Connect(pc::ListeningPort(1));
  ASSERT_GE(peer_, 0);
  const std::string flood(256 * 1024, 'z');
  client_ = std::thread([this, &flood] {
    size_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (done < flood.size() && std::chrono::steady_clock::now() < deadline) {
      const ssize_t n = send(peer_, flood.data() + done, flood.size() - done, MSG_DONTWAIT);
      if (n > 0)
        done += static_cast<size_t>(n);
      else
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  });
  const auto start = std::chrono::steady_clock::now();
  PortOut(kCom1 + uart::kLineControl, uart::kLcr8N1);  // the take-over
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  EXPECT_LT(took.count(), 900);
  const std::string got = DoorReceives(100);
  EXPECT_EQ(got, std::string(100, 'z'));
  const std::string seen = DoorSendsAndCallerSees(Bytes({0xB3}), Bytes({0xB3}));
  EXPECT_NE(seen.find(Bytes({0xB3})), std::string::npos);
}

TEST_F(AutoCharsetLineTest, Cp437AsksNothing) {
  pc::SetCallerCharset(CallerCharset::Cp437);
  std::string error;
  ASSERT_TRUE(pc::PlugLine(1, "telnet-listen:127.0.0.1:0", error)) << error;
  peer_ = Connect(pc::ListeningPort(1));
  ASSERT_GE(peer_, 0);
  PortOut(kCom1 + uart::kLineControl, uart::kLcr8N1);
  const std::string offers = ReadUntil(
      peer_, Bytes({kIac, kWill, kOptEcho, kIac, kWill, kOptSga, kIac, kWill, kOptBinary}));
  EXPECT_EQ(offers, Bytes({kIac, kWill, kOptEcho, kIac, kWill, kOptSga, kIac, kWill, kOptBinary}));
}

}  // namespace
