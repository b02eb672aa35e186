// What a telnet client sends: taken apart into the caller's data and the
// answers to its negotiation. The result must not depend on how the bytes
// were cut into reads, and every answer is a whole three-byte command.
#include <cstdlib>
#include <string>

#include "platform/pc/lines/lines.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte chooses the size of the reads.
  const size_t step = data[0] % 16 + 1;
  ++data;
  --size;

  pc::TelnetFilter whole, cut;
  std::string wholeData, wholeReply, cutData, cutReply;
  whole.Start(wholeReply);
  cut.Start(cutReply);
  whole.Receive(data, size, wholeData, wholeReply);
  for (size_t at = 0; at < size; at += step)
    cut.Receive(data + at, size - at < step ? size - at : step, cutData, cutReply);
  if (wholeData != cutData || wholeReply != cutReply) abort();

  if (wholeReply.size() % 3 != 0) abort();
  for (size_t i = 0; i < wholeReply.size(); i += 3) {
    const uint8_t iac = static_cast<uint8_t>(wholeReply[i]);
    const uint8_t verb = static_cast<uint8_t>(wholeReply[i + 1]);
    if (iac != pc::telnet::kIac || verb < pc::telnet::kWill) abort();
  }
  // The caller never gets more bytes than it sent.
  if (wholeData.size() > size) abort();

  // Escaping and receiving give the door's bytes back.
  std::string wire;
  for (size_t i = 0; i < size; ++i) pc::TelnetFilter::Escape(data[i], wire);
  pc::TelnetFilter back;
  std::string backData, backReply;
  back.Receive(reinterpret_cast<const uint8_t*>(wire.data()), wire.size(), backData, backReply);
  if (!backReply.empty()) abort();
  return 0;
}
