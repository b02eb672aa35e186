// The door information file --dropfile names, on every system: a file, or a
// directory to look in (each system lists it).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/callerline.h"
#include "platform/pc/dosfiles/dosfiles.h"
#include "platform/pc/program/program.h"

namespace host {

namespace {

std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The names node N's DORINFO file has, in the order they are looked for:
// the door's own reading (DORINFO<N>.DEF; for nodes 10 to 35 one letter, A
// for 10), Synchronet's (the node in hex, xtrn_sec.cpp: node 16 writes
// DORINFO10.DEF), ENiGMA's (core/dropfile.js: 0 for node 10, then a for 11,
// b for 12 ...). All in lower case: names are compared so.
std::vector<std::string> DorInfoNamesOf(uint16_t node) {
  std::vector<std::string> stems;
  auto add = [&stems](const std::string& stem) {
    if (std::find(stems.begin(), stems.end(), stem) == stems.end()) stems.push_back(stem);
  };
  add(std::to_string(node));
  constexpr uint16_t kFirstLetterNode = 10, kLastLetterNode = 35;
  if (node >= kFirstLetterNode && node <= kLastLetterNode)
    add(std::string(1, static_cast<char>('a' + (node - kFirstLetterNode))));
  char hex[8];
  std::snprintf(hex, sizeof hex, "%x", node);
  add(hex);
  constexpr uint16_t kEnigmaZeroNode = 10, kEnigmaFirstLetterNode = 11, kEnigmaLastLetterNode = 36;
  if (node == kEnigmaZeroNode) add("0");
  if (node >= kEnigmaFirstLetterNode && node <= kEnigmaLastLetterNode)
    add(std::string(1, static_cast<char>('a' + (node - kEnigmaFirstLetterNode))));
  std::vector<std::string> names;
  for (const std::string& stem : stems) names.push_back("dorinfo" + stem + ".def");
  return names;
}

// The door information file in a directory: door32.sys, door.sys, then a
// dorinfo*.def, each in any letter case: with --node=N node N's by one of
// the names DorInfoNamesOf gives (never another node's), else the first by
// name. When none is there, the name of the first one looked for, so that
// the report names what is missing.
std::string DoorInfoInDirectory(const std::string& dir) {
  std::vector<std::string> names = start::DirectoryNames(dir);
  std::sort(names.begin(), names.end());
  const std::string in = start::DirectoryPrefix(dir);
  for (const char* wanted : {"door32.sys", "door.sys"}) {
    for (const std::string& n : names)
      if (Lower(n) == wanted) return in + n;
  }
  if (NodeOption() != 0) {
    const std::vector<std::string> wanted = DorInfoNamesOf(NodeOption());
    for (const std::string& w : wanted)
      for (const std::string& n : names)
        if (Lower(n) == w) return in + n;
    return in + "DORINFO" + std::to_string(NodeOption()) + ".DEF";
  }
  for (const std::string& n : names) {
    const std::string l = Lower(n);
    if (l.size() > 11 && l.compare(0, 7, "dorinfo") == 0 && l.compare(l.size() - 4, 4, ".def") == 0)
      return in + n;
  }
  return in + "door32.sys";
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

// The system's words go with a port the door information file named, where
// no --comN gave the caller's line.
Text NoCarrierAdvice(uint16_t comPort) {
  if (host::GivenComPort() != 0 || comPort == 0 || host::TestMode) return Text();
  const std::string advice = host::start::NoCarrierWords(comPort);
  Text t;
  t.Set(advice.data(), advice.size());
  return t;
}
