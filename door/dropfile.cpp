// DOOR.SYS and DOOR32.SYS (formats/dropfile.h) into the Session, as the BBS
// packages write them: lines ended by
// CR LF or LF alone, the last one perhaps without its line end, blank lines
// after the last that counts. Each line is read, its control bytes blanked
// and its blanks at either end dropped; only what the door needs is kept.
#include "door/dropfile.h"

#include "common/utils.h"
#include "door/session.h"
#include "doorio/console.h"
#include "platform/dos.h"

namespace {

using namespace dropfile_lines;
using dropfile::ParseGapPort;
using dropfile::ParseTimeLeft;
using dropfile::ParseWhole;
using dropfile::SameLetters;

constexpr int32_t kSecondsPerMinute = 60;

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

}  // namespace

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
