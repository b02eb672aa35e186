// Lines handed down by the BBS.

#include <fcntl.h>
#include <unistd.h>

#include <string>

#include "doorio/uart_regs.h"
#include "platform/posix/lines.h"

namespace pc {

namespace {

class InheritedLine : public BufferedLine {
 public:
  // `open`: false for a descriptor the BBS did not hand down after all.
  InheritedLine(int rfd, int wfd, bool open, bool telnet)
      : BufferedLine(telnet), rfd_(rfd), wfd_(wfd), open_(open) {
    IgnoreBrokenPipes();
    if (open)
      CallerBeforeTakeOver();
    else
      PlugFailed();
  }

  bool Missing(std::string& why) const override {
    if (open_) return false;
    why = "descriptor " + std::to_string(rfd_) +
          " is not open (the BBS hands down its caller's socket or tty)";
    return true;
  }

 private:
  void Open() override {
    Connected(rfd_, wfd_, false);
    UseTty(false);
  }
  uint8_t DormantStatus() const override { return uart::kMsrDcd | uart::kMsrCts | uart::kMsrDsr; }

  int rfd_, wfd_;
  bool open_;
};

}  // namespace

std::unique_ptr<Line> MakeInheritedLine(int fd, bool telnet) {
  return std::make_unique<InheritedLine>(fd, fd, fcntl(fd, F_GETFL) >= 0, telnet);
}

std::unique_ptr<Line> MakeStdioLine() {
  return std::make_unique<InheritedLine>(STDIN_FILENO, STDOUT_FILENO, true, false);
}

}  // namespace pc
