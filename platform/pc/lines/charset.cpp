// The caller's character set.
#include "platform/pc/lines/lines.h"
#include "platform/pc/screen/screen.h"

namespace pc {

namespace {

constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kFf = 0x0C;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kDel = 0x7F;
constexpr char kClearScreen[] = "\x1b[2J\x1b[H";

// Terminal types of terminals that speak UTF-8 and ANSI/VT100 but are no BBS
// terminals: the name, or the name followed by '-' ("xterm-256color").
constexpr std::string_view kUtf8Terminals[] = {
    "xterm",   "screen", "tmux",   "rxvt",      "rxvt-unicode", "linux",       "putty",
    "konsole", "gnome",  "vte",    "alacritty", "kitty",        "xterm-kitty", "foot",
    "wezterm", "st",     "iterm2", "mintty",    "eterm",        "terminator"};

char Lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// `name` is `family` or begins with `family` and a '-'.
bool OfFamily(std::string_view name, std::string_view family) {
  if (name.size() < family.size()) return false;
  for (size_t i = 0; i < family.size(); ++i)
    if (Lower(name[i]) != family[i]) return false;
  return name.size() == family.size() || name[family.size()] == '-';
}

}  // namespace

bool ParseCallerCharset(std::string_view text, CallerCharset& charset) {
  if (text == "cp437")
    charset = CallerCharset::Cp437;
  else if (text == "utf8")
    charset = CallerCharset::Utf8;
  else if (text == "auto")
    charset = CallerCharset::Auto;
  else
    return false;
  return true;
}

CallerCharset CharsetForTerminal(std::string_view terminalType) {
  for (std::string_view family : kUtf8Terminals)
    if (OfFamily(terminalType, family)) return CallerCharset::Utf8;
  // ansi, ansi-bbs, syncterm, pcansi and everything unknown: a BBS line.
  return CallerCharset::Cp437;
}

void CharsetFilter::Choose(CallerCharset charset, std::string& toDoor) {
  if (charset == CallerCharset::Auto) {
    chosen_ = false;
    return;
  }
  chosen_ = true;
  utf8_ = charset == CallerCharset::Utf8;
  std::string held;
  held.swap(held_);
  Receive(held, toDoor);
}

void CharsetFilter::Receive(std::string_view bytes, std::string& toDoor) {
  if (!chosen_) {
    const size_t room = kHeldLimit - held_.size();
    held_.append(bytes.substr(0, room));
    return;
  }
  if (!utf8_) {
    toDoor.append(bytes);
    return;
  }
  for (char c : bytes) Decode(static_cast<uint8_t>(c), toDoor);
}

void CharsetFilter::Decode(uint8_t byte, std::string& toDoor) {
  if ((byte & 0xC0) == 0x80) {  // a continuation byte
    if (pending_ == 0) return;  // without a lead byte: no UTF-8, dropped
    codePoint_ = (codePoint_ << 6) | (byte & 0x3F);
    if (--pending_ > 0) return;
    // Only the upper half: an ASCII byte or a control key does not come as
    // a sequence (an overlong form is dropped too).
    const int c = console::Cp437FromUnicode(codePoint_);
    if (c >= 0x80) toDoor.push_back(static_cast<char>(c));
    return;
  }
  pending_ = 0;  // a sequence cut short is dropped
  if (byte < 0x80) {
    toDoor.push_back(static_cast<char>(byte));
  } else if ((byte & 0xE0) == 0xC0) {
    codePoint_ = byte & 0x1F;
    pending_ = 1;
  } else if ((byte & 0xF0) == 0xE0) {
    codePoint_ = byte & 0x0F;
    pending_ = 2;
  } else if ((byte & 0xF8) == 0xF0) {
    codePoint_ = byte & 0x07;
    pending_ = 3;
  }
  // 0xF8-0xFF: no UTF-8, dropped.
}

void CharsetFilter::Send(uint8_t byte, std::string& out) const {
  if (!utf8_) {
    out.push_back(static_cast<char>(byte));
    return;
  }
  if (byte == kFf) {
    out += kClearScreen;
    return;
  }
  const bool printable = byte >= 0x20 && byte < kDel;
  if (printable || byte == kCr || byte == kLf || byte == kBs || byte == kBel || byte == kEsc)
    out.push_back(static_cast<char>(byte));
  else
    out += console::GlyphUtf8(byte);
}

}  // namespace pc
