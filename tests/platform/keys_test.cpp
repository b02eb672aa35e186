// The key decoder: what xterm, tmux/screen, rxvt and the Linux console send
// for their keys, turned into PC key codes (extended keys as 0 and the scan
// code); a lone Esc after its timeout; Enter and Backspace in their forms;
// UTF-8 back to CP437.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/host/console_internal.h"

namespace {

using console::kEscTimeoutMs;
using console::KeyDecoder;

std::vector<uint8_t> TakeAll(KeyDecoder& d) {
  std::vector<uint8_t> codes;
  for (uint8_t c; d.Take(c);) codes.push_back(c);
  return codes;
}

// Feeds the bytes at one moment and lets the timeout pass afterwards.
std::vector<uint8_t> Decode(const std::string& bytes) {
  KeyDecoder d;
  for (char b : bytes) d.Feed(static_cast<uint8_t>(b), 1000);
  d.Tick(1000 + kEscTimeoutMs);
  return TakeAll(d);
}

std::vector<uint8_t> Ext(uint8_t scan) {
  return {0, scan};
}

struct Case {
  const char* Name;
  std::string Bytes;
  std::vector<uint8_t> Codes;
};

TEST(KeyDecoderTest, TerminalSequencesGivePcKeys) {
  const Case cases[] = {
      // xterm
      {"xterm F1", "\x1bOP", Ext(59)},
      {"xterm F2", "\x1bOQ", Ext(60)},
      {"xterm F3", "\x1bOR", Ext(61)},
      {"xterm F4", "\x1bOS", Ext(62)},
      {"xterm F5", "\x1b[15~", Ext(63)},
      {"xterm F6", "\x1b[17~", Ext(64)},
      {"xterm F7", "\x1b[18~", Ext(65)},
      {"xterm F8", "\x1b[19~", Ext(66)},
      {"xterm F9", "\x1b[20~", Ext(67)},
      {"xterm F10", "\x1b[21~", Ext(68)},
      {"xterm Up", "\x1b[A", Ext(72)},
      {"xterm Down", "\x1b[B", Ext(80)},
      {"xterm Right", "\x1b[C", Ext(77)},
      {"xterm Left", "\x1b[D", Ext(75)},
      {"xterm application Up", "\x1bOA", Ext(72)},
      {"xterm application Left", "\x1bOD", Ext(75)},
      {"xterm Home", "\x1b[H", Ext(71)},
      {"xterm End", "\x1b[F", Ext(79)},
      {"xterm application Home", "\x1bOH", Ext(71)},
      {"xterm application End", "\x1bOF", Ext(79)},
      {"xterm Ins", "\x1b[2~", Ext(82)},
      {"xterm Del", "\x1b[3~", Ext(83)},
      {"xterm PgUp", "\x1b[5~", Ext(73)},
      {"xterm PgDn", "\x1b[6~", Ext(81)},
      {"xterm Shift+F1", "\x1b[1;2P", Ext(59)},
      {"xterm Ctrl+Up", "\x1b[1;5A", Ext(72)},
      {"xterm Shift+F5", "\x1b[15;2~", Ext(63)},
      {"xterm Ctrl+Del", "\x1b[3;5~", Ext(83)},
      {"xterm Shift+Tab", "\x1b[Z", Ext(15)},
      // tmux and screen (TERM=screen)
      {"screen Home", "\x1b[1~", Ext(71)},
      {"screen End", "\x1b[4~", Ext(79)},
      {"screen F1", "\x1bOP", Ext(59)},
      {"screen F10", "\x1b[21~", Ext(68)},
      // rxvt
      {"rxvt F1", "\x1b[11~", Ext(59)},
      {"rxvt F2", "\x1b[12~", Ext(60)},
      {"rxvt F3", "\x1b[13~", Ext(61)},
      {"rxvt F4", "\x1b[14~", Ext(62)},
      {"rxvt Home", "\x1b[7~", Ext(71)},
      {"rxvt End", "\x1b[8~", Ext(79)},
      {"rxvt Shift+Up", "\x1b[a", Ext(72)},
      {"rxvt Ctrl+Right", "\x1bOc", Ext(77)},
      {"rxvt Shift+Ins", "\x1b[2$", Ext(82)},
      {"rxvt Ctrl+Del", "\x1b[3^", Ext(83)},
      // Linux console
      {"linux F1", "\x1b[[A", Ext(59)},
      {"linux F2", "\x1b[[B", Ext(60)},
      {"linux F3", "\x1b[[C", Ext(61)},
      {"linux F4", "\x1b[[D", Ext(62)},
      {"linux F5", "\x1b[[E", Ext(63)},
      {"linux F6", "\x1b[17~", Ext(64)},
      {"linux Home", "\x1b[1~", Ext(71)},
      {"linux End", "\x1b[4~", Ext(79)},
      // Plain keys
      {"Enter as CR", "\r", {13}},
      {"Enter as LF", "\n", {13}},
      {"Backspace as DEL", "\x7f", {8}},
      {"Backspace as BS", "\x08", {8}},
      {"Ctrl+C arrives as a byte", "\x03", {3}},
      {"Ctrl+S, Ctrl+W, Ctrl+X", "\x13\x17\x18", {0x13, 0x17, 0x18}},
      {"Tab", "\t", {9}},
      {"Ctrl+@ is extended, never a lone 0", std::string(1, '\0'), Ext(3)},
      {"letters", "aZ", {'a', 'Z'}},
      // Esc
      {"lone Esc", "\x1b", {27}},
      {"Esc Esc", "\x1b\x1b", {27, 27}},
      {"Alt+x is Esc then x", "\x1bx", {27, 'x'}},
      {"Esc then Enter", "\x1b\r", {27, 13}},
      {"Esc [ without more", "\x1b[", {27, '['}},
      {"Esc O without more", "\x1bO", {27, 'O'}},
      {"cut sequence", "\x1b[1", {27, '[', '1'}},
      {"keys after a sequence", "\x1b[Aab", {0, 72, 'a', 'b'}},
      {"two sequences", "\x1bOP\x1b[B", {0, 59, 0, 80}},
      // Sequences that are no keys are dropped whole.
      {"unknown sequence", "\x1b[99~x", {'x'}},
      {"mouse report", "\x1b[<0;10;5Mx", {'x'}},
      {"terminal answer", "\x1b[?1;2cx", {'x'}},
      // UTF-8 of characters CP437 has
      {"UTF-8 e acute", "\xc3\xa9", {0x82}},
      {"UTF-8 u umlaut", "\xc3\xbc", {0x81}},
      {"UTF-8 pound", "\xc2\xa3", {0x9C}},
      {"UTF-8 shade", "\xe2\x96\x92", {0xB1}},
      {"UTF-8 without CP437 glyph",
       "\xe2\x82\xac"
       "a",
       {'a'}},  // euro sign
      {"UTF-8 smiley is no control key", "\xe2\x98\xba", {}},
      {"Latin-1 e acute", "\xe9x", {0xE9, 'x'}},
      {"cut UTF-8", "\xc3", {0xC3}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.Bytes), c.Codes) << c.Name;
}

TEST(KeyDecoderTest, LoneEscWaitsForItsTimeout) {
  KeyDecoder d;
  d.Feed(0x1B, 1000);
  EXPECT_TRUE(d.Pending());
  d.Tick(1000 + kEscTimeoutMs - 1);
  EXPECT_EQ(TakeAll(d), std::vector<uint8_t>{});
  d.Tick(1000 + kEscTimeoutMs);
  EXPECT_EQ(TakeAll(d), std::vector<uint8_t>{27});
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoderTest, SequenceBytesArrivingApartStillMakeOneKey) {
  // The timeout counts from the last byte: a slow line is not a lone Esc.
  KeyDecoder d;
  d.Feed(0x1B, 0);
  d.Tick(30);
  d.Feed('[', 40);
  d.Tick(80);
  d.Feed('2', 85);
  d.Feed('1', 90);
  d.Tick(120);
  EXPECT_EQ(TakeAll(d), std::vector<uint8_t>{});
  d.Feed('~', 130);
  EXPECT_EQ(TakeAll(d), Ext(68));
  // Esc, a pause, then a letter: two keys.
  d.Feed(0x1B, 200);
  d.Tick(200 + kEscTimeoutMs);
  d.Feed('[', 260);
  d.Tick(260 + kEscTimeoutMs);
  EXPECT_EQ(TakeAll(d), (std::vector<uint8_t>{27, '['}));
}

TEST(KeyDecoderTest, KeysAreGivenOutAsSoonAsTheyAreComplete) {
  KeyDecoder d;
  d.Feed('a', 0);
  EXPECT_EQ(TakeAll(d), std::vector<uint8_t>{'a'});
  d.Feed(0x1B, 0);
  d.Feed('O', 0);
  EXPECT_EQ(TakeAll(d), std::vector<uint8_t>{});
  d.Feed('S', 0);
  EXPECT_EQ(TakeAll(d), Ext(62));  // no waiting for the timeout
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoderTest, RunawaySequenceNeitherHangsNorOverflows) {
  KeyDecoder d;
  std::string bytes = "\x1b[";
  bytes += std::string(40, '1');  // never ends
  for (char b : bytes) {
    if (!d.HasRoom()) TakeAll(d);
    d.Feed(static_cast<uint8_t>(b), 0);
  }
  d.Tick(kEscTimeoutMs);
  std::vector<uint8_t> all = TakeAll(d);
  d.Feed('z', 100);
  all = TakeAll(d);
  EXPECT_EQ(all, std::vector<uint8_t>{'z'});
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoderTest, CodePointsMapBackToCp437) {
  EXPECT_EQ(console::Cp437FromUnicode('A'), 'A');
  EXPECT_EQ(console::Cp437FromUnicode(0x00C7), 0x80);  // C cedilla
  EXPECT_EQ(console::Cp437FromUnicode(0x00A0), 0xFF);
  EXPECT_EQ(console::Cp437FromUnicode(0x2302), 0x7F);
  EXPECT_EQ(console::Cp437FromUnicode(0x263A), 0x01);
  EXPECT_EQ(console::Cp437FromUnicode(0x20AC), -1);  // euro sign
  for (int c = 1; c < 256; ++c) {
    // Each glyph's UTF-8 text leads back to the byte.
    const std::string g = console::GlyphUtf8(static_cast<uint8_t>(c));
    KeyDecoder d;
    for (char b : g) d.Feed(static_cast<uint8_t>(b), 0);
    if (c >= 0x80) {
      EXPECT_EQ(TakeAll(d), std::vector<uint8_t>{static_cast<uint8_t>(c)}) << c;
    }
  }
}

}  // namespace
