// The key decoder (compiling stub).
#include "platform/host/console_internal.h"

namespace console {
void KeyDecoder::Feed(uint8_t, int64_t) {}
void KeyDecoder::Tick(int64_t) {}
bool KeyDecoder::Take(uint8_t&) { return false; }
void KeyDecoder::Decode(bool) {}
void KeyDecoder::Emit(uint8_t) {}
void KeyDecoder::EmitExtended(uint8_t) {}
int Cp437FromUnicode(uint32_t) { return -1; }
}  // namespace console
