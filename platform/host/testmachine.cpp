// The test machine (being written).
#include "platform/host/testmachine.h"

#include "platform/host/dos_internal.h"
#include "platform/host/host.h"

namespace testmachine {

// Runs a program on the caller's own stack and answers questions about its screen, ports and chips
// with constants. The setters and script calls store nothing, so their order does not affect what
// the getters return.
void Reset() {}
void SetClock(uint16_t, uint8_t, uint8_t, uint8_t, uint8_t, uint8_t) {}
void AdvanceClock(uint32_t) {}
void Type(std::string_view) {}
void TypeExtended(uint8_t) {}
void Wait(uint32_t) {}
bool KeysLeft() {
  return false;
}
void SetUart(uint16_t, UartChip) {}
void ConnectLine(uint8_t) {}
void LineSend(uint8_t, std::string_view) {}
void LineWait(uint8_t, uint32_t) {}
std::string LineTake(uint8_t) {
  return std::string();
}
void SetCarrier(uint8_t, bool) {}
void SetCts(uint8_t, bool) {}
void HangUpAfterBytes(uint8_t, uint32_t) {}
// The vector is a function-local static, so the returned reference stays valid after the call.
const std::vector<PortWrite>& PortWrites() {
  static std::vector<PortWrite> none;
  return none;
}
void ClearPortWrites() {}
uint8_t UartRegister(uint16_t, uint16_t) {
  return 0xFF;
}
uint8_t UartIer(uint16_t) {
  return 0;
}
uint16_t UartDivisor(uint16_t) {
  return 0;
}
bool UartFifoEnabled(uint16_t) {
  return false;
}
uint8_t PicMask() {
  return 0xB8;
}
void SetPicMask(uint8_t) {}
FarPointer Vector(uint8_t) {
  return 0;
}
bool InterruptsEnabled() {
  return true;
}
void SetBiosWord(uint16_t, uint16_t) {}
// The coordinates are not looked at: even outside the screen the blank has attribute 7, where
// console::CellAt gives attribute 0.
Cell CellAt(uint8_t, uint8_t) {
  return Cell{' ', 7};
}
std::string RowText(uint8_t) {
  return std::string(80, ' ');
}
std::vector<uint8_t> RowAttrs(uint8_t) {
  return std::vector<uint8_t>(80, 7);
}
// 24 line feeds separate 25 empty rows; unlike RowText, the rows are not padded to 80 columns.
std::string ScreenText() {
  return std::string(24, '\n');
}
uint8_t CursorColumn() {
  return 1;
}
uint8_t CursorRow() {
  return 1;
}
uint8_t CursorStartLine() {
  return 6;
}
uint8_t CursorEndLine() {
  return 7;
}
int BellCount() {
  return 0;
}
void SetScreenMemory(uint32_t) {}
void SetArgs(const std::vector<std::string>&) {}
void MapDrive(char, const std::string&) {}
void SetDosVersion(uint8_t) {}
void SetCaseMap(uint8_t (*)(uint8_t)) {}
// No jump target is set here, so kReturned is reached only when program returns normally.
int Run(void (*program)()) {
  program();
  return kReturned;
}
// Returned by value, so later changes to host::ErrorText do not reach the caller's string.
std::string ErrorOutput() {
  return host::ErrorText;
}

}  // namespace testmachine
