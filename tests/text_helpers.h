// Short texts to and from std::string, for tests.
#pragma once

#include <string>

#include "common/shortstring.h"

inline Text T(const std::string& s) {
  Text t;
  t.Set(s.data(), s.size());
  return t;
}

template <uint16_t N>
std::string S(const ShortString<N>& t) {
  return std::string(reinterpret_cast<const char*>(t.Data), t.Len);
}
