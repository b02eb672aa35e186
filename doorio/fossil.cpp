// The caller's line through a FOSSIL driver. The driver owns the port: it
// takes the received bytes into its own buffer, sends from its own buffer
// and does the flow control; the door only calls it. The port is given back
// as it was found: a port the BBS had up stays up, and DTR is never
// touched, so the caller is still there when the BBS takes over again.
#include "doorio/fossil.h"

#include "common/utils.h"
#include "doorio/serial.h"
#include "platform/dos.h"
#include "platform/serialservice.h"

FossilState TheFossil;

namespace {

constexpr uint16_t kHundredthsPerSecond = 100;
// How long the door lets the driver send what it holds when the door ends.
constexpr int32_t kDrainHundredths = 5 * kHundredthsPerSecond;

uint16_t FunctionAx(uint8_t function, uint8_t al = 0) {
  return static_cast<uint16_t>((static_cast<uint16_t>(function) << 8) | al);
}

SerialServiceRegs Call(uint8_t function, uint8_t al = 0) {
  SerialServiceRegs r{FunctionAx(function, al), 0, 0, TheFossil.Port};
  SerialService(r);
  return r;
}

uint16_t Status() {
  return Call(fossil::kStatus).Ax;
}

bool CarrierInStatus(uint16_t status) {
  return (status & fossil::kStatusCarrier) != 0;
}

Text HexByte(uint8_t n) {
  const Text word = HexWord(n);
  Text t;
  t.Push(word[2]);
  t.Push(word[3]);
  return t;
}

int32_t HundredthsOfDay() {
  const DosTime t = DosGetTime();
  return ((static_cast<int32_t>(t.Hour) * 60 + t.Minute) * 60 + t.Second) * kHundredthsPerSecond +
         t.Hundredths;
}

// The revision and the id from function 1Bh; false when the driver gives
// no record.
bool ReadDriverInfo() {
  uint8_t info[fossil::kInfoSize] = {};
  SerialServiceRegs r{FunctionAx(fossil::kDriverInfo), 0, fossil::kInfoSize, TheFossil.Port};
  SerialServiceWithBuffer(r, info);
  if (r.Ax < fossil::kInfoNeeded || r.Ax > fossil::kInfoSize) return false;
  TheFossil.Revision = info[fossil::kInfoRevision];
  const FarPointer id =
      (static_cast<FarPointer>(info[fossil::kInfoIdSegment] |
                               (info[fossil::kInfoIdSegment + 1] << 8))
       << 16) |
      static_cast<FarPointer>(info[fossil::kInfoIdOffset] | (info[fossil::kInfoIdOffset + 1] << 8));
  TheFossil.Id = ShortString<kFossilIdLength>();
  for (uint16_t i = 0; i < kFossilIdLength; ++i) {
    const uint8_t c = FarByte(id + i);
    if (c == 0) break;
    // The id is shown on the sysop's screen: control bytes become blanks.
    TheFossil.Id.Push(c < ' ' ? static_cast<uint8_t>(' ') : c);
  }
  return true;
}

FossilVerdict Refuse(FossilVerdict verdict) {
  if (TheFossil.InitialisedHere) (void)Call(fossil::kDeinitialise);
  TheFossil.InitialisedHere = false;
  return verdict;
}

}  // namespace

void ResetFossilState() {
  TheFossil = FossilState{};
}

FossilVerdict OpenFossil(uint16_t comNumber) {
  ResetFossilState();
  TheFossil.Verdict = FossilVerdict::Absent;
  if (comNumber < 1) return TheFossil.Verdict;
  TheFossil.Port = static_cast<uint16_t>(comNumber - 1);
  // Without the signature INT 14h is the BIOS's, whose function 04h would
  // set the line's speed and format: nothing is called then.
  if (SerialServiceHandlerWord(fossil::kSignatureOffset) != fossil::kSignature)
    return TheFossil.Verdict;

  // A carrier on the port before the door brings it up: the BBS has the
  // caller there, and keeps the port when the door ends.
  const bool bbsHasCall = CarrierInStatus(Status());
  const SerialServiceRegs init = Call(fossil::kInitialise);
  if (init.Ax == fossil::kSignature) {
    TheFossil.Revision = static_cast<uint8_t>(init.Bx >> 8);
    TheFossil.MaxFunction = static_cast<uint8_t>(init.Bx & 0xFFu);
    TheFossil.InitialisedHere = !bbsHasCall;
  } else {
    // Some drivers answer nothing for a port that is up already.
    TheFossil.MaxFunction =
        static_cast<uint8_t>(SerialServiceHandlerWord(fossil::kMaxFunctionOffset) & 0xFFu);
  }
  if (TheFossil.MaxFunction < fossil::kLastFunctionNeeded)
    return TheFossil.Verdict = Refuse(FossilVerdict::MissingFunction);
  // Neither an answer to 04h nor a record from 1Bh: the driver is loaded,
  // but not for this port.
  if (!ReadDriverInfo() && init.Ax != fossil::kSignature)
    return TheFossil.Verdict = Refuse(FossilVerdict::NotThisPort);
  if (TheFossil.Revision < fossil::kRevisionNeeded)
    return TheFossil.Verdict = Refuse(FossilVerdict::OldRevision);

  (void)Call(fossil::kFlowControl, fossil::kFlowXonXoffTransmit | fossil::kFlowCtsRts);
  // What the caller typed at the BBS is not meant for the door.
  (void)Call(fossil::kPurgeInput);
  TheFossil.InUse = true;
  return TheFossil.Verdict = FossilVerdict::Used;
}

void CloseFossil() {
  if (!TheFossil.InUse) return;
  // What the door still has in the driver's buffer reaches the caller; on a
  // dead line it is thrown away.
  const int32_t start = HundredthsOfDay();
  for (;;) {
    const uint16_t status = Status();
    if ((status & fossil::kStatusOutputEmpty) != 0) break;
    const int32_t now = HundredthsOfDay();
    if (!CarrierInStatus(status) || now < start || now - start > kDrainHundredths) {
      (void)Call(fossil::kPurgeOutput);
      break;
    }
  }
  if (TheFossil.InitialisedHere) (void)Call(fossil::kDeinitialise);
  TheFossil.InUse = false;
  TheFossil.Held = false;
}

bool FossilKeyWaiting() {
  while (!TheFossil.Held && (Status() & fossil::kStatusInputAvailable) != 0) {
    const uint8_t b = static_cast<uint8_t>(Call(fossil::kReceiveWait).Ax & 0xFFu);
    // The flow control is the driver's; XON and XOFF are never keys.
    if (b == kXon || b == kXoff) continue;
    TheFossil.HeldByte = b;
    TheFossil.Held = true;
  }
  return TheFossil.Held;
}

uint8_t FossilReadKey() {
  TheFossil.Held = false;
  return TheFossil.HeldByte;
}

void FossilSendByte(uint8_t b) {
  // The driver's buffer is full while it waits for the caller's XON or for
  // CTS: the door waits with it, but not on a dead line.
  while (Call(fossil::kTransmitNoWait, b).Ax != fossil::kTransmitTaken) {
    if (!FossilCarrier()) return;
  }
}

bool FossilCarrier() {
  if (!TheFossil.InUse) return false;
  for (uint16_t i = 0; i < kCarrierReads; ++i) {
    if (CarrierInStatus(Status())) return true;
  }
  return false;
}

namespace {

// A line of the start-up report stays on one row of the sysop's screen.
constexpr uint8_t kReportWidth = 79;

// "FOSSIL port 0 (COM1)": the port a driver answered for.
void AddPort(Text& t, uint16_t comNumber) {
  t += "FOSSIL port ";
  t += NumberText(TheFossil.Port);
  t += " (COM";
  t += NumberText(comNumber);
  t += ")";
}

Text ReportLine(uint16_t comNumber) {
  const bool forced = ChosenLine() == LineChoice::Fossil;
  Text t;
  switch (TheFossil.Verdict) {
    case FossilVerdict::NotTried:
      return t;
    case FossilVerdict::Absent:
      if (!forced) return t;
      t += "No FOSSIL driver answers for COM";
      t += NumberText(comNumber);
      break;
    case FossilVerdict::Used:
      AddPort(t, comNumber);
      t += " revision ";
      t += NumberText(TheFossil.Revision);
      t += ": ";
      t += TheFossil.Id;
      return t;
    case FossilVerdict::OldRevision:
      AddPort(t, comNumber);
      t += " refused: revision ";
      t += NumberText(TheFossil.Revision);
      t += ", ";
      t += NumberText(fossil::kRevisionNeeded);
      t += " needed";
      break;
    case FossilVerdict::NotThisPort:
      t += "The FOSSIL driver does not serve COM";
      t += NumberText(comNumber);
      break;
    case FossilVerdict::MissingFunction:
      AddPort(t, comNumber);
      t += " refused: functions to ";
      t += HexByte(TheFossil.MaxFunction);
      t += "h, ";
      t += HexByte(fossil::kLastFunctionNeeded);
      t += "h needed";
      break;
  }
  // The driver is not used: what the door does instead.
  t += forced ? " -- /FOSSIL: no UART" : " -- the UART is used";
  return t;
}

}  // namespace

Text FossilReport(uint16_t comNumber) {
  Text t = ReportLine(comNumber);
  t.Cut(kReportWidth);
  return t;
}
