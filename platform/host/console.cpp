// The sysop's console: the screen and keyboard kit on Linux. (Compiling stubs.)
#include "platform/bios.h"
#include "platform/crt.h"
#include "platform/host/console_internal.h"
#include "platform/host/host.h"

// Output is dropped and each query answers with a constant, so a caller sees a blank screen with
// the cursor at 1,1 whatever it wrote before. Only CurrentAttr keeps what is stored in it.
uint8_t CurrentAttr = 7;

struct CrtSavedRect {
  int Unused;
};

void CrtStart() {}
void CrtWindow(uint8_t, uint8_t, uint8_t, uint8_t) {}
void CrtGotoXY(uint8_t, uint8_t) {}
uint8_t CrtWhereX() { return 1; }
uint8_t CrtWhereY() { return 1; }
void CrtTextColor(uint8_t) {}
void CrtTextBackground(uint8_t) {}
void CrtClrScr() {}
void CrtWriteChar(uint8_t) {}
void CrtWrite(const Text&) {}
void CrtWriteLn(const Text&) {}
void CrtWriteLn() {}
bool CrtKeyPressed() { return false; }
// Gives Enter (13) at once, even though CrtKeyPressed reports no key, so a caller that reads a key
// never blocks.
uint8_t CrtReadKey() { return 13; }
void CrtDelay(uint16_t ms) { host::SleepMilliseconds(ms); }
// Null because nothing is saved; CrtRestoreRect and CrtReleaseRect ignore their argument, so it
// can be handed to them.
CrtSavedRect* CrtSaveRect(uint8_t, uint8_t, uint8_t, uint8_t) { return nullptr; }
void CrtRestoreRect(CrtSavedRect*, bool) {}
void CrtReleaseRect(CrtSavedRect*) {}
void CrtFrame(uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void CrtFastWrite(const Text&, uint8_t, uint8_t, uint8_t) {}
void CrtCenterText(uint8_t, const Text&) {}
void CrtNormalCursor() {}
void BiosSetCursorShape(uint8_t, uint8_t) {}
uint8_t BiosVideoMode() { return 3; }

namespace host {
void IdlePoll() {}
void RestoreConsole() {}
}  // namespace host

namespace console {
void Start(ConsoleMode) {}
ConsoleMode Mode() { return ConsoleMode::Headless; }
void Reset() {}
CellValue CellAt(uint8_t, uint8_t) { return CellValue{' ', 7}; }
uint8_t CursorColumn() { return 1; }
uint8_t CursorRow() { return 1; }
uint8_t CursorStartLine() { return 6; }
uint8_t CursorEndLine() { return 7; }
int BellCount() { return 0; }
void SetScreenMemory(uint32_t) {}
// Stays 0 whatever budget SetScreenMemory is given, as CrtSaveRect hands out no memory.
uint32_t ScreenMemoryInUse() { return 0; }
void SetKeySource(KeySource) {}
void Flush() {}
}  // namespace console
