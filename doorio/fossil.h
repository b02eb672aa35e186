// The caller's line through a FOSSIL driver (the FidoNet serial interface on
// INT 14h, revision 5): found, brought up, used and given back behind the
// serial port driver's calls, when the BBS reaches its callers through one.
#pragma once

#include <cstdint>

#include "common/shortstring.h"

namespace fossil {

// Functions (AH); DX holds the FOSSIL port, 0 for COM1.
inline constexpr uint8_t kReceiveWait = 0x02;
inline constexpr uint8_t kStatus = 0x03;
inline constexpr uint8_t kInitialise = 0x04;
inline constexpr uint8_t kDeinitialise = 0x05;
inline constexpr uint8_t kPurgeOutput = 0x09;
inline constexpr uint8_t kPurgeInput = 0x0A;
inline constexpr uint8_t kTransmitNoWait = 0x0B;
inline constexpr uint8_t kFlowControl = 0x0F;
inline constexpr uint8_t kDriverInfo = 0x1B;
// The highest function the door calls: a driver that stops short of it
// lacks one the door needs.
inline constexpr uint8_t kLastFunctionNeeded = kDriverInfo;

// What function 04h answers in AX, and the signature word that follows the
// jump at the start of the driver's INT 14h handler, with the number of its
// highest function in the byte after it.
inline constexpr uint16_t kSignature = 0x1954;
inline constexpr uint16_t kSignatureOffset = 6;
inline constexpr uint16_t kMaxFunctionOffset = 8;
inline constexpr uint8_t kRevisionNeeded = 5;

// The status word of function 03h.
inline constexpr uint16_t kStatusInputAvailable = 0x0100;
inline constexpr uint16_t kStatusOutputEmpty = 0x4000;
inline constexpr uint16_t kStatusCarrier = 0x0080;

// Function 0Bh's answer when the byte was taken.
inline constexpr uint16_t kTransmitTaken = 1;

// Function 0Fh's mask: the driver holds its output on the caller's XOFF and
// on CTS low.
inline constexpr uint8_t kFlowXonXoffTransmit = 0x01;
inline constexpr uint8_t kFlowCtsRts = 0x02;

// Function 1Bh's record, as far as the door reads it.
inline constexpr uint16_t kInfoRevision = 2;   // byte: revision of the interface
inline constexpr uint16_t kInfoIdOffset = 4;   // word: offset of the ASCIIZ id
inline constexpr uint16_t kInfoIdSegment = 6;  // word: its segment
inline constexpr uint16_t kInfoSize = 19;
inline constexpr uint16_t kInfoNeeded = 8;  // the bytes up to the id's address

}  // namespace fossil

enum class FossilVerdict : uint8_t {
  NotTried,         // the UART was asked for, or no port was opened
  Absent,           // nothing answers as a FOSSIL on INT 14h
  Used,             // the caller's line
  OldRevision,      // an older revision than the door needs
  MissingFunction,  // it stops short of a function the door calls
  NotThisPort,      // loaded, but it does not answer for the caller's port
};

inline constexpr uint8_t kFossilIdLength = 60;

struct FossilState {
  bool InUse;
  // The door's function 04h brought the port up: function 05h takes it
  // down again at the end. A port the BBS had up stays up.
  bool InitialisedHere;
  uint16_t Port;  // 0 for COM1
  FossilVerdict Verdict;
  uint8_t Revision;
  uint8_t MaxFunction;
  // A byte that RemoteKeyWaiting took from the driver and ReadRemoteKey
  // hands on.
  bool Held;
  uint8_t HeldByte;
  ShortString<kFossilIdLength> Id;
};
extern FossilState TheFossil;

void ResetFossilState();
// Finds the FOSSIL for COM port comNumber (1 = COM1) and brings it up for
// the caller; the verdict says whether it is the caller's line now. A
// driver that is refused is left as it was found.
FossilVerdict OpenFossil(uint16_t comNumber);
void CloseFossil();
bool FossilKeyWaiting();
uint8_t FossilReadKey();
void FossilSendByte(uint8_t b);
bool FossilCarrier();
// The sysop's line about the FOSSIL for the start-up report: the driver
// that serves the caller, or why none does; empty when there is nothing to
// say (the UART was asked for, or none is loaded and none was asked for).
Text FossilReport(uint16_t comNumber);
