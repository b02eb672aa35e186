// Output to both screens (being written).
#include "doorio/console.h"

OutputState TheOutput;

void WriteText(const Text&) {}
void WriteLine(const Text&) {}
void NewLine() {}
void ClearScreen() {}
void SendText(const Text&) {}
void SetColour(uint8_t) {}
void MoveCursor(uint8_t, uint8_t) {}
void StartProgressBar(uint8_t, uint8_t, uint8_t) {}
void UpdateProgressBar(int32_t, int32_t) {}
void CheckCarrier() {}
