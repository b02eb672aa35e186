// The reports of the main menu: the call lists of today and yesterday, the
// last inbound and outbound call, and the day's activity counters.
#include "door/reports/reports.h"

#include "common/utils.h"
#include "door/reports/dayindex.h"
#include "door/session.h"
#include "door/sessionloop.h"
#include "door/texts.h"
#include "doorio/console.h"
#include "platform/dos.h"

namespace {

inline constexpr uint8_t kLineChar = 0xC4;  // the single horizontal line of code page 437
inline constexpr uint8_t kListSeparatorLength = 77;
inline constexpr uint8_t kSummarySeparatorLength = 36;
// The name column: the address of a call always begins in column 40.
inline constexpr uint8_t kNameWidth = 33;
// The first value column of an outbound call's two-column lines.
inline constexpr uint8_t kValueWidth = 11;

// Per list variant: lines counted per call and the page limit they may pass.
inline constexpr uint8_t kInboundLinesPerCall = 5;
inline constexpr uint8_t kInboundPageLimit = 20;
inline constexpr uint8_t kOutboundLinesPerCall = 6;
inline constexpr uint8_t kOutboundPageLimit = 18;

// Lines are built in place with += rather than with chains of +, which
// would hold a 256-byte temporary per piece on a small DOS stack.

Text Separator(uint8_t length) {
  Text t = Attr(9);
  t += RepeatChar(kLineChar, length);
  return t;
}

// Blanks that fill a text out to a column width; none when it is as wide.
void PadTo(Text& t, uint8_t length, uint8_t width) {
  for (uint8_t n = length; n < width; ++n) t.Push(' ');
}

void AddAddress(Text& t, uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  t += NumberText(zone);
  t += ":";
  t += NumberText(net);
  t += "/";
  t += NumberText(node);
  if (point != 0) {
    t += ".";
    t += NumberText(point);
  }
}

// The first line of a call or of a last-call entry: heading, name and
// blanks up to column 40, address.
template <uint16_t N>
void WriteNameLine(const char (&heading)[7], const ShortString<N>& name, uint8_t addressAttr,
                   uint16_t zone, uint16_t net, uint16_t node, uint16_t point) {
  Text t = Attr(15);
  t += heading;
  t += Attr(14);
  t += name;
  PadTo(t, name.Len, kNameWidth);
  t += Attr(addressAttr);
  AddAddress(t, zone, net, node, point);
  WriteLine(t);
}

// A label in one attribute and its value in another.
void AddPair(Text& t, uint8_t labelAttr, const Text& label, uint8_t valueAttr, const Text& value) {
  t += Attr(labelAttr);
  t += label;
  t += Attr(valueAttr);
  t += value;
}

// ---- the call lists ----------------------------------------------------------------

void WriteCall(CallDirection direction, const HistoryRecord& r) {
  if (direction == Inbound)
    WriteNameLine("From: ", r.RemoteName, 10, r.Zone, r.Net, r.Node, r.Point);
  else
    WriteNameLine("To  : ", r.RemoteName, 10, r.Zone, r.Net, r.Node, r.Point);

  Text t = Attr(12);
  t += TwoDigits(r.Month);
  t += "-";
  t += TwoDigits(r.Day);
  t += "-";
  t += NumberText(static_cast<int32_t>(r.Year) - 1900);
  t += " ";
  t += TwoDigits(r.Hour);
  t += ":";
  t += TwoDigits(r.Minute);
  t += ":";
  t += TwoDigits(r.Second);
  t += "      ";
  t += Attr(15);
  t += r.RemoteInfo;
  WriteLine(t);

  const Text online = NumberText(r.OnlineSeconds);
  t = Text();
  AddPair(t, 11, "Online Time (In Seconds): ", 13, online);
  if (direction == Inbound) {
    AddPair(t, 11, "  Bytes Received: ", 13, NumberText(r.BytesReceived));
    AddPair(t, 11, "  Bytes Sent: ", 13, NumberText(r.BytesSent));
    WriteLine(t);
  } else {
    PadTo(t, online.Len, kValueWidth);
    AddPair(t, 11, "Bytes Received: ", 13, NumberText(r.BytesReceived));
    WriteLine(t);
    const Text sent = NumberText(r.BytesSent);
    t = Text();
    AddPair(t, 11, "Bytes Sent              : ", 13, sent);
    PadTo(t, sent.Len, kValueWidth);
    AddPair(t, 11, "Cost          : ", 13, NumberText(r.Cost));
    WriteLine(t);
  }
  WriteLine(Separator(kListSeparatorLength));
}

int32_t StartRecord(CallDirection direction, ReportDay day) {
  if (direction == Inbound)
    return day == Today ? TheDayIndex.InboundToday : TheDayIndex.InboundYesterday;
  return day == Today ? TheDayIndex.OutboundToday : TheDayIndex.OutboundYesterday;
}

Text NoCallsMessage(CallDirection direction, ReportDay day) {
  if (day == Today)
    return direction == Inbound ? Text("No inbound calls are available.")
                                : Text("No outbound calls are available.");
  return UnscrambleText(direction == Inbound ? Text(door_text::kNoInboundYesterday)
                                             : Text(door_text::kNoOutboundYesterday));
}

// ---- the last calls -------------------------------------------------------------------

void WriteLastCall(const char (&heading)[7], const LastCallEntry& e, int32_t time) {
  WriteNameLine(heading, e.Name, 13, e.Zone, e.Net, e.Node, e.Point);
  // The date conversion covers the seconds from 1970 on; a time before that
  // is not a date InterMail can have written, so it shows as dashes.
  Text t = Attr(12);
  t += "      ";
  t += time >= 0 ? DateText(time) : Text("--/--/--");
  t += " ";
  t += time >= 0 ? TimeText(time) : Text("--:--:--");
  t += "                ";
  t += Attr(11);
  t += e.Info;
  WriteLine(t);
}

// ---- the activity summary ----------------------------------------------------------------

void Row(uint8_t labelAttr, uint8_t colonAttr, uint8_t valueAttr, const Text& label,
         const Text& value) {
  Text t;
  AddPair(t, labelAttr, label, colonAttr, ": ");
  t += Attr(valueAttr);
  t += value;
  WriteLine(t);
}
void CounterRow(const Text& label, int32_t value) {
  Row(15, 13, 11, label, NumberText(value));
}
void SumRow(const Text& label, const Text& value) {
  Row(14, 10, 12, label, value);
}

// An unsigned 32-bit number in decimal.
Text UnsignedText(uint32_t n) {
  uint8_t digits[10];
  uint8_t count = 0;
  do {
    digits[count++] = static_cast<uint8_t>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  Text t;
  while (count > 0) t.Push(digits[--count]);
  return t;
}

// A total is shown as its true value, so that large counters never give a
// negative total: two word counters add up to at most 131070, and two byte
// counts that are not negative to at most 4294967294.
Text CounterSum(uint16_t a, uint16_t b) {
  return NumberText(static_cast<int32_t>(a) + static_cast<int32_t>(b));
}
Text ByteSum(int32_t a, int32_t b) {
  if (a >= 0 && b >= 0) return UnsignedText(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
  // A negative count is nothing InterMail writes; the sum is formed in 32
  // bits and shown signed, which is exact unless both are negative.
  return NumberText(static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)));
}

}  // namespace

void ShowCallList(CallDirection direction, ReportDay day) {
  const uint8_t linesPerCall = direction == Inbound ? kInboundLinesPerCall : kOutboundLinesPerCall;
  const uint8_t pageLimit = direction == Inbound ? kInboundPageLimit : kOutboundPageLimit;

  TheSession.StopRequested = false;
  bool found = false;
  int32_t lines = 0;

  ClearScreen();
  WriteLine(Separator(kListSeparatorLength));

  // A start record of 0 means the scan found no record of the day after
  // record 0. The day can still be in the file: record 0 itself, or calls
  // that InterMail appended since start-up. So the list then walks the file
  // from record 0, and because nothing tells it where the day begins, it
  // matches the month as well as the day, so that it never shows the calls
  // of the same day of another month.
  const int32_t start = StartRecord(direction, day);
  const bool monthMatters = start == 0;

  HistoryFile file;
  Open(file, direction);
  Seek(file, start);
  while (!AtEnd(file) && !TheSession.StopRequested && !TheOutput.SessionOver) {
    HistoryRecord r;
    ReadNext(file, r);
    // Today is the date of the clock now, so a list that runs past midnight
    // goes on with the new day.
    uint16_t wantDay, wantMonth;
    if (day == Today) {
      const DosDate now = DosGetDate();
      wantDay = now.Day;
      wantMonth = now.Month;
    } else {
      wantDay = static_cast<uint16_t>(TheDayIndex.YesterdayDay);
      wantMonth = static_cast<uint16_t>(TheDayIndex.YesterdayMonth);
    }
    if (r.Day != wantDay) continue;
    if (monthMatters && r.Month != wantMonth) continue;

    found = true;
    WriteCall(direction, r);
    CheckStopKey();
    lines += linesPerCall;
    if (lines > pageLimit) {
      PausePrompt();
      lines = 0;
      ClearScreen();
      WriteLine(Separator(kListSeparatorLength));
    }
  }

  if (!found) {
    NewLine();
    Text t = Attr(15);
    t += NoCallsMessage(direction, day);
    WriteLine(t);
    NewLine();
    WriteLine(Separator(kListSeparatorLength));
  }
  PausePrompt();
  Close(file);
}

void ShowLastCalls() {
  TheSession.StopRequested = false;
  ClearScreen();
  WriteLine(Separator(kListSeparatorLength));
  const LastCallRecord rec = ReadLastCallRecord();

  WriteLastCall("From: ", rec.LastInbound, rec.LastInbound.Time);
  WriteLine(Separator(kListSeparatorLength));
  CheckStopKey();
  if (TheSession.StopRequested) return;

  // InterMail's time of the last outbound call is not read; the entry shows
  // the time of the last inbound call.
  WriteLastCall("To  : ", rec.LastOutbound, rec.LastInbound.Time);
  WriteLine(Separator(kListSeparatorLength));
  PausePrompt();
}

void ShowActivitySummary(ReportDay day) {
  TheSession.StopRequested = false;
  ClearScreen();
  ShowPageHeader();

  const LastCallRecord rec = ReadLastCallRecord();
  const DayCounters& c = day == Today ? rec.Today : rec.Yesterday;

  Text heading = Attr(12);
  heading += day == Today ? Text("Today") : UnscrambleText(door_text::kYesterdayWord);
  heading += "'";
  heading += "s InterMail Activity";
  WriteLine(heading);
  WriteLine(Separator(kSummarySeparatorLength));

  CounterRow("Inbound Mail Calls      ", c.InboundCalls);
  CounterRow("Outbound Mail Calls     ", c.OutboundCalls);
  CounterRow("Completed Sessions      ", c.CompletedSessions);
  CounterRow("Failed Sessions         ", c.FailedSessions);
  SumRow("Total Sessions          ", CounterSum(c.CompletedSessions, c.FailedSessions));
  CheckStopKey();
  if (TheSession.StopRequested) return;

  NewLine();
  CounterRow("Number of Files Rcvd    ", c.FilesReceived);
  CounterRow("Number of Files Sent    ", c.FilesSent);
  SumRow("Total Files Sent        ", CounterSum(c.FilesReceived, c.FilesSent));
  NewLine();
  CounterRow("Total Bytes Rcvd        ", c.BytesReceived);
  CounterRow("Total Bytes Sent        ", c.BytesSent);
  SumRow("Total Bytes Sent/Rcvd   ", ByteSum(c.BytesReceived, c.BytesSent));
  NewLine();
  CounterRow("Human (BBS) Callers     ", c.HumanCallers);
  CounterRow("Number of File Requests ", c.FileRequests);

  WriteLine(Separator(kSummarySeparatorLength));
  PausePrompt();
}
