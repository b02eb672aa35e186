// The door information files the BBSes write, as far as they are formats:
// which one a name is, the node a DORINFOx.DEF name tells, the lines of
// DORINFOx.DEF (12), DOOR.SYS (the GAP form, 52 lines or the 31-line
// original) and DOOR32.SYS (11 lines) and the syntax of their fields. The
// door's readers (door/dropfile.h, and DORINFO's in the start-up) put what
// the lines tell into its session.
#pragma once

#include <cstdint>

#include "common/shortstring.h"
#include "platform/callerline.h"

enum class DoorInfoFormat : uint8_t { DorInfo, DoorSys, Door32 };

// The format that the file's name gives, in any letter case: DOOR32.SYS,
// DOOR.SYS; every other name (DORINFOx.DEF and whatever the sysop chose) is
// read as DORINFO.
DoorInfoFormat DoorInfoFormatOf(const Text& path);

// The node that a DORINFOx.DEF name tells: a digit 1-9 is that node, 0 is
// node 10, a letter counts on from 10 (A = 10, as BBSes that write the node
// in hex name it), several digits are a decimal number (DORINFO12.DEF).
// 0 for any other name.
uint16_t DoorInfoNodeOfName(const Text& path);

// The most time left that a file can give: a day. BBSes write 32767 or
// 15360 minutes (and the like) for "no limit".
inline constexpr int32_t kMostMinutesLeft = 1440;

enum class DropFileProblem : uint8_t {
  None,
  MissingLine,  // the file ends before `Line`, or `Line` cannot be read
  NotGap,       // a DOOR.SYS that does not begin with its COM port (DOORWAY's form)
};

struct DropFileResult {
  DropFileProblem Problem;
  uint8_t Line;               // the line of a MissingLine problem
  CallerLineRequest Request;  // the caller's line as the file describes it
};

// The lines of DORINFOx.DEF, counted from 0: twelve, each read whole.
namespace dorinfo_lines {
inline constexpr uint8_t kBbsName = 0;
inline constexpr uint8_t kSysopFirstName = 1, kSysopLastName = 2;
inline constexpr uint8_t kComPort = 3;  // "COM2": the port's digit at kComPortDigit
inline constexpr uint8_t kComPortDigit = 3;
inline constexpr uint8_t kBaudRate = 4;  // "2400 BAUD,N,8,1"; "0" a local logon
inline constexpr uint8_t kCallerFirstName = 6, kCallerLastName = 7;
inline constexpr uint8_t kCallerLocation = 8;
inline constexpr uint8_t kGraphics = 9;  // 1 and 3: ANSI
inline constexpr uint8_t kSecurityLevel = 10;
inline constexpr uint8_t kMinutesLeft = 11;
inline constexpr uint8_t kLines = 12;
}  // namespace dorinfo_lines

// The lines of DOOR32.SYS and DOOR.SYS, counted from 1.
namespace dropfile_lines {
// --- DOOR32.SYS lines ---
inline constexpr uint8_t kD32CommType = 1;
inline constexpr uint8_t kD32Handle = 2;
inline constexpr uint8_t kD32Rate = 3;
inline constexpr uint8_t kD32BbsId = 4;
inline constexpr uint8_t kD32RealName = 6;
inline constexpr uint8_t kD32Alias = 7;
inline constexpr uint8_t kD32Security = 8;
inline constexpr uint8_t kD32MinutesLeft = 9;
inline constexpr uint8_t kD32Emulation = 10;
inline constexpr uint8_t kD32Node = 11;
inline constexpr uint8_t kD32Needed = kD32Emulation;  // the node may be missing
// Line 4 of WWIV's file: "WWIV " and its version.
inline constexpr char kWwivId[] = "WWIV ";
// Emulations (line 10): 0 ASCII, 1 ANSI, 2 Avatar, 3 RIP, 4 MaxGfx. The
// terminals of the last three show ANSI too.
inline constexpr int32_t kEmulationAnsi = 1;
inline constexpr int32_t kEmulationLastAnsi = 4;

// --- DOOR.SYS lines ---
inline constexpr uint8_t kGapComPort = 1;
inline constexpr uint8_t kGapRate = 2;
inline constexpr uint8_t kGapNode = 4;
inline constexpr uint8_t kGapUserName = 10;
inline constexpr uint8_t kGapLocation = 11;
inline constexpr uint8_t kGapSecurity = 15;
inline constexpr uint8_t kGapSecondsLeft = 18;
inline constexpr uint8_t kGapMinutesLeft = 19;
inline constexpr uint8_t kGapGraphics = 20;
inline constexpr uint8_t kGapSysopName = 35;  // 52-line form only
inline constexpr uint8_t kGapAlias = 36;      // 52-line form only
inline constexpr uint8_t kGapNeeded = kGapGraphics;
inline constexpr uint8_t kGapLines = 52;
}  // namespace dropfile_lines

// The fields' syntax.
namespace dropfile {

// A whole number: an optional sign and 1 to 9 digits, nothing else.
bool ParseWhole(const Text& t, int32_t& value);
// A time left: an optional sign and any number of digits, held at the
// bounds of an int32_t (more than a day counts as a day anyway).
bool ParseTimeLeft(const Text& t, int32_t& value);
// word (upper case) at `from` in t, in any letter case.
bool SameLetters(const Text& t, uint8_t from, const char* word);
inline uint8_t WordLength(const char* word) {
  uint8_t n = 0;
  while (word[n] != 0) ++n;
  return n;
}
// DOOR.SYS line 1: "COMn:" (the colon may be missing), "COM0:" a local
// logon, "COM0:STDIO" and "COM0:SOCKETn" the caller on standard input and
// output or on socket n. false for anything else.
bool ParseGapPort(const Text& line, CallerLineRequest& request);

}  // namespace dropfile
