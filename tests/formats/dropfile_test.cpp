// The drop files' names: the format and the node each tells.
#include "formats/dropfile.h"

#include <gtest/gtest.h>

#include "tests/text_helpers.h"

namespace {

TEST(DoorInfoNames, FormatAndNode) {
  struct Case {
    const char* Path;
    DoorInfoFormat Format;
    uint16_t Node;
  };
  const Case cases[] = {
      {"C:\\BBS\\DOOR32.SYS", DoorInfoFormat::Door32, 0},
      {"/bbs/node3/door32.sys", DoorInfoFormat::Door32, 0},
      {"D:Door.Sys", DoorInfoFormat::DoorSys, 0},
      {"C:\\DOOR32.SYS.OLD", DoorInfoFormat::DorInfo, 0},
      {"C:\\DORINFO1.DEF", DoorInfoFormat::DorInfo, 1},
      {"c:\\nodes\\dorinfo9.def", DoorInfoFormat::DorInfo, 9},
      {"DORINFO0.DEF", DoorInfoFormat::DorInfo, 10},
      {"DORINFOA.DEF", DoorInfoFormat::DorInfo, 10},
      {"dorinfof.def", DoorInfoFormat::DorInfo, 15},
      {"DORINFO12.DEF", DoorInfoFormat::DorInfo, 12},
      {"DORINFO.DEF", DoorInfoFormat::DorInfo, 0},
      {"DORINFO#.DEF", DoorInfoFormat::DorInfo, 0},
      {"C:\\CALLINFO.BBS", DoorInfoFormat::DorInfo, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(DoorInfoFormatOf(T(c.Path)), c.Format) << c.Path;
    EXPECT_EQ(DoorInfoNodeOfName(T(c.Path)), c.Node) << c.Path;
  }
}

}  // namespace
