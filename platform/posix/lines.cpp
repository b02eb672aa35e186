// The lines a COM port can be plugged into on Linux besides the network
// forms (platform/pc/lines/forms.cpp): descriptors, standard input and
// output, and serial devices, read from a line's description and made.
#include "platform/pc/lines/lines.h"

#include <sys/stat.h>

#include "platform/posix/lines.h"

namespace pc {

namespace {

enum class Kind { Fd, Stdio, Device };

constexpr char kFdPrefix[] = "fd:";
constexpr char kTelnetFdPrefix[] = "telnet-fd:";
// The most digits a descriptor's number is written with.
constexpr size_t kMaxDescriptorDigits = 6;

// A line's form, read from its description.
struct LineForm {
  Kind LineKind = Kind::Device;
  bool Telnet = false;
  int Fd = -1;  // fd:N, telnet-fd:N
};

bool ParseLineForm(const std::string& description, LineForm& form, std::string& error) {
  static const char kForms[] =
      "want tcp-listen:HOST:PORT, telnet-listen:HOST:PORT, tcp-connect:HOST:PORT, fd:N, "
      "telnet-fd:N, stdio or a device path";
  int fd = -1;
  bool telnetFd = false;
  if (ParseDescriptorLine(description, fd, telnetFd)) {
    if (fd < 0) {
      error = telnetFd ? "bad descriptor (want telnet-fd:N)" : "bad descriptor (want fd:N)";
      return false;
    }
    form.LineKind = Kind::Fd;
    form.Telnet = telnetFd;
    form.Fd = fd;
    return true;
  }
  if (description == "stdio") {
    form.LineKind = Kind::Stdio;
    return true;
  }
  if (description.starts_with("/")) {
    form.LineKind = Kind::Device;
    return true;
  }
  error = std::string("unknown line (") + kForms + ")";
  return false;
}

}  // namespace

// telnet-fd:N is a socket that still speaks telnet (one the BBS hands down
// as its caller connected, negotiation and all).
bool ParseDescriptorLine(const std::string& description, int& fd, bool& telnet) {
  telnet = description.starts_with(kTelnetFdPrefix);
  if (!telnet && !description.starts_with(kFdPrefix)) return false;
  const std::string digits =
      description.substr(telnet ? sizeof kTelnetFdPrefix - 1 : sizeof kFdPrefix - 1);
  fd = 0;
  if (digits.empty() || digits.size() > kMaxDescriptorDigits) fd = -1;
  for (char c : digits) {
    if (c < '0' || c > '9') fd = -1;
    if (fd >= 0) fd = fd * 10 + (c - '0');
  }
  return true;
}

bool SystemLineForm(const std::string& description, std::unique_ptr<Line>* made,
                    std::string& error) {
  LineForm form;
  if (!ParseLineForm(description, form, error)) return false;
  if (made == nullptr) return true;
  switch (form.LineKind) {
    case Kind::Fd:
      *made = MakeInheritedLine(form.Fd, form.Telnet);
      break;
    case Kind::Stdio:
      *made = MakeStdioLine();
      break;
    case Kind::Device:
      *made = MakeDeviceLine(description, false);
      break;
  }
  return true;
}

}  // namespace pc

namespace host {

bool SerialPortPresent(int index) {
  struct stat st;
  return stat(("/dev/ttyS" + std::to_string(index)).c_str(), &st) == 0;
}

}  // namespace host

namespace pc {

std::unique_ptr<Line> MakeDefaultLine(int com) {
  return MakeDeviceLine("/dev/ttyS" + std::to_string(com - 1), true);
}

}  // namespace pc
