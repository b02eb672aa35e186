// The bytes of a setup record for the tests and the fuzz targets: the two
// paths the door takes, everything else zero.
#pragma once

#include <cstdint>
#include <string>

#include "formats/setuprecord.h"

namespace testsupport {

// InterMail's directory and the door information file as Pascal strings at
// their offsets; by default C:\IM and C:\DORINFO1.DEF.
inline std::string SetupRecordBytes(const std::string& intermail = "C:\\IM",
                                    const std::string& doorInfo = "C:\\DORINFO1.DEF") {
  std::string r(kSetupRecordSize, '\0');
  auto put = [&r](uint16_t at, const std::string& t) {
    r[at] = static_cast<char>(t.size());
    r.replace(at + 1, t.size(), t);
  };
  put(setup_layout::kIntermailPath, intermail);
  put(setup_layout::kDoorInfoPath, doorInfo);
  return r;
}

}  // namespace testsupport
