// What the TCP lines of every system share: when TCP gives a silent caller
// up, and which name an address looks up.
#include "platform/pc/lines/lines.h"

namespace pc {

TcpGiveUp TcpGiveUpAfter(uint32_t stallSeconds, uint32_t probes) {
  constexpr uint32_t kSecond = 1000;
  const uint32_t idle = stallSeconds / 2 > 0 ? stallSeconds / 2 : 1;
  const uint32_t rest = stallSeconds > idle ? stallSeconds - idle : 0;
  const uint32_t interval = probes > 0 && rest / probes > 0 ? rest / probes : 1;
  return TcpGiveUp{stallSeconds * kSecond, idle * kSecond, interval * kSecond};
}

const char* LookupName(const std::string& host) {
  return host.empty() || host == "*" ? nullptr : host.c_str();
}

}  // namespace pc
