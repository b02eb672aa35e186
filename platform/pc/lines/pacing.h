// How every buffered line of the emulated PC paces its caller's bytes, on
// each system alike (platform/posix/lines_buffered.cpp, platform/win's
// socket lines): when what the door sends goes out, how often what arrives
// is read, how much either side may hold.
#pragma once

#include <cstddef>
#include <cstdint>

#include "doorio/uart_regs.h"
#include "platform/pc/lines/charset.h"

namespace pc {
namespace pacing {

// The send buffer is written out when it holds this much...
constexpr size_t kSendBufferLimit = 4096;
// ...or when its oldest byte has waited this long.
constexpr int64_t kSendDelayUs = 5000;
// The receive side reads its descriptor at most this often, or after this
// many polls, whichever comes first.
constexpr int64_t kRefillIntervalUs = 1000;
constexpr uint32_t kRefillPolls = 256;
constexpr size_t kReadChunk = 4096;
// Received bytes held before the line stops reading (the kernel holds the
// rest, and the caller's side sees the back-pressure): those for the UART
// and those the character set holds until it is chosen.
constexpr size_t kReceiveBufferLimit = CharsetFilter::kHeldLimit;
// Sent bytes held before the line stops reading: the answers a telnet
// caller's negotiation is owed pile up here when it sends and never reads.
constexpr size_t kSendBacklogLimit = 65536;
// While the door waits for THR to empty with the buffer full, each poll
// waits this long for the peer to take something.
constexpr int kFullBufferWaitMs = 1;
// At close, a peer that takes nothing for this long gets no more.
constexpr int kClosePatienceMs = 2000;
// How long a telnet client has to tell its terminal type (--caller-charset=auto).
constexpr int kTerminalTypeWaitMs = 1000;

constexpr uint8_t kStatusConnected = uart::kMsrDcd | uart::kMsrCts | uart::kMsrDsr;

}  // namespace pacing
}  // namespace pc
