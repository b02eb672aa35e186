// The caller's character set: the door speaks code page 437, as BBS
// terminals do. A caller whose terminal is UTF-8 and does not clear on a form
// feed (Debian's telnet in an xterm, say) gets, with utf8, each byte the door
// sends as the UTF-8 form of its code page 437 glyph: CR, LF, backspace, bell
// and ESC (and so the door's ANSI sequences) pass as they are, the other
// bytes below 32 become their glyphs, and a form feed becomes
// "ESC [ 2 J ESC [ H". What the caller types comes back as code page 437: a
// character outside its upper half is dropped, ASCII passes as it is.
//
// With auto on a telnet line the client is asked for its terminal type
// (TERMINAL-TYPE): xterm-like terminals get utf8; ANSI-BBS terminals, other
// answers and no answer get cp437. cp437, the default, keeps the line byte
// for byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

enum class CallerCharset { Cp437, Utf8, Auto };

// "cp437", "utf8" or "auto"; false for anything else.
bool ParseCallerCharset(std::string_view text, CallerCharset& charset);
// What auto chooses for a telnet client's terminal type (any letter case);
// an empty name is no answer.
CallerCharset CharsetForTerminal(std::string_view terminalType);

class CharsetFilter {
 public:
  // Until Choose, what the caller sends is held (auto, while the client is
  // asked); Cp437 from then on passes every byte as it is.
  void Choose(CallerCharset charset, std::string& toDoor);
  bool Chosen() const { return chosen_; }
  // What the caller sent before the choice, held for it: at most
  // kHeldLimit bytes (a caller who floods the line meanwhile loses the rest,
  // as a full receive buffer loses them). The line counts them against its
  // own receive bound.
  static constexpr size_t kHeldLimit = 65536;
  size_t Held() const { return held_.size(); }
  bool Utf8() const { return utf8_; }
  // Bytes from the caller, after telnet: the door's bytes appended to `toDoor`.
  void Receive(std::string_view bytes, std::string& toDoor);
  // A byte from the door, as it goes to the caller.
  void Send(uint8_t byte, std::string& out) const;

 private:
  void Decode(uint8_t byte, std::string& toDoor);

  bool chosen_ = true;  // a line without auto is cp437 from the start
  bool utf8_ = false;
  std::string held_;
  // A UTF-8 sequence being read: the code point so far and the bytes to come.
  uint32_t codePoint_ = 0;
  int pending_ = 0;
};

}  // namespace pc
