// Lines: what a COM port's wire is plugged into on Linux. A TCP caller (raw
// or telnet), a connection the door dials, a socket or tty handed down by the
// BBS, standard input and output, a real serial device, or, under the test
// machine, a scripted line in memory.
//
// A line reads its descriptor without blocking into a buffer and refills it
// at most every millisecond (or every few hundred port accesses), so a door
// that polls a status register in a loop does not cost a system call per
// read. What the door sends is gathered and written in large pieces: when
// the buffer fills, when the oldest byte has waited a few milliseconds, and
// whenever the door is about to wait or end (FlushLines).
#pragma once

#include <poll.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>

#include "platform/host/uart_model.h"

namespace pc {

class Line : public Wire {
 public:
  // Reads what has arrived and sends what is due. Cheap when nothing is due;
  // the pump calls it before every port access.
  virtual void Poll() {}
  // Sends what the line holds buffered. Waits at most `patienceMs` for a
  // peer that takes nothing (its buffers are full) before leaving the rest
  // for later.
  virtual void Flush(int /*patienceMs*/) {}
  // Gives the descriptors and device settings back.
  virtual void Close() {}
  // Only the device settings back (safe from another thread at exit).
  virtual void RestoreSettings() {}
  // SIGHUP: async-signal-safe. The carrier drops at the next Poll. True when
  // the line had a caller.
  virtual bool RequestHangUp() { return false; }
  // Descriptors an idle wait should wake on.
  virtual int WaitFds(pollfd* /*fds*/, int /*max*/) { return 0; }
  // For tests and diagnostics: the port a listening line is bound to (0 when
  // it is not listening).
  virtual int ListeningPort() const { return 0; }
};

// The line described by `description`; nullptr and a message when the form is not
// one of the known ones. A line that cannot be opened or reached is made
// anyway: it has no carrier.
std::unique_ptr<Line> MakeLine(const std::string& description, std::string& error);
// Whether MakeLine would take the description, without making the line.
bool ValidLineForm(const std::string& description, std::string& error);
// What COM n is plugged into when no line is given: the serial device
// /dev/ttyS(n-1), opened when the door takes over the port.
std::unique_ptr<Line> MakeDefaultLine(int com);

// The descriptor an idle wait should also watch: it becomes readable when a
// hang-up is requested, so that a sleeping program notices at once.
int WakeFd();
void DrainWake();

// The test machine's line: bytes from the caller scripted with gaps in the
// program's (virtual) time, what the door sent kept for the test.
class MemoryLine : public Line {
 public:
  MemoryLine(bool carrier, bool cts) : carrier_(carrier), cts_(cts) {}
  void Queue(std::string_view bytes);
  // The next byte becomes available `ms` after the one before it was taken
  // by the receiver (after now, when all were taken).
  void Gap(uint32_t ms);
  std::string Take();
  void SetCarrier(bool on) { carrier_ = on; }
  void SetCts(bool on) { cts_ = on; }
  void HangUpAfter(uint32_t bytes);

  bool Receive(uint8_t& byte) override;
  bool TransmitReady() override { return true; }
  void Transmit(uint8_t byte) override;
  uint8_t StatusLines() override;
  bool RequestHangUp() override;

 private:
  struct Item {
    bool IsGap;
    uint8_t Byte;
    uint32_t Gap;
  };
  std::deque<Item> script_;
  int64_t gapStart_ = 0;  // gaps count from the last byte taken
  std::string sent_;
  bool carrier_;
  bool cts_;
  int64_t hangUpAfter_ = -1;  // bytes still to send before the carrier drops
};

}  // namespace pc
