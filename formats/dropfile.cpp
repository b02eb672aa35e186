// The drop files' names and the syntax of their fields.
#include "formats/dropfile.h"

#include "common/utils.h"

namespace {

constexpr uint8_t kMostHandleDigits = 9;

// The file name after the last directory or drive separator, upper-cased.
Text UpperFileName(const Text& path) {
  uint8_t start = 0;
  for (uint8_t i = 0; i < path.Len; ++i)
    if (path[i] == '\\' || path[i] == '/' || path[i] == ':') start = static_cast<uint8_t>(i + 1);
  Text name;
  name.Set(path.Data + start, static_cast<uint8_t>(path.Len - start));
  return UpCaseText(name);
}

}  // namespace

namespace dropfile {

bool ParseWhole(const Text& t, int32_t& value) {
  uint8_t i = 0;
  bool negative = false;
  if (i < t.Len && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  if (i == t.Len || t.Len - i > kMostHandleDigits) return false;
  int32_t v = 0;
  for (; i < t.Len; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    v = v * 10 + (t[i] - '0');
  }
  value = negative ? -v : v;
  return true;
}

bool ParseTimeLeft(const Text& t, int32_t& value) {
  constexpr int32_t kMost = 2147483647;
  uint8_t i = 0;
  bool negative = false;
  if (i < t.Len && (t[i] == '-' || t[i] == '+')) negative = t[i++] == '-';
  if (i == t.Len) return false;
  int32_t v = 0;
  for (; i < t.Len; ++i) {
    if (t[i] < '0' || t[i] > '9') return false;
    const int32_t d = t[i] - '0';
    v = v > (kMost - d) / 10 ? kMost : v * 10 + d;
  }
  value = negative ? -v : v;
  return true;
}

bool SameLetters(const Text& t, uint8_t from, const char* word) {
  for (uint8_t i = 0; word[i] != 0; ++i) {
    const uint8_t at = static_cast<uint8_t>(from + i);
    if (at >= t.Len || UpCaseChar(t[at]) != static_cast<uint8_t>(word[i])) return false;
  }
  return true;
}

bool ParseGapPort(const Text& line, CallerLineRequest& request) {
  if (!SameLetters(line, 0, "COM")) return false;
  uint8_t i = 3;
  int32_t port = 0;
  const uint8_t digitsFrom = i;
  while (i < line.Len && line[i] >= '0' && line[i] <= '9' && i - digitsFrom < 2)
    port = port * 10 + (line[i++] - '0');
  if (i == digitsFrom) return false;
  if (i < line.Len && line[i] == ':') ++i;
  Text rest;
  rest.Set(line.Data + i, static_cast<uint8_t>(line.Len - i));
  request.Handle = kNoLineHandle;
  request.ComPort = 0;
  if (rest.Empty()) {
    request.Kind = port == 0 ? CallerLineKind::Local : CallerLineKind::Serial;
    request.ComPort = static_cast<uint16_t>(port);
    return true;
  }
  if (port != 0) return false;
  static constexpr char kStdio[] = "STDIO";
  static constexpr char kSocket[] = "SOCKET";
  if (rest.Len == WordLength(kStdio) && SameLetters(rest, 0, kStdio)) {
    request.Kind = CallerLineKind::Socket;
    request.Handle = 0;
    return true;
  }
  const uint8_t socketLength = WordLength(kSocket);
  if (!SameLetters(rest, 0, kSocket)) return false;
  Text number;
  number.Set(rest.Data + socketLength, static_cast<uint8_t>(rest.Len - socketLength));
  int32_t handle = 0;
  if (!ParseWhole(number, handle) || handle < 0) return false;
  request.Kind = CallerLineKind::Socket;
  request.Handle = handle;
  return true;
}

}  // namespace dropfile

using dropfile::SameLetters;
using dropfile::WordLength;

DoorInfoFormat DoorInfoFormatOf(const Text& path) {
  const Text name = UpperFileName(path);
  if (name == "DOOR32.SYS") return DoorInfoFormat::Door32;
  if (name == "DOOR.SYS") return DoorInfoFormat::DoorSys;
  return DoorInfoFormat::DorInfo;
}

uint16_t DoorInfoNodeOfName(const Text& path) {
  const Text name = UpperFileName(path);
  static constexpr char kStem[] = "DORINFO";
  static constexpr char kExtension[] = ".DEF";
  const uint8_t stem = WordLength(kStem), extension = WordLength(kExtension);
  if (name.Len <= stem + extension || !SameLetters(name, 0, kStem) ||
      !SameLetters(name, static_cast<uint8_t>(name.Len - extension), kExtension))
    return 0;
  const uint8_t first = stem, end = static_cast<uint8_t>(name.Len - extension);
  if (end - first == 1) {
    const uint8_t c = name[first];
    if (c == '0') return 10;
    if (c >= '1' && c <= '9') return static_cast<uint16_t>(c - '0');
    if (c >= 'A' && c <= 'Z') return static_cast<uint16_t>(10 + (c - 'A'));
    return 0;
  }
  uint16_t node = 0;
  for (uint8_t i = first; i < end; ++i) {
    if (name[i] < '0' || name[i] > '9' || node > 999) return 0;
    node = static_cast<uint16_t>(node * 10 + (name[i] - '0'));
  }
  return node;
}
