// The sysop's status bar, help bar and function keys.
#pragma once

#include <cstdint>

void HandleSysopKey(uint8_t code);
void DrawStatusBar(int32_t minutes);
void DrawHelpBar();
void ClearHelpBar();
