// The start-up scan: both history files are read once, from record 1 to the
// end, in blocks of 64 records, and the first record of today and of
// yesterday in each is noted. The caller watches a spinner, or with ANSI a
// progress bar, while it runs.
#include "door/reports/dayindex.h"

#include <limits>

#include "common/utils.h"
#include "door/reports/history.h"
#include "door/sessionloop.h"
#include "door/texts.h"
#include "doorio/console.h"
#include "platform/dos.h"

DayIndex TheDayIndex;

namespace {

// Where the scan draws on the start-up page: the label and its two blanks
// fill columns 1 to 9, the spinner stands in column 9, the bar covers 9-18.
inline constexpr uint8_t kBarColumn = 9;
inline constexpr uint8_t kBarRow = 8;
inline constexpr uint8_t kBarWidth = 10;

inline constexpr uint8_t kSpinnerSteps = 40;
inline constexpr uint8_t kRecordsPerSpinnerStep = 10;
inline constexpr char kSpinnerChars[] = "|/-\\";

struct ScanState {
  uint16_t TodayDay, TodayMonth;
  int32_t BarTotal;  // the total the bar is measured against
  // Examined counts from BarSameFrom up to (not including) BarSameTo leave
  // the bar as it stands, so the scan does not ask for them.
  int32_t BarSameFrom, BarSameTo;
  uint8_t SpinnerStep;
};

// The first examined count after current at which the bar may show another
// number of filled cells, or a count a little before it; current is the count
// the bar was last updated with. The bar fills cell k + 1 once
// current / total * width, in floating point and rounded, reaches k + 1,
// that is from about (2k + 1) * total / (2 * width) on; the rounding of the
// division and multiplication moves that point by far less than a record
// for any 32-bit total, and one record less still leaves room. The counts
// only grow, so a bar that is full, or that has no total to fill against,
// stays as it is.
int32_t NextBarChange(int32_t current, int32_t total, uint8_t filled) {
  if (total < 1 || filled >= kBarWidth) return std::numeric_limits<int32_t>::max();
  // (2k + 1) * total / (2 * width) in 32 bits: 19/20 of total at most.
  constexpr int32_t kHalfCells = 2 * kBarWidth;
  const int32_t halves = 2 * filled + 1;
  const int32_t point = halves * (total / kHalfCells) + halves * (total % kHalfCells) / kHalfCells;
  const int32_t quietTo = point - 1;
  return quietTo > current ? quietTo : current + 1;
}

// True when the bar stands as it is for every examined count from first to
// last.
bool BarStays(const ScanState& scan, int32_t first, int32_t last) {
  return TheOutput.AnsiMode && first >= scan.BarSameFrom && last < scan.BarSameTo;
}

void ShowProgress(ScanState& scan, int32_t examined) {
  if (TheOutput.AnsiMode) {
    // The bar changes only where the filled cell count does; every other
    // count would do nothing in UpdateProgressBar.
    if (BarStays(scan, examined, examined)) return;
    UpdateProgressBar(examined, scan.BarTotal);
    scan.BarSameFrom = examined;
    scan.BarSameTo = NextBarChange(examined, scan.BarTotal, TheOutput.BarFilled);
    return;
  }
  if (scan.SpinnerStep % kRecordsPerSpinnerStep == 0) {
    Text t;
    t.Push(kBackspace);
    t.Push(' ');
    t.Push(kBackspace);
    t.Push(static_cast<uint8_t>(kSpinnerChars[scan.SpinnerStep / kRecordsPerSpinnerStep]));
    WriteText(t);
  }
  if (++scan.SpinnerStep == kSpinnerSteps) scan.SpinnerStep = 0;
}

// One pass over a history file from record 1. Examined counts go on from
// examinedBefore (the records of the passes before). Returns the number of
// records the pass covered (RecordCount - 1).
int32_t ScanFile(ScanState& scan, CallDirection direction, int32_t examinedBefore, int32_t& today,
                 int32_t& yesterday) {
  HistoryFile file;
  Open(file, direction);
  Seek(file, 1);
  scan.SpinnerStep = 0;
  // Only Day and Month of a record are compared, so the block stays as the
  // file's bytes and just those two fields are taken from each record.
  const uint16_t yesterdayDay = static_cast<uint16_t>(TheDayIndex.YesterdayDay);
  const uint16_t yesterdayMonth = static_cast<uint16_t>(TheDayIndex.YesterdayMonth);
  uint8_t block[kBlockBytes];
  for (;;) {
    const int32_t base = Position(file);
    const uint8_t n = ReadBlockBytes(file, block);
    if (n == 0) break;
    // Once both days are found, a block during which the bar stays as it is
    // has nothing left to do for any of its records.
    const int32_t first = examinedBefore + base;
    if (yesterday != 0 && today != 0 && BarStays(scan, first, first + n - 1)) continue;
    for (uint8_t i = 0; i < n; ++i) {
      const int32_t record = base + i;
      ShowProgress(scan, examinedBefore + record);
      if (yesterday != 0 && today != 0) continue;
      const HistoryDayMonth r = DecodeHistoryDayMonth(block + i * kHistoryRecordSize);
      if (yesterday == 0 && r.Day == yesterdayDay && r.Month == yesterdayMonth) yesterday = record;
      if (today == 0 && r.Day == scan.TodayDay && r.Month == scan.TodayMonth) today = record;
    }
  }
  const int32_t done = RecordCount(file) - 1;
  Close(file);
  return done;
}

}  // namespace

void BuildDayIndex() {
  Text label = Attr(14);
  label += UnscrambleText(door_text::kScanLabel);
  label += "  ";
  label += Attr(11);
  WriteText(label);

  // These two serve only for the record counts and stay open to the end.
  HistoryFile inbound, outbound;
  Open(inbound, Inbound);
  Open(outbound, Outbound);

  TheDayIndex.InboundToday = 0;
  TheDayIndex.OutboundToday = 0;
  TheDayIndex.InboundYesterday = 0;
  TheDayIndex.OutboundYesterday = 0;

  const DosDate date = DosGetDate();
  ScanState scan{};
  scan.TodayDay = date.Day;
  scan.TodayMonth = date.Month;

  // Yesterday. Every year divisible by 4 counts as a leap year.
  TheDayIndex.YesterdayDay = static_cast<int16_t>(date.Day - 1);
  TheDayIndex.YesterdayMonth = static_cast<int16_t>(date.Month);
  if (TheDayIndex.YesterdayDay == 0) {
    TheDayIndex.YesterdayMonth = static_cast<int16_t>(date.Month - 1);
    if (TheDayIndex.YesterdayMonth == 0) TheDayIndex.YesterdayMonth = 12;
    TheDayIndex.YesterdayDay = MonthLengths[TheDayIndex.YesterdayMonth - 1];
    if (TheDayIndex.YesterdayMonth == 2 && static_cast<uint16_t>(date.Year - 1900) % 4 == 0)
      TheDayIndex.YesterdayDay = 29;
  }

  // The records the scan examines: from record 1 to the end of both files.
  // The count is kept in 16 bits, signed; when the files hold more than that
  // range the bar is measured against the full 32-bit count, so it still
  // fills evenly instead of jumping to full at once.
  const int32_t total = RecordCount(outbound) + RecordCount(inbound) - 2;
  const int16_t scanTotal = static_cast<int16_t>(static_cast<uint16_t>(total));
  scan.BarTotal = total > std::numeric_limits<int16_t>::max() ? total : scanTotal;

  if (TheOutput.AnsiMode) StartProgressBar(kBarColumn, kBarRow, kBarWidth);

  WriteText(Attr(11));
  const int32_t inboundDone =
      ScanFile(scan, Inbound, 0, TheDayIndex.InboundToday, TheDayIndex.InboundYesterday);
  const int32_t outboundDone = ScanFile(scan, Outbound, inboundDone, TheDayIndex.OutboundToday,
                                        TheDayIndex.OutboundYesterday);

  if (TheOutput.AnsiMode)
    UpdateProgressBar(inboundDone + outboundDone, scan.BarTotal);
  else
    EraseChars(1);

  NewLine();
  NewLine();
  PausePrompt();

  Close(inbound);
  Close(outbound);
}
