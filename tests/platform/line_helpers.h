// What the line tests share: reading a peer's socket and the door's COM1 for
// a while, until enough has come.
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "doorio/uart_regs.h"
#include "platform/ports.h"

namespace line_helpers {

inline constexpr int kWaitMs = 3000;
inline constexpr uint16_t kCom1 = 0x3F8;

// A TCP connection to 127.0.0.1:port, or -1.
inline int Connect(int port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// Reads from fd until enough(what came) or the wait is over.
inline std::string ReadFd(int fd, const std::function<bool(const std::string&)>& enough) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!enough(got) && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    got.append(buffer, static_cast<size_t>(n));
  }
  return got;
}

// What the door reads from COM1 by polling the line status, until count
// bytes came or the wait is over.
inline std::string DoorReceives(size_t count) {
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (got.size() < count && std::chrono::steady_clock::now() < deadline) {
    if (PortIn(kCom1 + uart::kLineStatus) & uart::kLsrDataReady)
      got.push_back(static_cast<char>(PortIn(kCom1 + uart::kData)));
  }
  return got;
}

}  // namespace line_helpers
