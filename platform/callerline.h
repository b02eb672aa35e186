// The caller's line as the BBS describes it in its door information file
// (DOOR32.SYS, DOOR.SYS), handed to the machine, which plugs the line in and
// answers with the COM port the door then takes over. Each machine has its
// own idea of a handle:
//   DOS      the COM port's number (1 = COM1); no socket can be had
//   Linux    a file descriptor the BBS left open (a socket or a tty)
//   Windows  an inherited Winsock SOCKET or serial HANDLE, as its number
// The request and the answer hold plain numbers only, so that every machine
// reads them alike.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

// DOOR32.SYS's comm type; DOOR.SYS's "COMn:" is Serial, "COM0:" Local, and
// "COM0:STDIO", "COM0:SOCKETn" are Socket.
enum class CallerLineKind : uint8_t { Local = 0, Serial = 1, Socket = 2 };

// No handle: the BBS named a COM port, or wrote -1.
inline constexpr int32_t kNoLineHandle = -1;

struct CallerLineRequest {
  CallerLineKind Kind;
  // Serial only: the COM port the BBS names (DOOR.SYS "COM2:" gives 2); 0
  // when the line is given by Handle instead.
  uint16_t ComPort;
  // The handle as the BBS wrote it (DOOR32.SYS line 2, DOOR.SYS
  // "COM0:SOCKETn"): 0 for standard input and output, kNoLineHandle or any
  // negative number for none.
  int32_t Handle;
  // The node the BBS runs the door on, 0 when the file does not tell.
  uint16_t Node;
};

enum class CallerLineError : uint8_t {
  None,
  // The machine cannot have a line of that kind (a socket under DOS).
  KindNotHere,
  // Neither the handle nor standard input is a connected line.
  NoLine,
  // A COM port or handle number the machine does not have.
  NoSuchPort,
};

// Plugs in the caller's line that the request describes. On success comPort
// is the COM port the door takes over (1 = COM1), or 0 for a local session
// (the caller at the sysop's own keyboard). A line that the sysop gave the
// door on its command line wins over the request: the answer is then that
// port, whatever the file says. Called at most once, at start-up, before
// the port is taken over.
CallerLineError PlugCallerLine(const CallerLineRequest& request, uint16_t& comPort);

// What the sysop can do when the door finds no carrier on COM port
// `comPort`, for the door's report in the BBS's log: on a machine where the
// BBS's "COM1" for a telnet caller is no line at all, how to give the door
// the caller's line. Empty where there is nothing to add.
Text NoCarrierAdvice(uint16_t comPort);

// The door information file the sysop named when starting the door, in place
// of the setup file's path (a host option of the machine). The path is one
// the file functions of platform/dos.h open; a path longer than a Text holds
// is not given in part (path is left as it was).
enum class DoorInfoNamed : uint8_t { No, Yes, TooLong };
DoorInfoNamed DoorInfoOverride(Text& path);

// false when the door information file is something that is not a file to
// read (a FIFO, a device): reading it could wait for ever. true for a file
// and for a name that is not there (which the door reports as missing).
bool DoorInfoIsFile(const Text& path);
