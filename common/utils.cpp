// Shared utilities (first cut: stubs so that both programs link).
#include "common/utils.h"

#include "platform/bios.h"
#include "platform/dos.h"

uint8_t CaseTable[kCaseTableSize];

Text NumberText(int32_t) { return Text(); }
int32_t TextToNumber(const Text&) { return 0; }
Text ZeroPadded(int32_t, uint8_t) { return Text(); }
Text TwoDigits(uint16_t) { return Text(); }
Text LeftPad(const Text& t, uint8_t, uint8_t) { return t; }
Text RepeatChar(uint8_t, uint8_t) { return Text(); }
Text HexWord(uint16_t) { return Text(); }
LongHexResult TextToLongHex(const Text&) { return {false, 0}; }
ParseResult ParseNumber(const Text&) { return {false, 0, 1}; }
DateTime SecondsToDateTime(int32_t) { return {1970, 1, 1, 0, 0, 0}; }
Text DateText(int32_t) { return Text(); }
Text TimeText(int32_t) { return Text(); }
bool FileExists(const Text&) { return false; }
void InitCaseTable() {}
uint8_t UpCaseChar(uint8_t c) { return c; }
Text UpCaseText(const Text& t) { return t; }
void NormalCursor() {}
void HiddenCursor() {}
void SetUnscrambleKey(const Text&) {}
Text UnscrambleText(const Text& stored) { return stored; }
