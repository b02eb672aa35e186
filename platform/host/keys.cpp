// The key decoder: the bytes a terminal sends for its keys, turned into the
// key codes of a PC keyboard as the programs read them (an extended key as 0
// followed by its scan code). The escape sequences of xterm, tmux/screen,
// rxvt and the Linux console are looked up in one table, after their
// modifier parameters have been taken off (Shift+Up is Up to a DOS program
// that knows no such key).
#include "platform/host/console_internal.h"

namespace console {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kEnterCode = 13;
constexpr uint8_t kBackspaceCode = 8;

// An escape sequence in its plain form: the bytes after ESC, without
// modifier parameters ("[1;5A" is looked up as "[A", "[15;2~" as "[15~").
struct KeySequence {
  const char* Sequence;
  uint8_t Scan;
};

constexpr KeySequence kSequences[] = {
    // Cursor keys: normal mode (xterm, tmux/screen, rxvt, Linux console),
    // application mode, and rxvt's shifted and controlled forms.
    {"[A", kScanUp},
    {"[B", kScanDown},
    {"[C", kScanRight},
    {"[D", kScanLeft},
    {"OA", kScanUp},
    {"OB", kScanDown},
    {"OC", kScanRight},
    {"OD", kScanLeft},
    {"[a", kScanUp},
    {"[b", kScanDown},
    {"[c", kScanRight},
    {"[d", kScanLeft},
    {"Oa", kScanUp},
    {"Ob", kScanDown},
    {"Oc", kScanRight},
    {"Od", kScanLeft},
    // Home and End: xterm ([H [F, OH OF), tmux/screen and Linux console
    // ([1~ [4~), rxvt ([7~ [8~).
    {"[H", kScanHome},
    {"[F", kScanEnd},
    {"OH", kScanHome},
    {"OF", kScanEnd},
    {"[1~", kScanHome},
    {"[4~", kScanEnd},
    {"[7~", kScanHome},
    {"[8~", kScanEnd},
    // The editing keys, the same everywhere.
    {"[2~", kScanIns},
    {"[3~", kScanDel},
    {"[5~", kScanPgUp},
    {"[6~", kScanPgDn},
    // F1-F4: xterm and tmux/screen (OP..OS), modified xterm ([1;2P -> [P),
    // rxvt and old xterm ([11~..[14~), Linux console ([[A..[[E with F5).
    {"OP", kScanF1},
    {"OQ", kScanF1 + 1},
    {"OR", kScanF1 + 2},
    {"OS", kScanF1 + 3},
    {"[P", kScanF1},
    {"[Q", kScanF1 + 1},
    {"[R", kScanF1 + 2},
    {"[S", kScanF1 + 3},
    {"[11~", kScanF1},
    {"[12~", kScanF1 + 1},
    {"[13~", kScanF1 + 2},
    {"[14~", kScanF1 + 3},
    {"[[A", kScanF1},
    {"[[B", kScanF1 + 1},
    {"[[C", kScanF1 + 2},
    {"[[D", kScanF1 + 3},
    {"[[E", kScanF1 + 4},
    // F5-F12, the same everywhere (F5 on the Linux console is above).
    {"[15~", kScanF1 + 4},
    {"[17~", kScanF1 + 5},
    {"[18~", kScanF1 + 6},
    {"[19~", kScanF1 + 7},
    {"[20~", kScanF1 + 8},
    {"[21~", kScanF1 + 9},
    {"[23~", kScanF11},
    {"[24~", kScanF12},
    // Shift+Tab.
    {"[Z", kScanShiftTab},
};

bool IsCsiParameter(uint8_t b) {
  return b >= 0x30 && b <= 0x3F;  // digits ; < = > ?
}
bool IsCsiIntermediate(uint8_t b) {
  return b >= 0x20 && b <= 0x2F;
}
bool IsCsiFinal(uint8_t b) {
  return b >= 0x40 && b <= 0x7E;
}
// rxvt ends its shifted keys with '$' ([2$ is Shift+Ins): a final byte
// there, though the CSI grammar makes '$' an intermediate.
constexpr uint8_t kRxvtShiftFinal = '$';

bool IsContinuation(uint8_t b) {
  return (b & 0xC0) == 0x80;
}

// The length of a UTF-8 sequence by its lead byte, 0 for no lead byte.
size_t Utf8Length(uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

// Looks up the plain form of a sequence (bytes after ESC): the first
// parameter is kept, the others (modifiers) are taken off.
bool LookUp(const uint8_t* seq, size_t len, uint8_t& scan) {
  char plain[16];
  size_t n = 0;
  size_t i = 0;
  plain[n++] = static_cast<char>(seq[i++]);                                // '[' or 'O'
  if (i < len && seq[i] == '[') plain[n++] = static_cast<char>(seq[i++]);  // Linux console
  const uint8_t final = seq[len - 1];
  // Private parameters (mouse reports, terminal answers) are no keys.
  for (size_t k = i; k + 1 < len; ++k) {
    if (seq[k] >= '<' && seq[k] <= '?') return false;
  }
  const size_t firstStart = i;
  while (i + 1 < len && seq[i] >= '0' && seq[i] <= '9') ++i;
  const size_t firstEnd = i;
  const bool tildeKey = final == '~' || final == kRxvtShiftFinal || final == '^' || final == '@';
  // The first parameter names a ~ key; before a letter it is the 1 that
  // only carries modifiers ([1;5A), and after O it is a modifier too.
  if (tildeKey && seq[0] == '[') {
    for (size_t k = firstStart; k < firstEnd && n < sizeof plain - 2; ++k) {
      plain[n++] = static_cast<char>(seq[k]);
    }
  }
  // rxvt's Shift ($), Ctrl (^) and Ctrl+Shift (@) forms of the ~ keys.
  plain[n++] = tildeKey && firstEnd > firstStart ? '~' : static_cast<char>(final);
  plain[n] = 0;
  for (const KeySequence& k : kSequences) {
    size_t j = 0;
    while (k.Sequence[j] != 0 && k.Sequence[j] == plain[j]) ++j;
    if (k.Sequence[j] == 0 && plain[j] == 0) {
      scan = k.Scan;
      return true;
    }
  }
  return false;
}

}  // namespace

void KeyDecoder::Feed(uint8_t byte, int64_t nowMs) {
  if (held_ == sizeof held_bytes_) {
    // Nothing a keyboard sends is this long: give the bytes out as they are.
    Decode(true);
  }
  held_bytes_[held_++] = byte;
  last_byte_ms_ = nowMs;
  Decode(false);
}

void KeyDecoder::Tick(int64_t nowMs) {
  if (held_ > 0 && nowMs - last_byte_ms_ >= kEscTimeoutMs) Decode(true);
}

bool KeyDecoder::Take(uint8_t& code) {
  if (out_count_ == 0) return false;
  code = out_[out_head_];
  out_head_ = (out_head_ + 1) % sizeof out_;
  --out_count_;
  return true;
}

void KeyDecoder::Emit(uint8_t code) {
  // A full keyboard buffer drops the key, as the PC's does.
  if (out_count_ == sizeof out_) return;
  out_[(out_head_ + out_count_) % sizeof out_] = code;
  ++out_count_;
}

void KeyDecoder::EmitExtended(uint8_t scan) {
  if (out_count_ + 2 > sizeof out_) return;
  Emit(0);
  Emit(scan);
}

void KeyDecoder::EmitPlain(uint8_t byte) {
  switch (byte) {
    case kCr:
    case kLf:
      Emit(kEnterCode);
      break;
    case kBs:
    case kDel:
      Emit(kBackspaceCode);
      break;
    case 0:
      // Ctrl+@: a 0 here would start an extended key, so it comes as the PC
      // keyboard gives it, extended.
      EmitExtended(kScanCtrlAt);
      break;
    default:
      Emit(byte);
      break;
  }
}

void KeyDecoder::Drop(size_t n) {
  for (size_t i = n; i < held_; ++i) held_bytes_[i - n] = held_bytes_[i];
  held_ -= n;
}

// Takes complete keys off the front of the held bytes. With timedOut, what
// stays incomplete is given out byte by byte.
void KeyDecoder::Decode(bool timedOut) {
  while (held_ > 0) {
    const uint8_t b = held_bytes_[0];
    bool done;
    if (b == kEsc) {
      done = DecodeEscape(timedOut);
    } else if (Utf8Length(b) != 0) {
      done = DecodeUtf8(timedOut);
    } else {
      EmitPlain(b);
      Drop(1);
      done = true;
    }
    if (!done) return;  // waiting for more
  }
}

// An escape sequence at the front: true when it was taken off (as a key, as
// Esc, or dropped as unknown), false while it is still incomplete.
bool KeyDecoder::DecodeEscape(bool timedOut) {
  auto giveOutAsBytes = [this]() {
    // The Esc key, and whatever followed it as keys of their own.
    Emit(kEsc);
    Drop(1);
  };
  if (held_ == 1) {
    if (!timedOut) return false;
    giveOutAsBytes();
    return true;
  }
  const uint8_t second = held_bytes_[1];
  if (second != '[' && second != 'O') {
    // Esc, then another key (Alt+key, or Esc pressed twice).
    giveOutAsBytes();
    return true;
  }
  size_t i = 2;
  if (second == '[' && i < held_ && held_bytes_[i] == '[') {
    // Linux console F1-F5: ESC [ [ letter.
    if (held_ < 4) {
      if (!timedOut) return false;
      giveOutAsBytes();
      return true;
    }
    uint8_t scan;
    if (LookUp(held_bytes_ + 1, 3, scan)) EmitExtended(scan);
    Drop(4);
    return true;
  }
  while (i < held_ && (IsCsiParameter(held_bytes_[i]) ||
                       (IsCsiIntermediate(held_bytes_[i]) && held_bytes_[i] != kRxvtShiftFinal))) {
    ++i;
  }
  if (i == held_) {
    if (!timedOut && held_ < sizeof held_bytes_) return false;
    giveOutAsBytes();
    return true;
  }
  const uint8_t final = held_bytes_[i];
  if (!IsCsiFinal(final) && final != kRxvtShiftFinal) {
    // Not a sequence after all: Esc and the bytes as keys.
    giveOutAsBytes();
    return true;
  }
  uint8_t scan;
  if (LookUp(held_bytes_ + 1, i, scan)) EmitExtended(scan);
  // An unknown sequence is dropped whole: its bytes are no keys.
  Drop(i + 1);
  return true;
}

// A UTF-8 sequence at the front: a character that CP437 has becomes its
// CP437 byte; one it lacks is dropped; bytes that are no UTF-8 go out as
// they are (a terminal that sends Latin-1 or CP437).
bool KeyDecoder::DecodeUtf8(bool timedOut) {
  const size_t len = Utf8Length(held_bytes_[0]);
  size_t have = 1;
  while (have < held_ && have < len && IsContinuation(held_bytes_[have])) ++have;
  if (have < len) {
    if (have == held_ && !timedOut) return false;
    Emit(held_bytes_[0]);
    Drop(1);
    return true;
  }
  uint32_t cp = held_bytes_[0] & (0x7F >> len);
  for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (held_bytes_[i] & 0x3F);
  const int c = Cp437FromUnicode(cp);
  // Only characters of the upper half: a control key does not come as UTF-8.
  if (c >= 0x80) Emit(static_cast<uint8_t>(c));
  Drop(len);
  return true;
}

}  // namespace console
