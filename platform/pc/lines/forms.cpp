// What the line descriptions of every system have in common: the address,
// the network forms, and MakeLine over them and the system's own forms.
#include <string>

#include "platform/pc/lines/lines.h"

namespace pc {

bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  host = text.substr(0, colon);
  port = text.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  if (port.empty() || port.size() > 5) return false;
  uint32_t n = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + static_cast<uint32_t>(c - '0');
  }
  return n <= 65535;
}

NetForm ParseNetForm(const std::string& description, std::string& host, std::string& port,
                     std::string& error) {
  struct Form {
    const char* Prefix;
    NetForm Kind;
  };
  static const Form kForms[] = {{"tcp-listen:", NetForm::Listen},
                                {"telnet-listen:", NetForm::TelnetListen},
                                {"tcp-connect:", NetForm::Connect}};
  for (const Form& form : kForms) {
    if (!description.starts_with(form.Prefix)) continue;
    const size_t length = std::char_traits<char>::length(form.Prefix);
    if (!SplitHostPort(description.substr(length), host, port)) {
      error = std::string("bad address (want ") + form.Prefix + "HOST:PORT)";
      return NetForm::Bad;
    }
    return form.Kind;
  }
  return NetForm::None;
}

namespace {

// Reads the description's form; with `made`, makes the line of that form.
bool ReadLineForm(const std::string& description, std::unique_ptr<Line>* made, std::string& error) {
  std::string host, port;
  const NetForm net = ParseNetForm(description, host, port, error);
  if (net == NetForm::Bad) return false;
  if (net == NetForm::None) return SystemLineForm(description, made, error);
  if (made != nullptr)
    *made = net == NetForm::Connect ? MakeDialLine(host, port)
                                    : MakeListenLine(host, port, net == NetForm::TelnetListen);
  return true;
}

}  // namespace

bool ValidLineForm(const std::string& description, std::string& error) {
  return ReadLineForm(description, nullptr, error);
}

std::unique_ptr<Line> MakeLine(const std::string& description, std::string& error) {
  std::unique_ptr<Line> line;
  if (!ReadLineForm(description, &line, error)) return nullptr;
  return line;
}

}  // namespace pc
