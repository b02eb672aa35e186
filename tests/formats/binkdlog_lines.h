// binkd's log lines for the tests: sessions as binkd 1.1a writes them at
// loglevel 4, and the days and modification times they are dated with.
#pragma once

#include <ctime>
#include <initializer_list>
#include <string>
#include <vector>

namespace binkdlogtest {

using Lines = std::vector<std::string>;

// Local seconds since 1970 of a day at 00:00.
inline constexpr uint32_t kDec22 = 1797897600;  // 2026-12-22
inline constexpr uint32_t kDec31 = kDec22 + 9 * 86400;
inline constexpr uint32_t kFeb29 = 1835395200;  // 2028-02-29
// Modification times in the middle of a month, in UTC: the same month in
// every time zone.
inline constexpr time_t kMtimeDec2026 = 1797940800;  // 2026-12-22 12:00 UTC
inline constexpr time_t kMtimeJan2027 = 1799064000;  // 2027-01-04 12:00 UTC
inline constexpr time_t kMtimeMar2028 = 1836561600;  // 2028-03-13 12:00 UTC

inline std::string L(char mark, const std::string& when, unsigned id, const std::string& message) {
  return std::string(1, mark) + " " + when + " [" + std::to_string(id) + "] " + message;
}

// The lines of an inbound session as binkd 1.1a writes them at loglevel 4,
// the server's line first.
inline Lines InSession(unsigned id, const std::string& day, const std::string& start,
                       const std::string& end, const std::string& addr, const std::string& sys,
                       const std::string& loc, const std::string& sr, bool ok = true) {
  return {L('-', day + " " + start, 100, "incoming from 192.0.2.7 (40312)"),
          L('+', day + " " + start, id, "incoming session with node.example [192.0.2.7]"),
          L('-', day + " " + start, id, "SYS " + sys),
          L('-', day + " " + start, id, "ZYZ A Sysop"),
          L('-', day + " " + start, id, "LOC " + loc),
          L('-', day + " " + start, id, "NDL 115200,TCP,BINKP"),
          L('-', day + " " + start, id, "TIME Tue, 22 Dec 2026 10:00:00 +0100"),
          L('-', day + " " + start, id, "VER binkd/1.1a-115/Linux binkp/1.1"),
          L('+', day + " " + start, id, "addr: " + addr),
          L('+', day + " " + start, id, "pwd protected session (MD5)"),
          L('+', day + " " + end, id,
            "done (from " + addr + ", " + (ok ? "OK" : "failed") + ", S/R: " + sr + ")")};
}

inline Lines OutSession(unsigned id, const std::string& day, const std::string& start,
                        const std::string& end, const std::string& addr, const std::string& sys,
                        const std::string& sr) {
  return {L('+', day + " " + start, id, "call to " + addr),
          L(' ', day + " " + start, id, "trying 192.0.2.9 [192.0.2.9]:24554..."),
          L(' ', day + " " + start, id, "connected"),
          L('+', day + " " + start, id, "outgoing session with 192.0.2.9:24554"),
          L('-', day + " " + start, id, "SYS " + sys),
          L('-', day + " " + start, id, "LOC Far Away"),
          L('+', day + " " + start, id, "addr: " + addr),
          L('+', day + " " + start, id, "addr: 2:5020/99@fidonet"),
          L('+', day + " " + start, id, "sent: /var/spool/x.pkt (77, 77.00 CPS, " + addr + ")"),
          L('+', day + " " + end, id, "done (to " + addr + ", OK, S/R: " + sr + ")")};
}

inline Lines Cat(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace binkdlogtest
