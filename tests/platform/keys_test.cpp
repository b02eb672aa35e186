// The key decoder: what xterm, tmux/screen, rxvt and the Linux console send
// for their keys, plain and with Shift, Ctrl and Alt, turned into PC key
// codes (extended keys as 0 and the scan code); sequences that name no PC
// key give none; Alt as Esc in front of a key; a lone Esc after its
// timeout; Enter and Backspace in their forms; UTF-8 back to CP437.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/pc/screen/screen.h"

namespace {

using console::kEscTimeoutMs;
using console::KeyDecoder;
using console::TerminalType;

std::vector<uint8_t> TakeAll(KeyDecoder& d) {
  std::vector<uint8_t> codes;
  for (uint8_t c; d.Take(c);) codes.push_back(c);
  return codes;
}

// Feeds the bytes at one moment and lets the timeout pass afterwards.
std::vector<uint8_t> Decode(const std::string& bytes, TerminalType type = TerminalType::Xterm) {
  KeyDecoder d(type);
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
      {"xterm Shift+F1", "\x1b[1;2P", Ext(84)},
      {"xterm Ctrl+Up", "\x1b[1;5A", Ext(141)},
      {"xterm Shift+F5", "\x1b[15;2~", Ext(88)},
      {"xterm Ctrl+Del", "\x1b[3;5~", Ext(147)},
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
      {"rxvt Ctrl+Right", "\x1bOc", Ext(116)},
      {"rxvt Shift+Ins", "\x1b[2$", Ext(82)},
      {"rxvt Ctrl+Del", "\x1b[3^", Ext(147)},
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
      {"Alt+x", "\x1bx", Ext(45)},
      {"Alt+Enter is no key", "\x1b\r", {}},
      {"Esc [ without more is Alt+[, no key", "\x1b[", {}},
      {"Esc O without more is Alt+O", "\x1bO", Ext(24)},
      {"cut sequence is no key", "\x1b[1", {}},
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

struct TypedCase {
  const char* Name;
  TerminalType Type;
  std::string Bytes;
  std::vector<uint8_t> Codes;
};

constexpr TerminalType kXterm = TerminalType::Xterm;  // also tmux and screen
constexpr TerminalType kRxvt = TerminalType::Rxvt;
constexpr TerminalType kLinux = TerminalType::LinuxConsole;

TEST(KeyDecoderTest, ModifiedKeysGiveThePcsOwnCodes) {
  // A PC gives Shift+F1..F10 as 84..93, Ctrl 94..103, Alt 104..113; F11 and
  // F12 as 133/134, with Shift 135/136, Ctrl 137/138, Alt 139/140; Ctrl and
  // Alt with the cursor and editing keys have codes of their own; Shift with
  // them is the key itself. Alt wins over Ctrl, Ctrl over Shift.
  const TypedCase cases[] = {
      // xterm
      {"xterm Shift+F1", kXterm, "\x1b[1;2P", Ext(84)},
      {"xterm Ctrl+F1", kXterm, "\x1b[1;5P", Ext(94)},
      {"xterm Alt+F1", kXterm, "\x1b[1;3P", Ext(104)},
      {"xterm Shift+F4", kXterm, "\x1b[1;2S", Ext(87)},
      {"old xterm Shift+F1", kXterm, "\x1bO2P", Ext(84)},
      {"old xterm Ctrl+F4", kXterm, "\x1bO5S", Ext(97)},
      {"xterm Shift+F5", kXterm, "\x1b[15;2~", Ext(88)},
      {"xterm Shift+F8", kXterm, "\x1b[19;2~", Ext(91)},
      {"xterm Ctrl+F9", kXterm, "\x1b[20;5~", Ext(102)},
      {"xterm Alt+F6", kXterm, "\x1b[17;3~", Ext(109)},
      {"xterm Shift+F10", kXterm, "\x1b[21;2~", Ext(93)},
      {"xterm Ctrl+F10", kXterm, "\x1b[21;5~", Ext(103)},
      {"xterm Alt+F10", kXterm, "\x1b[21;3~", Ext(113)},
      {"xterm F11", kXterm, "\x1b[23~", Ext(133)},
      {"xterm F12", kXterm, "\x1b[24~", Ext(134)},
      {"xterm Shift+F11", kXterm, "\x1b[23;2~", Ext(135)},
      {"xterm Shift+F12", kXterm, "\x1b[24;2~", Ext(136)},
      {"xterm Ctrl+F11", kXterm, "\x1b[23;5~", Ext(137)},
      {"xterm Ctrl+F12", kXterm, "\x1b[24;5~", Ext(138)},
      {"xterm Alt+F11", kXterm, "\x1b[23;3~", Ext(139)},
      {"xterm Alt+F12", kXterm, "\x1b[24;3~", Ext(140)},
      {"xterm Ctrl+Shift+F5 is Ctrl+F5", kXterm, "\x1b[15;6~", Ext(98)},
      {"xterm Ctrl+Alt+F5 is Alt+F5", kXterm, "\x1b[15;7~", Ext(108)},
      {"xterm Meta+F5 is Alt+F5", kXterm, "\x1b[15;9~", Ext(108)},
      {"xterm Ctrl+Up", kXterm, "\x1b[1;5A", Ext(141)},
      {"xterm Ctrl+Down", kXterm, "\x1b[1;5B", Ext(145)},
      {"xterm Ctrl+Right", kXterm, "\x1b[1;5C", Ext(116)},
      {"xterm Ctrl+Left", kXterm, "\x1b[1;5D", Ext(115)},
      {"xterm Ctrl+Home", kXterm, "\x1b[1;5H", Ext(119)},
      {"xterm Ctrl+End", kXterm, "\x1b[1;5F", Ext(117)},
      {"xterm Ctrl+PgUp", kXterm, "\x1b[5;5~", Ext(132)},
      {"xterm Ctrl+PgDn", kXterm, "\x1b[6;5~", Ext(118)},
      {"xterm Ctrl+Ins", kXterm, "\x1b[2;5~", Ext(146)},
      {"xterm Ctrl+Del", kXterm, "\x1b[3;5~", Ext(147)},
      {"xterm Alt+Up", kXterm, "\x1b[1;3A", Ext(152)},
      {"xterm Alt+Down", kXterm, "\x1b[1;3B", Ext(160)},
      {"xterm Alt+Right", kXterm, "\x1b[1;3C", Ext(157)},
      {"xterm Alt+Left", kXterm, "\x1b[1;3D", Ext(155)},
      {"xterm Alt+Home", kXterm, "\x1b[1;3H", Ext(151)},
      {"xterm Alt+End", kXterm, "\x1b[1;3F", Ext(159)},
      {"xterm Alt+PgUp", kXterm, "\x1b[5;3~", Ext(153)},
      {"xterm Alt+PgDn", kXterm, "\x1b[6;3~", Ext(161)},
      {"xterm Alt+Ins", kXterm, "\x1b[2;3~", Ext(162)},
      {"xterm Alt+Del", kXterm, "\x1b[3;3~", Ext(163)},
      {"xterm application Ctrl+Up", kXterm, "\x1bO5A", Ext(141)},
      {"xterm Shift+Up is Up", kXterm, "\x1b[1;2A", Ext(72)},
      {"xterm Shift+Home is Home", kXterm, "\x1b[1;2H", Ext(71)},
      {"xterm Shift+Del is Del", kXterm, "\x1b[3;2~", Ext(83)},
      {"xterm Ctrl+Shift+Tab is Ctrl+Tab", kXterm, "\x1b[1;6Z", Ext(148)},
      {"xterm Alt+Shift+Tab is Alt+Tab", kXterm, "\x1b[1;4Z", Ext(165)},
      {"xterm F13 is no PC key", kXterm, "\x1b[25~", {}},
      // tmux and screen (TERM=screen): what tmux 3 sends for its key names
      {"tmux S-F5", kXterm, "\x1b[15;2~", Ext(88)},
      {"tmux C-F9", kXterm, "\x1b[20;5~", Ext(102)},
      {"tmux M-F6", kXterm, "\x1b[17;3~", Ext(109)},
      {"tmux S-F1", kXterm, "\x1b[1;2P", Ext(84)},
      {"tmux C-F1", kXterm, "\x1b[1;5P", Ext(94)},
      {"tmux M-F1", kXterm, "\x1b[1;3P", Ext(104)},
      {"tmux S-F11", kXterm, "\x1b[23;2~", Ext(135)},
      {"tmux C-F12", kXterm, "\x1b[24;5~", Ext(138)},
      {"tmux C-S-F5", kXterm, "\x1b[15;6~", Ext(98)},
      {"tmux M-Up", kXterm, "\x1b[1;3A", Ext(152)},
      {"tmux C-Home", kXterm, "\x1b[1;5H", Ext(119)},
      {"tmux M-End", kXterm, "\x1b[1;3F", Ext(159)},
      {"tmux C-PageUp", kXterm, "\x1b[5;5~", Ext(132)},
      {"tmux M-PageDown", kXterm, "\x1b[6;3~", Ext(161)},
      {"tmux C-IC", kXterm, "\x1b[2;5~", Ext(146)},
      {"tmux M-DC", kXterm, "\x1b[3;3~", Ext(163)},
      {"tmux M-BTab", kXterm, "\x1b\x1b[Z", Ext(165)},
      {"tmux M-x", kXterm, "\x1bx", Ext(45)},
      {"tmux M-I", kXterm, "\x1bI", Ext(23)},
      // rxvt: Shift+F1..F10 as F11..F20, Ctrl as ^, Shift as $, both as @,
      // Alt as Esc in front of the key's sequence.
      {"rxvt Shift+F1 is F11 (sent alike)", kRxvt, "\x1b[23~", Ext(133)},
      {"rxvt Shift+F3", kRxvt, "\x1b[25~", Ext(86)},
      {"rxvt Shift+F5", kRxvt, "\x1b[28~", Ext(88)},
      {"rxvt Shift+F8", kRxvt, "\x1b[32~", Ext(91)},
      {"rxvt Shift+F10", kRxvt, "\x1b[34~", Ext(93)},
      {"rxvt Ctrl+F1", kRxvt, "\x1b[11^", Ext(94)},
      {"rxvt Ctrl+F5", kRxvt, "\x1b[15^", Ext(98)},
      {"rxvt Ctrl+F9", kRxvt, "\x1b[20^", Ext(102)},
      {"rxvt Ctrl+F10", kRxvt, "\x1b[21^", Ext(103)},
      {"rxvt Ctrl+Shift+F3 is Ctrl+F3", kRxvt, "\x1b[25^", Ext(96)},
      {"rxvt Shift+F11", kRxvt, "\x1b[23$", Ext(135)},
      {"rxvt Shift+F12", kRxvt, "\x1b[24$", Ext(136)},
      {"rxvt Ctrl+F11", kRxvt, "\x1b[23^", Ext(137)},
      {"rxvt Ctrl+F12", kRxvt, "\x1b[24^", Ext(138)},
      {"rxvt Ctrl+Shift+F11 is Ctrl+F11", kRxvt, "\x1b[23@", Ext(137)},
      {"rxvt Shift+F13 is no PC key", kRxvt, "\x1b[25$", {}},
      {"rxvt Alt+F1", kRxvt, "\x1b\x1b[11~", Ext(104)},
      {"rxvt Alt+F5", kRxvt, "\x1b\x1b[15~", Ext(108)},
      {"rxvt Alt+Shift+F5 is Alt+F5", kRxvt, "\x1b\x1b[28~", Ext(108)},
      {"rxvt Alt+F12", kRxvt, "\x1b\x1b[24~", Ext(140)},
      {"rxvt Shift+Up is Up", kRxvt, "\x1b[a", Ext(72)},
      {"rxvt Ctrl+Up", kRxvt, "\x1bOa", Ext(141)},
      {"rxvt Ctrl+Down", kRxvt, "\x1bOb", Ext(145)},
      {"rxvt Ctrl+Right", kRxvt, "\x1bOc", Ext(116)},
      {"rxvt Ctrl+Left", kRxvt, "\x1bOd", Ext(115)},
      {"rxvt Shift+Home is Home", kRxvt, "\x1b[7$", Ext(71)},
      {"rxvt Ctrl+Home", kRxvt, "\x1b[7^", Ext(119)},
      {"rxvt Ctrl+End", kRxvt, "\x1b[8^", Ext(117)},
      {"rxvt Ctrl+PgUp", kRxvt, "\x1b[5^", Ext(132)},
      {"rxvt Ctrl+PgDn", kRxvt, "\x1b[6^", Ext(118)},
      {"rxvt Ctrl+Ins", kRxvt, "\x1b[2^", Ext(146)},
      {"rxvt Ctrl+Del", kRxvt, "\x1b[3^", Ext(147)},
      {"rxvt Ctrl+Shift+Del is Ctrl+Del", kRxvt, "\x1b[3@", Ext(147)},
      {"rxvt Alt+Up", kRxvt, "\x1b\x1b[A", Ext(152)},
      {"rxvt Alt+Ctrl+Up is Alt+Up", kRxvt, "\x1b\x1bOa", Ext(152)},
      {"rxvt Alt+Home", kRxvt, "\x1b\x1b[7~", Ext(151)},
      {"rxvt Alt+PgDn", kRxvt, "\x1b\x1b[6~", Ext(161)},
      {"rxvt Alt+Del", kRxvt, "\x1b\x1b[3~", Ext(163)},
      {"rxvt Alt+x", kRxvt, "\x1bx", Ext(45)},
      // Linux console: Shift+F1..F8 as F13..F20; Alt as Esc in front.
      {"linux Shift+F1", kLinux, "\x1b[25~", Ext(84)},
      {"linux Shift+F2", kLinux, "\x1b[26~", Ext(85)},
      {"linux Shift+F3", kLinux, "\x1b[28~", Ext(86)},
      {"linux Shift+F4", kLinux, "\x1b[29~", Ext(87)},
      {"linux Shift+F5", kLinux, "\x1b[31~", Ext(88)},
      {"linux Shift+F6", kLinux, "\x1b[32~", Ext(89)},
      {"linux Shift+F7", kLinux, "\x1b[33~", Ext(90)},
      {"linux Shift+F8", kLinux, "\x1b[34~", Ext(91)},
      {"linux F5", kLinux, "\x1b[[E", Ext(63)},
      {"linux F11", kLinux, "\x1b[23~", Ext(133)},
      {"linux F12", kLinux, "\x1b[24~", Ext(134)},
      {"linux Alt+F1", kLinux, "\x1b\x1b[[A", Ext(104)},
      {"linux Alt+F6", kLinux, "\x1b\x1b[17~", Ext(109)},
      {"linux Alt+Up", kLinux, "\x1b\x1b[A", Ext(152)},
      {"linux Alt+x", kLinux, "\x1bx", Ext(45)},
  };
  for (const TypedCase& c : cases) EXPECT_EQ(Decode(c.Bytes, c.Type), c.Codes) << c.Name;
}

TEST(KeyDecoderTest, SequencesThatNameNoPcKeyAreNoKey) {
  // Never the plain key: a modifier the decoder cannot place drops the key.
  const TypedCase cases[] = {
      {"modifier beyond Meta", kXterm, "\x1b[15;17~x", {'x'}},
      {"modifier 0", kXterm, "\x1b[15;0~x", {'x'}},
      {"three parameters (xterm's other keys)", kXterm, "\x1b[27;3;120~x", {'x'}},
      {"a cursor key whose first number is no 1", kXterm, "\x1b[2;5Ax", {'x'}},
      {"cursor position report", kXterm, "\x1b[12;40Rx", {'x'}},
      {"SS3 with two numbers", kXterm, "\x1bO1;5Px", {'x'}},
      {"number without a key", kXterm, "\x1b[16~x", {'x'}},
      {"rxvt's final with xterm's modifiers", kRxvt, "\x1b[15;2^x", {'x'}},
      {"Linux console F6 letter", kLinux, "\x1b[[Fx", {'x'}},
      {"keypad 5", kXterm, "\x1b[Ex", {'x'}},
      {"Alt with an unknown sequence", kRxvt, "\x1b\x1b[99~x", {'x'}},
  };
  for (const TypedCase& c : cases) EXPECT_EQ(Decode(c.Bytes, c.Type), c.Codes) << c.Name;
}

TEST(KeyDecoderTest, EscWithAKeyInOneBurstIsAltWithThatKey) {
  const Case cases[] = {
      // Letters by the PC keyboard's rows, upper case alike.
      {"Alt+Q", "\x1bq", Ext(16)},
      {"Alt+P", "\x1bp", Ext(25)},
      {"Alt+I", "\x1bi", Ext(23)},
      {"Alt+A",
       "\x1b"
       "a",
       Ext(30)},
      {"Alt+L", "\x1bl", Ext(38)},
      {"Alt+Z", "\x1bz", Ext(44)},
      {"Alt+X", "\x1bx", Ext(45)},
      {"Alt+Shift+X", "\x1bX", Ext(45)},
      {"Alt+M", "\x1bm", Ext(50)},
      {"Alt+1",
       "\x1b"
       "1",
       Ext(120)},
      {"Alt+9",
       "\x1b"
       "9",
       Ext(128)},
      {"Alt+0",
       "\x1b"
       "0",
       Ext(129)},
      // Other characters: no key, never Esc and the character.
      {"Alt+comma", "\x1b,", {}},
      {"Alt+space", "\x1b ", {}},
      {"Alt+minus", "\x1b-", {}},
      {"Alt+Enter", "\x1b\r", {}},
      {"Alt+Backspace", "\x1b\x7f", {}},
      {"Alt+Tab", "\x1b\t", {}},
      {"Alt+e acute, all its bytes", "\x1b\xc3\xa9x", {'x'}},
      {"Alt+O alone", "\x1bO", Ext(24)},
      {"Alt+[ alone", "\x1b[", {}},
      {"Alt+O then Enter", "\x1bO\r", {0, 24, 13}},
      // What follows is a key of its own.
      {"Alt+x then a", "\x1bxa", {0, 45, 'a'}},
      {"Esc, then Alt+x", "\x1b\x1bx", {27, 0, 45}},
      {"Esc Esc", "\x1b\x1b", {27, 27}},
  };
  for (const Case& c : cases) EXPECT_EQ(Decode(c.Bytes), c.Codes) << c.Name;
}

TEST(KeyDecoderTest, AltNeedsItsKeyWithinTheWaitAfterEsc) {
  KeyDecoder d;
  d.Feed(0x1B, 1000);
  d.Feed('x', 1000 + kEscTimeoutMs - 1);  // a second read, still the same key
  EXPECT_EQ(TakeAll(d), Ext(45));
  // Esc, nothing within the wait, then x: the Esc key and x.
  d.Feed(0x1B, 2000);
  d.Tick(2000 + kEscTimeoutMs);
  d.Feed('x', 2000 + kEscTimeoutMs + 1);
  EXPECT_EQ(TakeAll(d), (std::vector<uint8_t>{27, 'x'}));
  EXPECT_FALSE(d.Pending());
}

TEST(KeyDecoderTest, TerminalTypeByItsName) {
  struct NameCase {
    const char* Term;
    TerminalType Type;
  };
  const NameCase cases[] = {
      {"xterm", kXterm},
      {"xterm-256color", kXterm},
      {"screen", kXterm},
      {"screen-256color", kXterm},
      {"tmux-256color", kXterm},
      {"rxvt", kRxvt},
      {"rxvt-unicode-256color", kRxvt},
      {"linux", kLinux},
      {"vt100", kXterm},
      {"", kXterm},
      {nullptr, kXterm},
  };
  for (const NameCase& c : cases) {
    EXPECT_EQ(console::TerminalTypeFromName(c.Term), c.Type) << (c.Term ? c.Term : "(none)");
  }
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

TEST(KeyDecoderTest, AnyByteStreamGivesWholeKeysAndNothingHeldAfterTheWait) {
  // Bytes of sequences, Esc and UTF-8 in every order: each 0 that comes out
  // starts an extended key with its scan code, and nothing stays held.
  const uint8_t alphabet[] = {0x1B, '[', 'O', '1', '5', ';',  '2',  '~',  '$',  '^',
                              '@',  'A', 'P', 'x', '<', 0xC3, 0xA9, 0x00, '\r', 0x7F};
  for (TerminalType type : {kXterm, kRxvt, kLinux}) {
    KeyDecoder d(type);
    uint32_t seed = 12345;
    int64_t now = 0;
    std::vector<uint8_t> codes;
    for (int i = 0; i < 20000; ++i) {
      seed = seed * 1103515245 + 12345;
      d.Feed(alphabet[(seed >> 16) % sizeof alphabet], now);
      if ((seed >> 8) % 7 == 0) now += kEscTimeoutMs;
      d.Tick(now);
      for (uint8_t c; d.Take(c);) codes.push_back(c);
    }
    d.Tick(now + kEscTimeoutMs);
    for (uint8_t c; d.Take(c);) codes.push_back(c);
    EXPECT_FALSE(d.Pending());
    for (size_t i = 0; i < codes.size(); ++i) {
      if (codes[i] != 0) continue;
      ASSERT_LT(i + 1, codes.size());
      EXPECT_NE(codes[i + 1], 0) << i;
      ++i;
    }
  }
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

namespace {

// The key table for consoles that report keys (the Windows console): each
// extended key with each set of modifiers gives what the decoder gives for
// xterm's sequence of the same key, and Alt with a letter or digit its scan.
TEST(KeyTableTest, ExtendedKeysAsTheDecoderGivesThem) {
  using console::TableKey;
  struct Key {
    TableKey Key;
    const char* Sequence;  // xterm's, with %d for its modifier parameter
  };
  const Key keys[] = {
      {TableKey::F1, "\x1b[1;%dP"},
      {static_cast<TableKey>(4), "\x1b[15;%d~"},
      {static_cast<TableKey>(9), "\x1b[21;%d~"},
      {TableKey::F12, "\x1b[24;%d~"},
      {TableKey::Home, "\x1b[1;%dH"},
      {TableKey::Up, "\x1b[1;%dA"},
      {TableKey::PgUp, "\x1b[5;%d~"},
      {TableKey::Left, "\x1b[1;%dD"},
      {TableKey::Right, "\x1b[1;%dC"},
      {TableKey::End, "\x1b[1;%dF"},
      {TableKey::Down, "\x1b[1;%dB"},
      {TableKey::PgDn, "\x1b[6;%d~"},
      {TableKey::Ins, "\x1b[2;%d~"},
      {TableKey::Del, "\x1b[3;%d~"},
  };
  for (const Key& k : keys) {
    for (int mods = 0; mods < 8; ++mods) {
      const bool shift = mods & 1, alt = mods & 2, ctrl = mods & 4;
      char sequence[32];
      std::snprintf(sequence, sizeof sequence, k.Sequence, 1 + mods);
      const std::vector<uint8_t> want = Decode(sequence);
      ASSERT_EQ(want.size(), 2u) << sequence;
      EXPECT_EQ(console::PcExtendedScan(k.Key, shift, ctrl, alt), want[1])
          << "key " << static_cast<int>(k.Key) << " modifiers " << mods;
    }
  }
  EXPECT_EQ(console::PcExtendedScan(TableKey::BackTab, true, false, false), 15);
}

TEST(KeyTableTest, AltWithLettersAndDigits) {
  const struct {
    uint8_t Char;
    bool Known;
    uint8_t Scan;
  } cases[] = {{'q', true, 16},  {'A', true, 30}, {'m', true, 50}, {'1', true, 120},
               {'0', true, 129}, {'-', false, 0}, {' ', false, 0}};
  for (const auto& c : cases) {
    uint8_t scan = 0;
    EXPECT_EQ(console::PcAltScan(c.Char, scan), c.Known) << c.Char;
    if (c.Known) {
      EXPECT_EQ(scan, c.Scan) << c.Char;
    }
  }
}

}  // namespace
