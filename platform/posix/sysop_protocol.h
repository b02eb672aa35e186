// The messages of the sysop socket, on which a door without a terminal of
// its own offers its sysop screen to `wendle --attach`. The socket is a Unix
// socket of sequenced packets: one message per packet, its first byte its
// type, numbers little-endian.
//
//   attach -> door   'H' version mode           hello: mode 'L' (list) or 'A' (attach)
//                    'K' codes...               PC key codes (1-64), an extended key as
//                                               0 and its scan code (1-255)
//   door -> attach   'I' info                   node, pid, minutes left, what the door does,
//                                               the caller's name, this attachment's role
//                    'S' screen                 the whole 80 x 25 screen, the cursor and
//                                               the count of bells so far
//                    'R' text                   refused (a line of printable ASCII)
//                    'E' code                   the door ends with this exit code
//
// A message from the attach side that is not one of these, or too long,
// closes its connection; nothing else happens to the door.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/pc/screen/screen.h"

namespace sysop {

inline constexpr uint8_t kProtocolVersion = 1;

inline constexpr uint8_t kHello = 'H';
inline constexpr uint8_t kKeys = 'K';
inline constexpr uint8_t kInfo = 'I';
inline constexpr uint8_t kScreen = 'S';
inline constexpr uint8_t kRefused = 'R';
inline constexpr uint8_t kEnded = 'E';

enum class HelloMode : uint8_t { List = 'L', Attach = 'A' };
// What an attachment may do: a listing only asks; the keyboard is the
// sysop's; watching shows the screen and takes no keys.
enum class AttachRole : uint8_t { Listing = 0, Keyboard = 1, Watching = 2 };
// What the door is doing for its caller.
enum class Doing : uint8_t { StartUp = 0, Menu = 1, Report = 2, Chat = 3 };
const char* DoingText(Doing d);

inline constexpr size_t kMaxKeysPerMessage = 64;
// The longest message the attach side may send.
inline constexpr size_t kMaxAttachMessage = 1 + kMaxKeysPerMessage;
inline constexpr size_t kScreenCells = console::Renderer::kColumns * console::Renderer::kRows;
inline constexpr size_t kScreenHeader = 1 + 4 + 4;  // type, cursor, bells
inline constexpr size_t kScreenMessageSize = kScreenHeader + 2 * kScreenCells;
inline constexpr size_t kMaxCallerName = 64;
inline constexpr size_t kInfoHeader = 1 + 1 + 1 + 1 + 2 + 4 + 4 + 1;
inline constexpr size_t kMaxRefusal = 200;
// The longest message the door sends.
inline constexpr size_t kMaxDoorMessage = kScreenMessageSize;

struct DoorInfo {
  uint16_t Node = 0;
  uint32_t Pid = 0;
  int32_t MinutesLeft = 0;
  Doing What = Doing::StartUp;
  AttachRole Role = AttachRole::Listing;
  std::string Caller;  // CP437 bytes, as the door has it
};

std::string EncodeHello(HelloMode mode, uint8_t version = kProtocolVersion);
// codes must form whole keys (see ValidKeyCodes); at most kMaxKeysPerMessage.
std::string EncodeKeys(const uint8_t* codes, size_t count);
std::string EncodeInfo(const DoorInfo& info);
std::string EncodeScreen(const console::Cell* cells, const console::CursorState& cursor,
                         uint32_t bells);
std::string EncodeRefused(const std::string& why);
std::string EncodeEnded(uint8_t exitCode);

// True when codes are whole PC keys: every 0 is followed by a scan code 1-255.
bool ValidKeyCodes(const uint8_t* codes, size_t count);

// A message from the attach side, as the door reads it.
struct AttachMessage {
  enum Type { Bad, Hello, Keys };
  Type Kind = Bad;
  uint8_t Version = 0;
  HelloMode Mode = HelloMode::List;
  uint8_t Codes[kMaxKeysPerMessage] = {};
  size_t Count = 0;
};
AttachMessage ParseAttachMessage(const uint8_t* data, size_t size);

// A message from the door, as the attach side reads it.
struct DoorMessage {
  enum class Type { Bad, Info, Screen, Refused, Ended };
  Type Kind = Type::Bad;
  DoorInfo Info;
  console::Cell Cells[kScreenCells] = {};
  console::CursorState Cursor{1, 1, 6, 7};
  uint32_t Bells = 0;
  std::string Text;  // Refused: printable ASCII only
  uint8_t ExitCode = 0;
};
// Fills message from data; false (and Kind Bad) when data is no message.
bool ParseDoorMessage(const uint8_t* data, size_t size, DoorMessage& message);

}  // namespace sysop
