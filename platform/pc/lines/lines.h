// Lines: what a COM port's wire is plugged into on Linux, and how a line is
// made from its description on the command line. Each kind has a file of its
// own:
//   lines_buffered   the buffered descriptor every real line is built on
//   lines_socket     a TCP caller (raw or telnet) and a connection the door dials
//   lines_inherited  a socket or tty handed down by the BBS, standard input/output
//   lines_serial     terminals: raw mode, modem lines, a real serial device
// and, beside this file, portable:
//   telnet           the telnet filter of a telnet line
//   charset          the caller's character set (code page 437 or UTF-8)
//   memory           the test machine's scripted line in memory
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/lines/charset.h"
#include "platform/pc/machine/uart.h"
#include "platform/pc/machine/wait.h"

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
  // What an idle wait should wake on.
  virtual int WaitHandles(host::WaitHandle* /*handles*/, int /*max*/) { return 0; }
  // For tests and diagnostics: the port a listening line is bound to (0 when
  // it is not listening).
  virtual int ListeningPort() const { return 0; }
  // The caller's character set (--caller-charset), before the take-over.
  virtual void SetCallerCharset(CallerCharset /*charset*/) {}
  // A line handed down by the BBS that is not there (a handle that is no
  // connected socket): true, with what is wrong.
  virtual bool Missing(std::string& /*why*/) const { return false; }
};

// The line described by `description`; nullptr and a message when the form is not
// one of the known ones. A line that cannot be opened or reached is made
// anyway: it has no carrier.
std::unique_ptr<Line> MakeLine(const std::string& description, std::string& error);
// "HOST:PORT" ([HOST]:PORT for IPv6) taken apart; false when the port is no
// number up to 65535.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port);
// The network forms every system has: tcp-listen:HOST:PORT,
// telnet-listen:HOST:PORT and tcp-connect:HOST:PORT. None when the
// description is none of them; Bad (with the message) when its address is.
enum class NetForm : uint8_t { None, Listen, TelnetListen, Connect, Bad };
NetForm ParseNetForm(const std::string& description, std::string& host, std::string& port,
                     std::string& error);

// Whether MakeLine would take the description, without making the line.
bool ValidLineForm(const std::string& description, std::string& error);

// --- each system's lines ----------------------------------------------------------
// The network forms' lines (each system's lines_socket.cpp):
// Listens on HOST:PORT from now on and takes one caller when the door takes
// the port over. A socket that cannot listen gives a line without carrier.
std::unique_ptr<Line> MakeListenLine(const std::string& host, const std::string& port, bool telnet);
// Dials HOST:PORT when the door takes the port over.
std::unique_ptr<Line> MakeDialLine(const std::string& host, const std::string& port);
// A TCP caller who takes nothing, or whose machine is gone without a word,
// is given up by TCP itself within the stall time (--stall-seconds): sent
// bytes unacknowledged for UserTimeoutMs, or keepalives unanswered, the
// first after IdleMs of silence, then `probes` of them IntervalMs apart
// (the number a system sends). Whole seconds, at least one each, so that a
// system that counts in seconds takes them as they are. Set by each system
// on the sockets the door made only: a socket the BBS hands down keeps the
// BBS's settings.
struct TcpGiveUp {
  uint32_t UserTimeoutMs;
  uint32_t IdleMs;
  uint32_t IntervalMs;
};
TcpGiveUp TcpGiveUpAfter(uint32_t stallSeconds, uint32_t probes);
// The system's own forms (descriptors, handles, devices; each system's
// lines.cpp), read after the network forms: true when the description is
// one, with the line made when `made` is given; false with the message
// (naming the forms the system knows) when it is none.
bool SystemLineForm(const std::string& description, std::unique_ptr<Line>* made,
                    std::string& error);
// What COM n is plugged into when no line is given: the serial device
// /dev/ttyS(n-1), opened when the door takes over the port.
std::unique_ptr<Line> MakeDefaultLine(int com);

// What an idle wait should also watch: it becomes ready when a hang-up is
// requested, so that a sleeping program notices at once (-1: nothing).
intptr_t WakeHandle();
void DrainWake();

}  // namespace pc
