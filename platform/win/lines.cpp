// The lines a COM port can be plugged into on Windows besides the network
// forms (platform/pc/lines/forms.cpp): socket handles and COM ports, read
// from a line's description and made.
#include "platform/pc/lines/lines.h"

#include <windows.h>

#include "platform/pc/program/program.h"
#include "platform/win/lines.h"
#include "platform/win/win.h"

namespace pc {

namespace {

enum class Kind { Handle, Device };

struct LineForm {
  Kind LineKind = Kind::Device;
  uintptr_t Handle = 0;
  std::string Device;
};

// "COM3", "\\.\COM3" (any case) as the device name; false for other names.
bool SerialDevice(const std::string& text, std::string& device) {
  std::string name = text;
  if (name.starts_with("\\\\.\\")) name = name.substr(4);
  if (name.size() < 4 || name.size() > 6) return false;
  for (int i = 0; i < 3; ++i) name[i] = static_cast<char>(name[i] & ~0x20);
  if (name.compare(0, 3, "COM") != 0) return false;
  for (size_t i = 3; i < name.size(); ++i)
    if (name[i] < '0' || name[i] > '9') return false;
  if (name[3] == '0') return false;
  device = "\\\\.\\" + name;
  return true;
}

bool ParseLineForm(const std::string& description, LineForm& form, std::string& error) {
  static const char kForms[] =
      "want socket:HANDLE, tcp-listen:HOST:PORT, telnet-listen:HOST:PORT, tcp-connect:HOST:PORT "
      "or \\\\.\\COMn";
  if (description.starts_with("socket:")) {
    const std::string digits = description.substr(7);
    uint64_t handle = 0;
    bool ok = !digits.empty() && digits.size() <= 19;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      if (ok) handle = handle * 10 + static_cast<uint64_t>(c - '0');
    }
    if (!ok || handle == 0) {
      error = "bad handle (want socket:HANDLE, the number DOOR32.SYS gives)";
      return false;
    }
    form.LineKind = Kind::Handle;
    form.Handle = static_cast<uintptr_t>(handle);
    return true;
  }
  if (description.starts_with("fd:") || description == "stdio") {
    error = "not on Windows (a BBS hands a door its socket as socket:HANDLE)";
    return false;
  }
  if (SerialDevice(description, form.Device)) {
    form.LineKind = Kind::Device;
    return true;
  }
  error = std::string("unknown line (") + kForms + ")";
  return false;
}

}  // namespace

bool SystemLineForm(const std::string& description, std::unique_ptr<Line>* made,
                    std::string& error) {
  LineForm form;
  if (!ParseLineForm(description, form, error)) return false;
  if (made == nullptr) return true;
  switch (form.LineKind) {
    case Kind::Handle:
      *made = MakeHandedDownLine(form.Handle);
      break;
    case Kind::Device:
      *made = MakeSerialLine(form.Device, false);
      break;
  }
  return true;
}

std::unique_ptr<Line> MakeDefaultLine(int com) {
  return MakeSerialLine("\\\\.\\COM" + std::to_string(com), true);
}

intptr_t WakeHandle() {
  return reinterpret_cast<intptr_t>(win::WakeEvent());
}

void DrainWake() {
  ResetEvent(win::WakeEvent());
}

}  // namespace pc

namespace host {

bool SerialPortPresent(int index) {
  const std::wstring name = L"\\\\.\\COM" + std::to_wstring(index + 1);
  wchar_t target[256];
  return QueryDosDeviceW(name.c_str() + 4, target, 256) != 0;
}

}  // namespace host
