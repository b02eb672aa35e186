// The sysop's status bar, help bar and function keys.
#include "door/sysopkeys.h"

void HandleSysopKey(uint8_t) {}
void DrawStatusBar(int32_t) {}
void DrawHelpBar() {}
void ClearHelpBar() {}
