// What the sysop's terminal sends: decoded into PC key codes. Nothing is
// held once enough time has passed, the decoder never runs out of room when
// its codes are taken, and an extended key is always 0 and a scan code.
#include <cstdlib>

#include "platform/pc/screen/screen.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  console::KeyDecoder decoder;
  int64_t now = 0;
  bool afterZero = false;
  auto takeAll = [&] {
    uint8_t code;
    while (decoder.Take(code)) {
      afterZero = !afterZero && code == 0;
    }
  };
  for (size_t i = 0; i < size; ++i) {
    // A byte of 0xF0 or more is a pause of its low bits times 20 ms.
    if (data[i] >= 0xF0 && i + 1 < size) {
      now += (data[i] & 0x0F) * 20;
      decoder.Tick(now);
      ++i;
    }
    if (!decoder.HasRoom()) takeAll();
    decoder.Feed(data[i], now);
    takeAll();
  }
  now += 10000;
  decoder.Tick(now);
  takeAll();
  if (decoder.Pending()) abort();
  if (afterZero) abort();  // a 0 without its scan code
  return 0;
}
