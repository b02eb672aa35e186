// What the line descriptions of every system have in common: the address
// and the network forms.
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

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, std::char_traits<char>::length(prefix), prefix) == 0;
}

}  // namespace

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
    if (!StartsWith(description, form.Prefix)) continue;
    const size_t length = std::char_traits<char>::length(form.Prefix);
    if (!SplitHostPort(description.substr(length), host, port)) {
      error = std::string("bad address (want ") + form.Prefix + "HOST:PORT)";
      return NetForm::Bad;
    }
    return form.Kind;
  }
  return NetForm::None;
}

}  // namespace pc
