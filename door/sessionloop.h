// The main menu, the session loop and the key wait that every screen uses.
#pragma once

#include <cstdint>

[[noreturn]] void RunSessionLoop();
uint8_t WaitForKey();
void ShowPageHeader();
void PausePrompt();
void CheckStopKey();
void FlushInput();
void EraseChars(uint8_t n);
void ShowMainMenu();
uint8_t GetMenuChoice();
void ShowInfoScreen();

// Extended key codes of the sysop's keys (after the 0).
inline constexpr uint8_t kKeyF1 = 59;
inline constexpr uint8_t kKeyF2 = 60;
inline constexpr uint8_t kKeyF5 = 63;
inline constexpr uint8_t kKeyF6 = 64;
inline constexpr uint8_t kKeyF7 = 65;
inline constexpr uint8_t kKeyF8 = 66;
inline constexpr uint8_t kKeyF9 = 67;
inline constexpr uint8_t kKeyF10 = 68;

inline constexpr int32_t kInactivityWarning = 120;  // seconds
inline constexpr int32_t kInactivityTimeout = 180;
