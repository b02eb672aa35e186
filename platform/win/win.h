// What the pieces of the Windows platform share among themselves.
#pragma once

#include <windows.h>
#include <winsock2.h>

#include <cstdint>
#include <string>

namespace win {

// A FILETIME's count (100-nanosecond intervals from 1601-01-01) at
// 1970-01-01, the Unix epoch.
inline constexpr uint64_t kEpochAsFileTime = 116444736000000000ULL;

// Winsock started once for the whole program (false: it cannot be).
bool StartWinsock();
// A UTF-16 text from the bytes of a path or an argument (the ANSI code page,
// as the programs' own texts are bytes).
std::wstring Wide(const std::string& text);
std::string Narrow(const std::wstring& text);
// The system's own words for an error code (GetLastError's), on one line.
std::string ErrorText(DWORD error);

// The event an idle wait also watches: set when the console window is
// closed (the lines hang up), so that a sleeping door notices at once.
HANDLE WakeEvent();

}  // namespace win

namespace console {

// A Ctrl-C the console sent as an event: while the console window is the
// sysop's keyboard it is the Ctrl-C key (true), as on the PC; otherwise the
// program ends as on an interrupt.
bool CtrlCAsKey();

}  // namespace console
