// DOOR.SYS and DOOR32.SYS as the BBS packages write them: lines ended by
// CR LF or LF alone, the last one perhaps without its line end, blank lines
// after the last that counts. Each line is read, its control bytes blanked
// and its blanks at either end dropped; only what the door needs is kept.
#include "door/dropfile.h"

#include "common/utils.h"
#include "door/session.h"
#include "doorio/console.h"
#include "platform/dos.h"

namespace {

// --- DOOR32.SYS lines ---
constexpr uint8_t kD32CommType = 1;
constexpr uint8_t kD32Handle = 2;
constexpr uint8_t kD32Rate = 3;
constexpr uint8_t kD32BbsId = 4;
constexpr uint8_t kD32RealName = 6;
constexpr uint8_t kD32Alias = 7;
constexpr uint8_t kD32Security = 8;
constexpr uint8_t kD32MinutesLeft = 9;
constexpr uint8_t kD32Emulation = 10;
constexpr uint8_t kD32Node = 11;
constexpr uint8_t kD32Needed = kD32Emulation;  // the node may be missing
// Line 4 of WWIV's file: "WWIV " and its version.
constexpr char kWwivId[] = "WWIV ";
// Emulations (line 10): 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGfx. The
// terminals of the last three show ANSI too.
constexpr int32_t kEmulationAnsi = 1;
constexpr int32_t kEmulationLastAnsi = 4;

// --- DOOR.SYS lines ---
constexpr uint8_t kGapComPort = 1;
constexpr uint8_t kGapRate = 2;
constexpr uint8_t kGapNode = 4;
constexpr uint8_t kGapUserName = 10;
constexpr uint8_t kGapLocation = 11;
constexpr uint8_t kGapSecurity = 15;
constexpr uint8_t kGapSecondsLeft = 18;
constexpr uint8_t kGapMinutesLeft = 19;
constexpr uint8_t kGapGraphics = 20;
constexpr uint8_t kGapSysopName = 35;  // 52-line form only
constexpr uint8_t kGapAlias = 36;      // 52-line form only
constexpr uint8_t kGapNeeded = kGapGraphics;
constexpr uint8_t kGapLines = 52;

constexpr int32_t kSecondsPerMinute = 60;
constexpr uint8_t kMostHandleDigits = 9;

bool IsBlank(uint8_t c) {
  return c == ' ';
}

Text Stripped(const Text& line) {
  uint8_t from = 0, to = line.Len;
  while (from < to && IsBlank(line[from])) ++from;
  while (to > from && IsBlank(line[static_cast<uint8_t>(to - 1)])) --to;
  Text t;
  t.Set(line.Data + from, static_cast<uint8_t>(to - from));
  return t;
}

// A whole number: an optional sign and 1 to 9 digits, nothing else.
bool ParseWhole(const Text& t, int32_t& value) {
  uint8_t i = 0;
  bool negative = false;
  if (i < t.Len && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  if (i == t.Len || t.Len - i > kMostHandleDigits) return false;
  int32_t v = 0;
  for (; i < t.Len; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

// A time left: an optional sign and any number of digits, held at the
// bounds of an int32_t (more than a day counts as a day anyway).
bool ParseTimeLeft(const Text& t, int32_t& value) {
  constexpr int32_t kMost = 2147483647;
  uint8_t i = 0;
  bool negative = false;
  if (i < t.Len && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  if (i == t.Len) return false;
  int32_t v = 0;
  for (; i < t.Len; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    const int32_t d = t[i] - '0';
    v = v > (kMost - d) / 10 ? kMost : v * 10 + d;
  }
  value = negative ? -v : v;
  return true;
}

bool SameLetters(const Text& t, uint8_t from, const char* word) {
  for (uint8_t i = 0; word[i] != 0; ++i) {
    const uint8_t at = static_cast<uint8_t>(from + i);
    if (at >= t.Len || UpCaseChar(t[at]) != static_cast<uint8_t>(word[i])) return false;
  }
  return true;
}

uint8_t WordLength(const char* word) {
  uint8_t n = 0;
  while (word[n] != 0) ++n;
  return n;
}

int32_t MinutesHeld(int32_t minutes) {
  if (minutes < 0) return 0;
  return minutes > kMostMinutesLeft ? kMostMinutesLeft : minutes;
}

// The speed as the status bar shows it: the number and a blank, as the
// DORINFO reader leaves "2400 BAUD,N,8,1".
Text SpeedText(const Text& rate) {
  return rate.Empty() ? rate : rate + " ";
}

// The file read line by line; a read error ends the program.
struct LineSource {
  DosFile File;
  uint8_t Count = 0;  // lines read so far
  bool AtEnd = false;

  explicit LineSource(const Text& path) {
    const uint16_t err = DosOpen(path, DosOpenMode::Read, File);
    if (err != kDosOk) RunError(err);
  }
  bool Next(Text& line) {
    line = Text();
    if (AtEnd) return false;
    const uint16_t err = DosReadLine(File, line, AtEnd);
    if (err != kDosOk) RunError(err);
    if (AtEnd) return false;
    ++Count;
    BlankControls(line);
    line = Stripped(line);
    return true;
  }
  void Close() {
    const uint16_t err = DosClose(File);
    if (err != kDosOk) RunError(err);
  }
};

DropFileResult Missing(uint8_t line) {
  DropFileResult r{};
  r.Problem = DropFileProblem::MissingLine;
  r.Line = line;
  return r;
}

// DOOR.SYS line 1: "COMn:" (the colon may be missing), "COM0:" a local
// logon, "COM0:STDIO" and "COM0:SOCKETn" the caller on standard input and
// output or on socket n. false for anything else.
bool ParseGapPort(const Text& line, CallerLineRequest& request) {
  if (!SameLetters(line, 0, "COM")) return false;
  uint8_t i = 3;
  int32_t port = 0;
  const uint8_t digitsFrom = i;
  while (i < line.Len && line[i] >= '0' && line[i] <= '9' && i - digitsFrom < 2)
    port = port * 10 + (line[i++] - '0');
  if (i == digitsFrom) return false;
  if (i < line.Len && line[i] == ':') ++i;
  Text rest;
  rest.Set(line.Data + i, static_cast<uint8_t>(line.Len - i));
  request.Handle = kNoLineHandle;
  request.ComPort = 0;
  if (rest.Empty()) {
    request.Kind = port == 0 ? CallerLineKind::Local : CallerLineKind::Serial;
    request.ComPort = static_cast<uint16_t>(port);
    return true;
  }
  if (port != 0) return false;
  static constexpr char kStdio[] = "STDIO";
  static constexpr char kSocket[] = "SOCKET";
  if (rest.Len == WordLength(kStdio) && SameLetters(rest, 0, kStdio)) {
    request.Kind = CallerLineKind::Socket;
    request.Handle = 0;
    return true;
  }
  const uint8_t socketLength = WordLength(kSocket);
  if (!SameLetters(rest, 0, kSocket)) return false;
  Text number;
  number.Set(rest.Data + socketLength, static_cast<uint8_t>(rest.Len - socketLength));
  int32_t handle = 0;
  if (!ParseWhole(number, handle) || handle < 0) return false;
  request.Kind = CallerLineKind::Socket;
  request.Handle = handle;
  return true;
}

}  // namespace

DoorInfoFormat DoorInfoFormatOf(const Text& path) {
  uint8_t start = 0;
  for (uint8_t i = 0; i < path.Len; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = static_cast<uint8_t>(i + 1);
  Text name;
  name.Set(path.Data + start, static_cast<uint8_t>(path.Len - start));
  name = UpCaseText(name);
  if (name == "DOOR32.SYS") return DoorInfoFormat::Door32;
  if (name == "DOOR.SYS") return DoorInfoFormat::DoorSys;
  return DoorInfoFormat::DorInfo;
}

uint16_t DoorInfoNodeOfName(const Text& path) {
  uint8_t start = 0;
  for (uint8_t i = 0; i < path.Len; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = static_cast<uint8_t>(i + 1);
  Text name;
  name.Set(path.Data + start, static_cast<uint8_t>(path.Len - start));
  name = UpCaseText(name);
  static constexpr char kStem[] = "DORINFO";
  static constexpr char kExtension[] = ".DEF";
  const uint8_t stem = WordLength(kStem), extension = WordLength(kExtension);
  if (name.Len <= stem + extension || !SameLetters(name, 0, kStem) ||
      !SameLetters(name, static_cast<uint8_t>(name.Len - extension), kExtension))
    return 0;
  const uint8_t first = stem, end = static_cast<uint8_t>(name.Len - extension);
  if (end - first == 1) {
    const uint8_t c = name[first];
    if (c == '0') return 10;
    if (c >= '1' && c <= '9') return static_cast<uint16_t>(c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(10 + (c - 'A'));
    return 0;
  }
  uint16_t node = 0;
  for (uint8_t i = first; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9' || node > 999) return 0;
    node = static_cast<uint16_t>(node * 10 + (name[i] - '0'));
  }
  return node;
}

DropFileResult ReadDoor32(const Text& path) {
  Session& s = TheSession;
  LineSource file(path);
  DropFileResult r{};
  r.Request.Handle = kNoLineHandle;
  bool commOk = false, handleOk = true, minutesOk = false, wwiv = false;
  int32_t minutes = 0, emulation = 0, node = 0;
  ShortString<25> realName, alias;
  Text line;
  while (file.Count < kD32Node && file.Next(line)) {
    int32_t n = 0;
    switch (file.Count) {
      case kD32CommType:
        commOk = ParseWhole(line, n) && n >= 0 && n <= static_cast<int32_t>(CallerLineKind::Socket);
        if (commOk) r.Request.Kind = static_cast<CallerLineKind>(n);
        break;
      case kD32Handle:
        // Any negative number is "none"; a handle that is no number cannot
        // be a line (a local session does not need it).
        handleOk = ParseWhole(line, n);
        r.Request.Handle = handleOk && n >= 0 ? n : kNoLineHandle;
        break;
      case kD32Rate:
        s.BaudText = SpeedText(line);
        break;
      case kD32BbsId:
        s.BbsName = line;
        wwiv = SameLetters(line, 0, kWwivId);
        break;
      case kD32RealName:
        realName = line;
        break;
      case kD32Alias:
        alias = line;
        break;
      case kD32Security:
        s.SecurityLevel = line;
        break;
      case kD32MinutesLeft:
        minutesOk = ParseTimeLeft(line, minutes);
        break;
      case kD32Emulation:
        if (!ParseWhole(line, emulation)) emulation = 0;
        break;
      case kD32Node:
        if (!ParseWhole(line, node) || node < 0 || node > 0xFFFF) node = 0;
        break;
    }
  }
  const uint8_t count = file.Count;
  file.Close();
  if (count < kD32Needed) return Missing(static_cast<uint8_t>(count + 1));
  if (!commOk) return Missing(kD32CommType);
  if (!handleOk && r.Request.Kind != CallerLineKind::Local) return Missing(kD32Handle);
  if (!minutesOk) return Missing(kD32MinutesLeft);
  // The caller by the name the board knows them by; the real name when the
  // BBS gave no alias.
  s.CallerName = alias.Empty() ? realName : alias;
  // WWIV writes the seconds left on line 9 (60 times its minutes,
  // bbs/dropfile.cpp), where every other BBS writes the minutes.
  if (wwiv)
    s.TimeAllowed = minutes <= 0 ? 0 : MinutesHeld(minutes / kSecondsPerMinute) * kSecondsPerMinute;
  else
    s.TimeAllowed = MinutesHeld(minutes) * kSecondsPerMinute;
  if (emulation >= kEmulationAnsi && emulation <= kEmulationLastAnsi) TheOutput.AnsiMode = true;
  r.Request.Node = static_cast<uint16_t>(node);
  return r;
}

DropFileResult ReadDoorSys(const Text& path) {
  Session& s = TheSession;
  LineSource file(path);
  DropFileResult r{};
  bool gap = false, secondsOk = false, minutesOk = false;
  int32_t seconds = 0, minutes = 0, node = 0;
  ShortString<25> alias;
  Text line;
  while (file.Count < kGapLines && file.Next(line)) {
    switch (file.Count) {
      case kGapComPort:
        gap = ParseGapPort(line, r.Request);
        break;
      case kGapRate:
        s.BaudText = SpeedText(line);
        break;
      case kGapNode:
        if (!ParseWhole(line, node) || node < 0 || node > 0xFFFF) node = 0;
        break;
      case kGapUserName:
        s.CallerName = line;
        break;
      case kGapLocation:
        s.CallerLocation = line;
        break;
      case kGapSecurity:
        s.SecurityLevel = line;
        break;
      case kGapSecondsLeft:
        secondsOk = ParseTimeLeft(line, seconds);
        break;
      case kGapMinutesLeft:
        minutesOk = ParseTimeLeft(line, minutes);
        break;
      case kGapGraphics:
        // GR: colour graphics (ANSI); RIP terminals show ANSI too. NG and
        // 7E (7 bits, even parity) are plain text.
        if (UpCaseText(line) == "GR" || UpCaseText(line) == "RIP") TheOutput.AnsiMode = true;
        break;
      case kGapSysopName:
        s.SysopName = line;
        break;
      case kGapAlias:
        alias = line;
        break;
    }
    // Another program's file of the same name: not one line more.
    if (file.Count == kGapComPort && !gap) break;
  }
  const uint8_t count = file.Count;
  file.Close();
  if (count >= kGapComPort && !gap) {
    DropFileResult bad{};
    bad.Problem = DropFileProblem::NotGap;
    bad.Line = kGapComPort;
    return bad;
  }
  if (count < kGapNeeded) return Missing(static_cast<uint8_t>(count + 1));
  // The seconds when they agree with the minutes (they are the finer
  // count); else the minutes; the seconds alone when the minutes are no
  // number.
  int32_t left = 0;
  if (minutesOk) {
    const int32_t held = MinutesHeld(minutes);
    left = held * kSecondsPerMinute;
    if (secondsOk && held == minutes && seconds >= left && seconds < left + kSecondsPerMinute)
      left = seconds;
  } else if (secondsOk) {
    left = MinutesHeld(seconds / kSecondsPerMinute) * kSecondsPerMinute;
    if (seconds > 0 && seconds / kSecondsPerMinute < kMostMinutesLeft) left = seconds;
  } else {
    return Missing(kGapMinutesLeft);
  }
  s.TimeAllowed = left;
  // As in DOOR32.SYS: the alias (line 36 of the long form) when the BBS
  // wrote one, else the real name of line 10.
  if (!alias.Empty()) s.CallerName = alias;
  r.Request.Node = static_cast<uint16_t>(node);
  return r;
}
