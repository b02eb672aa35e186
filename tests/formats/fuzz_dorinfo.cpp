// DORINFO1.DEF as the BBS (and through it the caller) wrote it: the whole
// door starts on it for a caller on COM1, shows the status bar, the help bar
// and the information screen, and the sysop ends the session with F5.
#include "door/session.h"
#include "tests/formats/fuzz_bbs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tm = testmachine;
  static const bool once = (fuzzbbs::PlainBbs(), true);
  (void)once;
  fuzzbbs::WriteFile("DORINFO1.DEF", data, size);
  fuzzbbs::StartDoor();  // the pause after the start-up scan
  for (uint8_t key : {uint8_t{59}, uint8_t{60}, uint8_t{66}}) {  // F1, F2, F8
    tm::Wait(10);
    tm::TypeExtended(key);
  }
  tm::Wait(10);
  tm::Type("\\");
  const int code = fuzzbbs::EndWithF5();
  // A session ends with 0 (a COM port without a line has no carrier).
  if (code != 0 && code != tm::kStarved) abort();
  return 0;
}
