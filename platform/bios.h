// The PC BIOS as the programs use it: words of the BIOS data area (segment
// 0x40) and the video service that sets the cursor shape.
#pragma once

#include <cstdint>

// Offsets in the BIOS data area.
inline constexpr uint16_t kBiosComPortTable = 0x00;  // four words: COM1..COM4 base addresses

uint16_t BiosDataWord(uint16_t offset);

// Video service 1: cursor start and end scan lines (start 0x20 hides it).
void BiosSetCursorShape(uint8_t startLine, uint8_t endLine);
// The current video mode (3 colour text, 7 monochrome).
uint8_t BiosVideoMode();
