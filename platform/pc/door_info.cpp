// The door information file --dropfile names, on every system: a file, or a
// directory to look in (each system lists it).
#include <algorithm>
#include <string>
#include <vector>

#include "platform/callerline.h"
#include "platform/pc/dos_internal.h"
#include "platform/pc/host.h"

namespace host {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The door information file in a directory: door32.sys, door.sys, then a
// dorinfo*.def (DORINFO<node>.DEF first when --node was given, else the
// first by name), each in any letter case. When none is there, the name of
// the first one looked for, so that the report names what is missing.
std::string DoorInfoInDirectory(const std::string& dir) {
  std::vector<std::string> names = start::DirectoryNames(dir);
  std::sort(names.begin(), names.end());
  const std::string in = start::DirectoryPrefix(dir);
  for (const char* wanted : {"door32.sys", "door.sys"}) {
    for (const std::string& n : names)
      if (Lower(n) == wanted) return in + n;
  }
  const std::string nodeName =
      NodeOption() != 0 ? "dorinfo" + std::to_string(NodeOption()) + ".def" : "";
  std::string first;
  for (const std::string& n : names) {
    const std::string l = Lower(n);
    if (l.size() <= 11 || l.compare(0, 7, "dorinfo") != 0 ||
        l.compare(l.size() - 4, 4, ".def") != 0)
      continue;
    if (l == nodeName) return in + n;
    if (first.empty()) first = n;
  }
  return in + (first.empty() ? "door32.sys" : first);
}

}  // namespace

}  // namespace host

DoorInfoNamed DoorInfoOverride(Text& path) {
  const std::string& given = host::DropFileOption();
  if (given.empty()) return DoorInfoNamed::No;
  std::string file = host::start::Absolute(given);
  if (host::DirectoryExists(file)) file = host::DoorInfoInDirectory(file);
  // Cut to what a Text holds, the path would name another file.
  if (file.size() > Text::Capacity) return DoorInfoNamed::TooLong;
  path.Set(file.data(), file.size());
  return DoorInfoNamed::Yes;
}

bool DoorInfoIsFile(const Text& path) {
  std::string hostPath;
  if (host::ResolveDosPath(std::string(reinterpret_cast<const char*>(path.Data), path.Len),
                           hostPath) != kDosOk)
    return true;
  return !host::IsSpecialFile(hostPath);
}
