// The main menu, the session loop and the key wait.
#include "door/sessionloop.h"

#include "platform/dos.h"

void RunSessionLoop() { DosExit(0); }
uint8_t WaitForKey() { return 0; }
void ShowPageHeader() {}
void PausePrompt() {}
void CheckStopKey() {}
void FlushInput() {}
void EraseChars(uint8_t) {}
void ShowMainMenu() {}
uint8_t GetMenuChoice() { return 0; }
void ShowInfoScreen() {}
