// The sysop socket's messages: what each side writes and how the other reads
// it. The reading side trusts nothing: a wrong length, type or value makes
// the message Bad.
#include "platform/posix/sysop_protocol.h"

namespace sysop {

namespace {

// The info message's fields, by offset.
constexpr size_t kInfoVersion = 1;
constexpr size_t kInfoRole = 2;
constexpr size_t kInfoDoing = 3;
constexpr size_t kInfoNode = 4;
constexpr size_t kInfoPid = 6;
constexpr size_t kInfoMinutes = 10;
constexpr size_t kInfoNameLength = 14;

// The screen message's fields, by offset.
constexpr size_t kScreenColumn = 1;
constexpr size_t kScreenRow = 2;
constexpr size_t kScreenStartLine = 3;
constexpr size_t kScreenEndLine = 4;
constexpr size_t kScreenBells = 5;

constexpr uint8_t kFirstPrintable = 0x20;
constexpr uint8_t kLastPrintable = 0x7E;

void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void Put32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t Get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

bool Printable(uint8_t c) {
  return c >= kFirstPrintable && c <= kLastPrintable;
}

}  // namespace

const char* DoingText(Doing d) {
  switch (d) {
    case Doing::StartUp:
      return "start-up";
    case Doing::Menu:
      return "menu";
    case Doing::Report:
      return "report";
    case Doing::Chat:
      return "chat";
  }
  return "?";
}

std::string EncodeHello(HelloMode mode, uint8_t version) {
  std::string out;
  out += static_cast<char>(kHello);
  out += static_cast<char>(version);
  out += static_cast<char>(mode);
  return out;
}

std::string EncodeKeys(const uint8_t* codes, size_t count) {
  std::string out;
  out += static_cast<char>(kKeys);
  out.append(reinterpret_cast<const char*>(codes), count);
  return out;
}

std::string EncodeInfo(const DoorInfo& info) {
  std::string out;
  out += static_cast<char>(kInfo);
  out += static_cast<char>(kProtocolVersion);
  out += static_cast<char>(info.Role);
  out += static_cast<char>(info.What);
  Put16(out, info.Node);
  Put32(out, info.Pid);
  Put32(out, static_cast<uint32_t>(info.MinutesLeft));
  const size_t length = info.Caller.size() < kMaxCallerName ? info.Caller.size() : kMaxCallerName;
  out += static_cast<char>(length);
  out.append(info.Caller, 0, length);
  return out;
}

std::string EncodeScreen(const console::Cell* cells, const console::CursorState& cursor,
                         uint32_t bells) {
  std::string out;
  out.reserve(kScreenMessageSize);
  out += static_cast<char>(kScreen);
  out += static_cast<char>(cursor.Column);
  out += static_cast<char>(cursor.Row);
  out += static_cast<char>(cursor.StartLine);
  out += static_cast<char>(cursor.EndLine);
  Put32(out, bells);
  for (size_t i = 0; i < kScreenCells; ++i) {
    out += static_cast<char>(cells[i].Char);
    out += static_cast<char>(cells[i].Attr);
  }
  return out;
}

std::string EncodeRefused(const std::string& why) {
  std::string out;
  out += static_cast<char>(kRefused);
  for (char c : why) {
    if (out.size() > kMaxRefusal) break;
    out += Printable(static_cast<uint8_t>(c)) ? c : '?';
  }
  return out;
}

std::string EncodeEnded(uint8_t exitCode) {
  std::string out;
  out += static_cast<char>(kEnded);
  out += static_cast<char>(exitCode);
  return out;
}

bool ValidKeyCodes(const uint8_t* codes, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (codes[i] != 0) continue;
    // An extended key: its scan code must follow, and no scan code is 0.
    if (i + 1 >= count || codes[i + 1] == 0) return false;
    ++i;
  }
  return true;
}

AttachMessage ParseAttachMessage(const uint8_t* data, size_t size) {
  AttachMessage m;
  if (size == 0 || size > kMaxAttachMessage) return m;
  switch (data[0]) {
    case kHello:
      if (size != 3) return m;
      if (data[2] != static_cast<uint8_t>(HelloMode::List) &&
          data[2] != static_cast<uint8_t>(HelloMode::Attach))
        return m;
      m.Version = data[1];
      m.Mode = static_cast<HelloMode>(data[2]);
      m.Kind = AttachMessage::Hello;
      return m;
    case kKeys:
      if (size < 2 || !ValidKeyCodes(data + 1, size - 1)) return m;
      m.Count = size - 1;
      for (size_t i = 0; i < m.Count; ++i) m.Codes[i] = data[1 + i];
      m.Kind = AttachMessage::Keys;
      return m;
    default:
      return m;
  }
}

bool ParseDoorMessage(const uint8_t* data, size_t size, DoorMessage& message) {
  message.Kind = DoorMessage::Type::Bad;
  if (size == 0 || size > kMaxDoorMessage) return false;
  switch (data[0]) {
    case kInfo: {
      if (size < kInfoHeader || data[kInfoVersion] != kProtocolVersion) return false;
      const size_t length = data[kInfoNameLength];
      if (length > kMaxCallerName || size != kInfoHeader + length) return false;
      if (data[kInfoRole] > static_cast<uint8_t>(AttachRole::Watching)) return false;
      if (data[kInfoDoing] > static_cast<uint8_t>(Doing::Chat)) return false;
      DoorInfo& info = message.Info;
      info.Role = static_cast<AttachRole>(data[kInfoRole]);
      info.What = static_cast<Doing>(data[kInfoDoing]);
      info.Node = Get16(data + kInfoNode);
      info.Pid = Get32(data + kInfoPid);
      info.MinutesLeft = static_cast<int32_t>(Get32(data + kInfoMinutes));
      info.Caller.assign(reinterpret_cast<const char*>(data + kInfoHeader), length);
      message.Kind = DoorMessage::Type::Info;
      return true;
    }
    case kScreen: {
      if (size != kScreenMessageSize) return false;
      const uint8_t column = data[kScreenColumn];
      const uint8_t row = data[kScreenRow];
      if (column < 1 || column > console::Renderer::kColumns || row < 1 ||
          row > console::Renderer::kRows)
        return false;
      message.Cursor =
          console::CursorState{column, row, data[kScreenStartLine], data[kScreenEndLine]};
      message.Bells = Get32(data + kScreenBells);
      for (size_t i = 0; i < kScreenCells; ++i) {
        message.Cells[i] =
            console::Cell{data[kScreenHeader + 2 * i], data[kScreenHeader + 2 * i + 1]};
      }
      message.Kind = DoorMessage::Type::Screen;
      return true;
    }
    case kRefused:
      if (size > 1 + kMaxRefusal) return false;
      message.Text.clear();
      for (size_t i = 1; i < size; ++i) {
        if (!Printable(data[i])) return false;
        message.Text += static_cast<char>(data[i]);
      }
      message.Kind = DoorMessage::Type::Refused;
      return true;
    case kEnded:
      if (size != 2) return false;
      message.ExitCode = data[1];
      message.Kind = DoorMessage::Type::Ended;
      return true;
    default:
      return false;
  }
}

}  // namespace sysop
