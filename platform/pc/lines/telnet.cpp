// Telnet for the door's caller: option negotiation after RFC 854/855/1143's
// rules (answer a request only when it changes an option's state, so two
// ends never loop), commands and subnegotiations taken out of the data.
#include "platform/pc/lines/lines.h"

namespace pc {

using namespace telnet;

namespace {

constexpr uint8_t kCr = 0x0D;
constexpr uint8_t kLf = 0x0A;
constexpr uint8_t kNul = 0x00;
// What is kept of a subnegotiation: a terminal type is at most 40 characters
// (RFC 1010's names); the rest of a longer one is not looked at.
constexpr size_t kSubnegotiationLimit = 64;

void Send(std::string& out, uint8_t verb, uint8_t option) {
  out.push_back(static_cast<char>(kIac));
  out.push_back(static_cast<char>(verb));
  out.push_back(static_cast<char>(option));
}

}  // namespace

int TelnetFilter::Index(uint8_t option) {
  switch (option) {
    case kOptBinary:
      return 0;
    case kOptEcho:
      return 1;
    case kOptSga:
      return 2;
  }
  return -1;
}

void TelnetFilter::Start(std::string& reply) {
  for (uint8_t option : {kOptEcho, kOptSga, kOptBinary}) {
    ours_[Index(option)] = true;
    Send(reply, kWill, option);
  }
  if (askTerminalType_) Send(reply, kDo, kOptTerminalType);
}

// The client's answers about its terminal type, when it was asked.
void TelnetFilter::TerminalTypeCommand(uint8_t verb, std::string& reply) {
  if (verb == kWill && !terminalTypeAgreed_ && !terminalTypeKnown_) {
    terminalTypeAgreed_ = true;
    reply.push_back(static_cast<char>(kIac));
    reply.push_back(static_cast<char>(kSb));
    reply.push_back(static_cast<char>(kOptTerminalType));
    reply.push_back(static_cast<char>(kTerminalTypeSend));
    reply.push_back(static_cast<char>(kIac));
    reply.push_back(static_cast<char>(kSe));
  } else if (verb == kWill && terminalTypeKnown_ && !terminalTypeAgreed_) {
    Send(reply, kDont, kOptTerminalType);  // too late: the door has chosen
  } else if (verb == kWont) {
    if (terminalTypeAgreed_) Send(reply, kDont, kOptTerminalType);
    terminalTypeAgreed_ = false;
    terminalTypeKnown_ = true;
  }
}

// A subnegotiation is over: the one the door reads is the client's terminal
// type (option, IS, the name).
void TelnetFilter::SubnegotiationEnds() {
  if (askTerminalType_ && !terminalTypeKnown_ && sub_.size() >= 2 &&
      static_cast<uint8_t>(sub_[0]) == kOptTerminalType &&
      static_cast<uint8_t>(sub_[1]) == kTerminalTypeIs) {
    terminalType_ = sub_.substr(2);
    terminalTypeKnown_ = true;
  }
  sub_.clear();
}

void TelnetFilter::Command(uint8_t verb, uint8_t option, std::string& reply) {
  if (askTerminalType_ && option == kOptTerminalType && (verb == kWill || verb == kWont)) {
    TerminalTypeCommand(verb, reply);
    return;
  }
  const int i = Index(option);
  switch (verb) {
    case kDo:  // the client wants us to use the option
      if (i < 0) {
        Send(reply, kWont, option);
      } else if (!ours_[i]) {
        ours_[i] = true;
        Send(reply, kWill, option);
      }
      break;
    case kDont:
      if (i >= 0 && ours_[i]) {
        ours_[i] = false;
        Send(reply, kWont, option);
      }
      break;
    case kWill:  // the client offers to use the option itself
      if (option == kOptBinary || option == kOptSga) {
        if (!theirs_[i]) {
          theirs_[i] = true;
          Send(reply, kDo, option);
        }
      } else {
        Send(reply, kDont, option);
      }
      break;
    case kWont:
      if (i >= 0 && theirs_[i]) {
        theirs_[i] = false;
        Send(reply, kDont, option);
      }
      break;
  }
}

void TelnetFilter::Receive(const uint8_t* bytes, size_t count, std::string& data,
                           std::string& reply) {
  for (size_t k = 0; k < count; ++k) {
    const uint8_t b = bytes[k];
    switch (state_) {
      case State::Data:
        if (b == kIac) {
          state_ = State::Iac;
        } else if (afterCr_ && (b == kLf || b == kNul)) {
          afterCr_ = false;  // the second half of the client's end of line
        } else {
          afterCr_ = b == kCr;
          data.push_back(static_cast<char>(b));
        }
        break;
      case State::Iac:
        if (b == kIac) {  // an escaped 255 is data
          afterCr_ = false;
          data.push_back(static_cast<char>(kIac));
          state_ = State::Data;
        } else if (b >= kWill) {
          verb_ = b;
          state_ = State::Option;
        } else if (b == kSb) {
          state_ = State::Sub;
        } else {
          state_ = State::Data;  // a two-byte command (NOP, GA, AYT, ...): dropped
        }
        break;
      case State::Option:
        Command(verb_, b, reply);
        state_ = State::Data;
        break;
      case State::Sub:
        if (b == kIac)
          state_ = State::SubIac;
        else if (sub_.size() < kSubnegotiationLimit)
          sub_.push_back(static_cast<char>(b));
        break;
      case State::SubIac:
        if (b == kSe) {
          SubnegotiationEnds();
          state_ = State::Data;
        } else if (b == kIac) {
          if (sub_.size() < kSubnegotiationLimit) sub_.push_back(static_cast<char>(kIac));
          state_ = State::Sub;  // an escaped 255 inside the subnegotiation
        } else if (b >= kWill) {
          // A client that forgot SE: the subnegotiation ends at the command.
          SubnegotiationEnds();
          verb_ = b;
          state_ = State::Option;
        } else {
          SubnegotiationEnds();
          state_ = b == kSb ? State::Sub : State::Data;
        }
        break;
    }
  }
}

void TelnetFilter::Escape(uint8_t byte, std::string& out) {
  out.push_back(static_cast<char>(byte));
  if (byte == kIac) out.push_back(static_cast<char>(kIac));
}

}  // namespace pc
