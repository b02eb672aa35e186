// Stored display texts. The programs hold their fixed texts in scrambled form
// and turn them into plain text with UnscrambleText when they are shown. The
// scrambling is done here at compile time, so only the scrambled bytes are in
// the executable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "common/shortstring.h"

// The fixed byte with which the first character of every stored text is mixed.
inline constexpr uint8_t kScrambleConstant = 0x5A;

// A program's 16-character unscrambler key.
using ScrambleKey = char[17];

// The stored (scrambled) form of a plain text p under key k:
// s[0] = p[0] ^ K0, and for i >= 1, s[i] = p[i] ^ s[i-1] ^ k[(i mod L) + 1].
template <size_t M, size_t K>
constexpr ShortString<M - 1> Scramble(const char (&plain)[M], const char (&key)[K]) {
  static_assert(M >= 2, "stored texts are not empty");
  constexpr size_t L = K - 1;
  static_assert(L >= 1, "the key is not empty");
  ShortString<M - 1> s;
  s.Len = static_cast<uint8_t>(M - 1);
  for (size_t i = 0; i + 1 < M; ++i) {
    const uint8_t p = static_cast<uint8_t>(plain[i]);
    if (i == 0)
      s.Data[0] = static_cast<uint8_t>(p ^ kScrambleConstant);
    else
      s.Data[i] = static_cast<uint8_t>(p ^ s.Data[i - 1] ^ static_cast<uint8_t>(key[i % L]));
  }
  return s;
}
