// LASTCALL.IM as a remote mailer's data made it: the codec, then the whole
// door for a caller: the last calls and both activity summaries.
#include "door/reports/history.h"
#include "door/session.h"
#include "tests/formats/fuzz_bbs.h"

namespace {

template <uint16_t N>
void CheckText(const ShortString<N>& t) {
  for (uint8_t i = 0; i < t.Len; ++i)
    if (IsControlChar(t[i])) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tm = testmachine;
  static const bool once = (fuzzbbs::PlainBbs(), true);
  (void)once;
  if (size >= kLastCallRecordSize) {
    const LastCallRecord r = DecodeLastCallRecord(data);
    CheckText(r.LastInbound.Name);
    CheckText(r.LastInbound.Info);
    CheckText(r.LastOutbound.Name);
    CheckText(r.LastOutbound.Info);
  }
  fuzzbbs::WriteFile("IM/LASTCALL.IM", data, size);
  fuzzbbs::StartDoor();
  for (const char* choice : {"M", "R", "C"}) {
    tm::Wait(10);
    tm::Type(choice);
    for (int page = 0; page < 3; ++page) {
      tm::Wait(10);
      tm::Type(" ");
    }
  }
  const int code = fuzzbbs::EndWithF5();
  // A file shorter than its record ends the door with error 100.
  const bool whole = size >= kLastCallRecordSize;
  if (code != (whole ? 0 : 100) && code != tm::kStarved) abort();
  return 0;
}
