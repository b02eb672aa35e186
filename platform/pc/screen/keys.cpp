// The key decoder: the bytes a terminal sends for its keys, turned into the
// key codes of a PC keyboard as the programs read them (an extended key as 0
// followed by its scan code). The escape sequences of xterm, tmux/screen,
// rxvt and the Linux console are taken apart into a key and its modifiers,
// and the key becomes the code a PC's BIOS gives for it with those
// modifiers: Alt before Ctrl before Shift, and Shift with a cursor or
// editing key is that key. Alt comes from the terminal as Esc in front of
// the key. A sequence that names no key of the PC is no key at all.
#include <cstring>

#include "platform/pc/screen/screen.h"

namespace console {

namespace {

constexpr uint8_t kEsc = 0x1B;
constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kDel = 0x7F;
constexpr uint8_t kEnterCode = 13;
constexpr uint8_t kBackspaceCode = 8;
constexpr uint8_t kFirstPrintable = 0x20;

constexpr uint8_t kCsi = '[';
constexpr uint8_t kSs3 = 'O';

// The Shift, Ctrl and Alt forms of the extended keys, as the PC gives them.
constexpr uint8_t kScanShiftF1 = 84;  // Shift+F1..F10 are 84..93
constexpr uint8_t kScanCtrlF1 = 94;   // Ctrl+F1..F10 are 94..103
constexpr uint8_t kScanAltF1 = 104;   // Alt+F1..F10 are 104..113
constexpr uint8_t kScanShiftF11 = 135;
constexpr uint8_t kScanShiftF12 = 136;
constexpr uint8_t kScanCtrlF11 = 137;
constexpr uint8_t kScanCtrlF12 = 138;
constexpr uint8_t kScanAltF11 = 139;
constexpr uint8_t kScanAltF12 = 140;
constexpr uint8_t kScanCtrlLeft = 115;
constexpr uint8_t kScanCtrlRight = 116;
constexpr uint8_t kScanCtrlEnd = 117;
constexpr uint8_t kScanCtrlPgDn = 118;
constexpr uint8_t kScanCtrlHome = 119;
constexpr uint8_t kScanCtrlPgUp = 132;
constexpr uint8_t kScanCtrlUp = 141;
constexpr uint8_t kScanCtrlDown = 145;
constexpr uint8_t kScanCtrlIns = 146;
constexpr uint8_t kScanCtrlDel = 147;
constexpr uint8_t kScanCtrlTab = 148;
constexpr uint8_t kScanAltHome = 151;
constexpr uint8_t kScanAltUp = 152;
constexpr uint8_t kScanAltPgUp = 153;
constexpr uint8_t kScanAltLeft = 155;
constexpr uint8_t kScanAltRight = 157;
constexpr uint8_t kScanAltEnd = 159;
constexpr uint8_t kScanAltDown = 160;
constexpr uint8_t kScanAltPgDn = 161;
constexpr uint8_t kScanAltIns = 162;
constexpr uint8_t kScanAltDel = 163;
constexpr uint8_t kScanAltTab = 165;
// Alt with a letter gives the scan code of the letter's key, row by row of
// the PC keyboard; Alt with a digit 120..129 (1..9, then 0).
struct LetterRow {
  const char* Letters;
  uint8_t FirstScan;
};
constexpr LetterRow kLetterRows[] = {{"QWERTYUIOP", 16}, {"ASDFGHJKL", 30}, {"ZXCVBNM", 44}};
constexpr uint8_t kScanAlt1 = 120;
constexpr uint8_t kScanAlt0 = 129;

// The extended keys that sequences name (the order of TableKey).
enum PcKey : uint8_t {
  kKeyF1,  // F1..F12 in order
  kKeyF12 = kKeyF1 + 11,
  kKeyHome,
  kKeyUp,
  kKeyPgUp,
  kKeyLeft,
  kKeyRight,
  kKeyEnd,
  kKeyDown,
  kKeyPgDn,
  kKeyIns,
  kKeyDel,
  kKeyBackTab,  // Shift+Tab
};

struct PcCodes {
  uint8_t Plain, Shift, Ctrl, Alt;
};

// By PcKey.
constexpr PcCodes kPcCodes[] = {
    {kScanF1 + 0, kScanShiftF1 + 0, kScanCtrlF1 + 0, kScanAltF1 + 0},
    {kScanF1 + 1, kScanShiftF1 + 1, kScanCtrlF1 + 1, kScanAltF1 + 1},
    {kScanF1 + 2, kScanShiftF1 + 2, kScanCtrlF1 + 2, kScanAltF1 + 2},
    {kScanF1 + 3, kScanShiftF1 + 3, kScanCtrlF1 + 3, kScanAltF1 + 3},
    {kScanF1 + 4, kScanShiftF1 + 4, kScanCtrlF1 + 4, kScanAltF1 + 4},
    {kScanF1 + 5, kScanShiftF1 + 5, kScanCtrlF1 + 5, kScanAltF1 + 5},
    {kScanF1 + 6, kScanShiftF1 + 6, kScanCtrlF1 + 6, kScanAltF1 + 6},
    {kScanF1 + 7, kScanShiftF1 + 7, kScanCtrlF1 + 7, kScanAltF1 + 7},
    {kScanF1 + 8, kScanShiftF1 + 8, kScanCtrlF1 + 8, kScanAltF1 + 8},
    {kScanF1 + 9, kScanShiftF1 + 9, kScanCtrlF1 + 9, kScanAltF1 + 9},
    {kScanF11, kScanShiftF11, kScanCtrlF11, kScanAltF11},
    {kScanF12, kScanShiftF12, kScanCtrlF12, kScanAltF12},
    {kScanHome, kScanHome, kScanCtrlHome, kScanAltHome},
    {kScanUp, kScanUp, kScanCtrlUp, kScanAltUp},
    {kScanPgUp, kScanPgUp, kScanCtrlPgUp, kScanAltPgUp},
    {kScanLeft, kScanLeft, kScanCtrlLeft, kScanAltLeft},
    {kScanRight, kScanRight, kScanCtrlRight, kScanAltRight},
    {kScanEnd, kScanEnd, kScanCtrlEnd, kScanAltEnd},
    {kScanDown, kScanDown, kScanCtrlDown, kScanAltDown},
    {kScanPgDn, kScanPgDn, kScanCtrlPgDn, kScanAltPgDn},
    {kScanIns, kScanIns, kScanCtrlIns, kScanAltIns},
    {kScanDel, kScanDel, kScanCtrlDel, kScanAltDel},
    {kScanShiftTab, kScanShiftTab, kScanCtrlTab, kScanAltTab},
};
static_assert(sizeof kPcCodes / sizeof kPcCodes[0] == kKeyBackTab + 1);
static_assert(static_cast<int>(TableKey::BackTab) == kKeyBackTab &&
              static_cast<int>(TableKey::Home) == kKeyHome);

// Modifiers.
constexpr uint8_t kModShift = 1;
constexpr uint8_t kModAlt = 2;
constexpr uint8_t kModCtrl = 4;
// xterm sends its modifiers as a parameter: 1 + the bits above, and 8 for
// Meta. The PC has no Meta key: a terminal that calls Alt Meta means Alt.
constexpr int kXtermNoModifiers = 1;
constexpr int kXtermMetaBit = 8;
constexpr int kXtermLastModifiers = 1 + (kModShift | kModAlt | kModCtrl | kXtermMetaBit);
// No parameter of a key's sequence is larger.
constexpr int kLargestParameter = 999;
constexpr int kNoParameter = -1;

// The numbers of the function keys in ESC [ n ~ (the DEC layout): F1..F20.
constexpr int kFunctionKeyNumbers[] = {11, 12, 13, 14, 15, 17, 18, 19, 20, 21,
                                       23, 24, 25, 26, 28, 29, 31, 32, 33, 34};
constexpr int kPcFunctionKeys = 12;
// rxvt sends F13..F20 for Shift+F3..F10 (its Shift+F1 and F2 are F11 and F12
// and cannot be told from them); the Linux console sends them for
// Shift+F1..F8.
constexpr int kRxvtShiftedFrom = 3;
constexpr int kLinuxShiftedFrom = 1;

struct KeyPress {
  PcKey Key;
  uint8_t Mods;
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
// rxvt ends its keys with Shift in '$' ([2$ is Shift+Ins): a final byte
// there, though the CSI grammar makes '$' an intermediate. With Ctrl it
// ends them in '^', with Ctrl and Shift in '@'.
constexpr uint8_t kRxvtShift = '$';
constexpr uint8_t kRxvtCtrl = '^';
constexpr uint8_t kRxvtCtrlShift = '@';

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

// Adds the modifiers of xterm's parameter; false for a value that is none.
bool AddXtermModifiers(int param, uint8_t& mods) {
  if (param == kNoParameter) return true;
  if (param < kXtermNoModifiers || param > kXtermLastModifiers) return false;
  const int bits = param - kXtermNoModifiers;
  if ((bits & kModShift) != 0) mods |= kModShift;
  if ((bits & (kModAlt | kXtermMetaBit)) != 0) mods |= kModAlt;
  if ((bits & kModCtrl) != 0) mods |= kModCtrl;
  return true;
}

// The keys named by the final letter of ESC [ ... or ESC O ...
struct NamedKey {
  int Name;  // the final letter, or the number of ESC [ n ~
  PcKey Key;
};
constexpr NamedKey kLetterKeys[] = {
    {'A', kKeyUp},
    {'B', kKeyDown},
    {'C', kKeyRight},
    {'D', kKeyLeft},
    {'H', kKeyHome},
    {'F', kKeyEnd},
    {'P', kKeyF1},
    {'Q', PcKey(kKeyF1 + 1)},
    {'R', PcKey(kKeyF1 + 2)},
    {'S', PcKey(kKeyF1 + 3)},
    {'Z', kKeyBackTab},
};
// The editing keys of ESC [ n ~: Home and End as tmux/screen and the Linux
// console send them (1, 4) and as rxvt does (7, 8).
constexpr NamedKey kNumberedKeys[] = {
    {1, kKeyHome}, {2, kKeyIns},  {3, kKeyDel},  {4, kKeyEnd},
    {5, kKeyPgUp}, {6, kKeyPgDn}, {7, kKeyHome}, {8, kKeyEnd},
};

template <size_t N>
bool FindKey(const NamedKey (&table)[N], int name, PcKey& key) {
  for (const NamedKey& k : table) {
    if (k.Name == name) {
      key = k.Key;
      return true;
    }
  }
  return false;
}

bool LetterKey(uint8_t final, PcKey& key) {
  return FindKey(kLetterKeys, final, key);
}

// rxvt's cursor keys with Shift (ESC [ a..d) and with Ctrl (ESC O a..d).
bool RxvtArrow(uint8_t final, PcKey& key) {
  if (final < 'a' || final > 'd') return false;
  return LetterKey(static_cast<uint8_t>(final - 'a' + 'A'), key);
}

// The keys of ESC [ n ~. F13..F20 are Shift with a lower function key,
// where the terminal sends them so.
bool NumberedKey(int n, TerminalType type, KeyPress& press) {
  if (FindKey(kNumberedKeys, n, press.Key)) return true;
  int f = 0;  // 1..20
  for (int i = 0; i < static_cast<int>(sizeof kFunctionKeyNumbers / sizeof(int)); ++i) {
    if (kFunctionKeyNumbers[i] == n) f = i + 1;
  }
  if (f == 0) return false;
  if (f > kPcFunctionKeys) {
    // Shift again, or a terminal that sends Shift otherwise: a key the PC
    // does not have.
    if ((press.Mods & kModShift) != 0) return false;
    if (type == TerminalType::Rxvt) {
      f = f - kPcFunctionKeys - 1 + kRxvtShiftedFrom;
    } else if (type == TerminalType::LinuxConsole) {
      f = f - kPcFunctionKeys - 1 + kLinuxShiftedFrom;
    } else {
      return false;
    }
    press.Mods |= kModShift;
  }
  press.Key = static_cast<PcKey>(kKeyF1 + f - 1);
  return true;
}

// Takes a complete sequence apart: seq is what follows ESC, up to and with
// its final byte. False when it names no key of the PC.
bool Place(const uint8_t* seq, size_t len, TerminalType type, KeyPress& press) {
  press.Mods = 0;
  const uint8_t intro = seq[0];
  const uint8_t final = seq[len - 1];
  if (intro == kCsi && len == 3 && seq[1] == kCsi) {
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (final < 'A' || final > 'E') return false;
    press.Key = static_cast<PcKey>(kKeyF1 + (final - 'A'));
    return true;
  }
  // At most two numbers; anything else in between (the private markers of
  // mouse reports and terminal answers, a third number) makes no key.
  int params[2] = {kNoParameter, kNoParameter};
  size_t count = 0;
  for (size_t i = 1; i + 1 < len; ++i) {
    const uint8_t b = seq[i];
    if (count == 0) count = 1;
    if (b >= '0' && b <= '9') {
      int& p = params[count - 1];
      p = (p == kNoParameter ? 0 : p) * 10 + (b - '0');
      if (p > kLargestParameter) return false;
    } else if (b == ';' && count < 2) {
      ++count;
    } else {
      return false;
    }
  }
  if (intro == kSs3) {
    // Cursor keys, Home, End, F1-F4; a number is old xterm's modifiers.
    if (count > 1 || !AddXtermModifiers(params[0], press.Mods)) return false;
    if (LetterKey(final, press.Key)) return true;
    if (count == 0 && RxvtArrow(final, press.Key)) {
      press.Mods |= kModCtrl;
      return true;
    }
    return false;
  }
  switch (final) {
    case '~':
      // xterm's modifiers come second: ESC [ 15 ; 2 ~.
      if (count == 2 && !AddXtermModifiers(params[1], press.Mods)) return false;
      return params[0] != kNoParameter && NumberedKey(params[0], type, press);
    case kRxvtShift:
    case kRxvtCtrl:
    case kRxvtCtrlShift:
      // rxvt's modifiers are the final byte: ESC [ 15 ^.
      if (count != 1 || params[0] == kNoParameter) return false;
      press.Mods = final == kRxvtShift  ? kModShift
                   : final == kRxvtCtrl ? kModCtrl
                                        : static_cast<uint8_t>(kModCtrl | kModShift);
      return NumberedKey(params[0], type, press);
    default:
      break;
  }
  if (count == 0 && RxvtArrow(final, press.Key)) {
    press.Mods = kModShift;
    return true;
  }
  // ESC [ 1 ; 5 A: the 1 only carries the modifiers; a single number is
  // the modifiers themselves.
  if (count == 2 && params[0] != 1 && params[0] != kNoParameter) return false;
  if (!AddXtermModifiers(count == 2 ? params[1] : params[0], press.Mods)) return false;
  return LetterKey(final, press.Key);
}

uint8_t PcScan(const KeyPress& press) {
  const PcCodes& codes = kPcCodes[press.Key];
  if ((press.Mods & kModAlt) != 0) return codes.Alt;
  if ((press.Mods & kModCtrl) != 0) return codes.Ctrl;
  if ((press.Mods & kModShift) != 0) return codes.Shift;
  return codes.Plain;
}

// Alt with a printable character: the scan code for a letter or a digit;
// false for the others, which give no key.
bool AltScan(uint8_t c, uint8_t& scan) {
  if (c >= '1' && c <= '9') {
    scan = static_cast<uint8_t>(kScanAlt1 + (c - '1'));
    return true;
  }
  if (c == '0') {
    scan = kScanAlt0;
    return true;
  }
  if (c >= 'a' && c <= 'z') c = static_cast<uint8_t>(c - 'a' + 'A');
  for (const LetterRow& row : kLetterRows) {
    for (size_t i = 0; row.Letters[i] != 0; ++i) {
      if (row.Letters[i] == c) {
        scan = static_cast<uint8_t>(row.FirstScan + i);
        return true;
      }
    }
  }
  return false;
}

}  // namespace

uint8_t PcExtendedScan(TableKey key, bool shift, bool ctrl, bool alt) {
  KeyPress press{static_cast<PcKey>(key), 0};
  if (shift) press.Mods |= kModShift;
  if (ctrl) press.Mods |= kModCtrl;
  if (alt) press.Mods |= kModAlt;
  return PcScan(press);
}

bool PcAltScan(uint8_t c, uint8_t& scan) {
  return AltScan(c, scan);
}

TerminalType TerminalTypeFromName(const char* term) {
  if (term == nullptr) return TerminalType::Xterm;
  if (strncmp(term, "linux", 5) == 0) return TerminalType::LinuxConsole;
  if (strncmp(term, "rxvt", 4) == 0) return TerminalType::Rxvt;
  return TerminalType::Xterm;
}

void KeyDecoder::Feed(uint8_t byte, int64_t nowMs) {
  last_byte_ms_ = nowMs;
  if (skipping_) {
    // The rest of a sequence too long for any key, up to its final byte.
    if (IsCsiParameter(byte) || IsCsiIntermediate(byte)) return;
    skipping_ = false;
    if (IsCsiFinal(byte)) return;
  }
  if (held_ == sizeof held_bytes_) {
    // Nothing a keyboard sends is this long: what is held is the start of
    // a sequence that names no key, and so is the rest of it.
    held_ = 0;
    skipping_ = true;
    Feed(byte, nowMs);
    return;
  }
  held_bytes_[held_++] = byte;
  Decode(false);
}

void KeyDecoder::Tick(int64_t nowMs) {
  if (nowMs - last_byte_ms_ < kEscTimeoutMs) return;
  skipping_ = false;
  if (held_ > 0) Decode(true);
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
// stays incomplete is taken as it stands.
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

// Esc at the front: true when it was taken off (as Esc, as a key, as Alt
// with a key, or as no key), false while what follows may still come.
bool KeyDecoder::DecodeEscape(bool timedOut) {
  if (held_ == 1) {
    if (!timedOut) return false;
    Emit(kEsc);  // nothing came after it: the Esc key
    Drop(1);
    return true;
  }
  const uint8_t second = held_bytes_[1];
  if (second == kCsi || second == kSs3) return DecodeSequence(1, false, timedOut);
  if (second != kEsc) return DecodeAlt(timedOut);
  // Esc twice: Alt with a key that sends a sequence (rxvt, the Linux
  // console), or the Esc key and then whatever the second Esc starts.
  if (held_ == 2) {
    if (!timedOut) return false;
  } else if (held_bytes_[2] == kCsi || held_bytes_[2] == kSs3) {
    return DecodeSequence(2, true, timedOut);
  }
  Emit(kEsc);
  Drop(1);
  return true;
}

// An escape sequence whose '[' or 'O' is held at start (after one Esc, or
// after two with alt): true when it was taken off, false while incomplete.
bool KeyDecoder::DecodeSequence(size_t start, bool alt, bool timedOut) {
  const uint8_t* seq = held_bytes_ + start;
  const size_t have = held_ - start;
  size_t i = 1;
  if (seq[0] == kCsi && have > 1 && seq[1] == kCsi) {
    i = 2;  // the Linux console's ESC [ [ and a letter
  } else {
    while (i < have &&
           (IsCsiParameter(seq[i]) || (IsCsiIntermediate(seq[i]) && seq[i] != kRxvtShift))) {
      ++i;
    }
  }
  if (i == have) {
    if (!timedOut) return false;
    // Esc and '[' or 'O' alone are Alt with that key; a sequence cut short
    // is no key.
    if (have == 1 && !alt) {
      uint8_t scan;
      if (AltScan(seq[0], scan)) EmitExtended(scan);
    }
    Drop(held_);
    return true;
  }
  const uint8_t final = seq[i];
  if (!IsCsiFinal(final) && final != kRxvtShift) {
    // No sequence after all: Alt with '[' or 'O', or a broken sequence,
    // and the byte that ended it is a key of its own.
    if (i == 1 && !alt) {
      uint8_t scan;
      if (AltScan(seq[0], scan)) EmitExtended(scan);
    }
    Drop(start + i);
    return true;
  }
  KeyPress press;
  if (Place(seq, i + 1, type_, press)) {
    if (alt) press.Mods |= kModAlt;
    EmitExtended(PcScan(press));
  }
  // A sequence that names no key is dropped whole: its bytes are no keys.
  Drop(start + i + 1);
  return true;
}

// Esc and another key in one burst: Alt with that key. A letter or digit
// gives its Alt code; Alt with anything else is a key the programs never
// see (a PC gives nothing for most, and Esc in front must not reach them).
bool KeyDecoder::DecodeAlt(bool timedOut) {
  const uint8_t c = held_bytes_[1];
  size_t len = 1;
  if (const size_t want = Utf8Length(c); want != 0) {
    // A character beyond ASCII: all of its bytes go.
    while (1 + len < held_ && len < want && IsContinuation(held_bytes_[1 + len])) ++len;
    if (len < want && 1 + len == held_ && !timedOut) return false;
  } else if (c >= kFirstPrintable && c < kDel) {
    uint8_t scan;
    if (AltScan(c, scan)) EmitExtended(scan);
  }
  Drop(1 + len);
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
