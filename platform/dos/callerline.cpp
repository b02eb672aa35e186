// The caller's line under DOS: always one of the PC's COM ports, which the
// door drives itself or through a FOSSIL driver (FOSSIL port 0 is COM1). DOOR.SYS names the port
// ("COM2:"); DOOR32.SYS's comm type 1 gives its number as the handle. A socket cannot reach a DOS
// door, and DOS has no host options to name another door information file.
#include "platform/callerline.h"

namespace {

// COM1 to COM9, as a door information file can name them; which of them the
// machine has is the port driver's business when the door takes it over.
constexpr int32_t kLastComPort = 9;

}  // namespace

CallerLineError PlugCallerLine(const CallerLineRequest& request, uint16_t& comPort) {
  comPort = 0;
  switch (request.Kind) {
    case CallerLineKind::Local:
      return CallerLineError::None;
    case CallerLineKind::Socket:
      return CallerLineError::KindNotHere;
    case CallerLineKind::Serial:
      break;
  }
  const int32_t port = request.Handle > 0 ? request.Handle : request.ComPort;
  if (port < 1 || port > kLastComPort) return CallerLineError::NoSuchPort;
  comPort = static_cast<uint16_t>(port);
  return CallerLineError::None;
}

Text NoCarrierAdvice(uint16_t /*comPort*/) {
  return Text();  // the COM port is the line: its carrier is the caller's
}

DoorInfoNamed DoorInfoOverride(Text& /*path*/) {
  return DoorInfoNamed::No;
}

bool DoorInfoIsFile(const Text& /*path*/) {
  return true;  // DOS has no FIFOs; its devices are named as the sysop wants them
}
