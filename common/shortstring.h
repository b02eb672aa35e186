// Short texts: a length byte followed by a fixed capacity of characters, the
// form in which both programs keep every text and in which the setup file and
// InterMail's files store them. Assignment cuts to the capacity; joining two
// texts cuts the result to 255 characters.
#pragma once

#include <cstddef>
#include <cstdint>

template <uint16_t N>
struct ShortString {
  static_assert(N >= 1 && N <= 255, "a short text holds 1 to 255 characters");
  static constexpr uint8_t Capacity = static_cast<uint8_t>(N);

  uint8_t Len = 0;
  uint8_t Data[N] = {};

  constexpr ShortString() = default;

  // From a string literal; cut to the capacity like any assignment.
  template <size_t M>
  constexpr ShortString(const char (&s)[M]) {  // NOLINT: implicit on purpose
    Set(s, M - 1);
  }

  template <uint16_t M>
  constexpr ShortString(const ShortString<M>& other) {  // NOLINT
    Set(other.Data, other.Len);
  }

  template <uint16_t M>
  constexpr ShortString& operator=(const ShortString<M>& other) {
    Set(other.Data, other.Len);
    return *this;
  }
  constexpr ShortString(const ShortString&) = default;
  constexpr ShortString& operator=(const ShortString&) = default;

  constexpr void Set(const char* s, size_t n) {
    Len = static_cast<uint8_t>(n > N ? N : n);
    for (uint8_t i = 0; i < Len; ++i) Data[i] = static_cast<uint8_t>(s[i]);
  }
  constexpr void Set(const uint8_t* s, size_t n) {
    Len = static_cast<uint8_t>(n > N ? N : n);
    for (uint8_t i = 0; i < Len; ++i) Data[i] = s[i];
  }

  constexpr uint8_t Length() const { return Len; }
  constexpr bool Empty() const { return Len == 0; }
  // Characters counted from 0.
  constexpr uint8_t operator[](uint8_t i) const { return Data[i]; }
  constexpr uint8_t& operator[](uint8_t i) { return Data[i]; }

  // Appends one character when there is room; returns false when there was none.
  constexpr bool Push(uint8_t c) {
    if (Len >= N) return false;
    Data[Len++] = c;
    return true;
  }
  constexpr void Append(const uint8_t* s, size_t n) {
    for (size_t i = 0; i < n && Push(s[i]); ++i) {
    }
  }
  template <uint16_t M>
  constexpr ShortString& operator+=(const ShortString<M>& other) {
    Append(other.Data, other.Len);
    return *this;
  }
  template <size_t M>
  constexpr ShortString& operator+=(const char (&s)[M]) {
    for (size_t i = 0; i + 1 < M && Push(static_cast<uint8_t>(s[i])); ++i) {
    }
    return *this;
  }
  // Removes the last character, if there is one.
  constexpr void Pop() {
    if (Len > 0) --Len;
  }
  // Cuts to at most n characters.
  constexpr void Cut(uint8_t n) {
    if (n < Len) Len = n;
  }
};

// The general text of 255 characters.
using Text = ShortString<255>;

// Joining: the result is cut to 255 characters.
template <uint16_t A, uint16_t B>
constexpr Text operator+(const ShortString<A>& a, const ShortString<B>& b) {
  Text t = a;
  t += b;
  return t;
}
template <uint16_t A, size_t M>
constexpr Text operator+(const ShortString<A>& a, const char (&s)[M]) {
  Text t = a;
  t += s;
  return t;
}
template <uint16_t A, size_t M>
constexpr Text operator+(const char (&s)[M], const ShortString<A>& a) {
  Text t = s;
  t += a;
  return t;
}

template <uint16_t A, uint16_t B>
constexpr bool operator==(const ShortString<A>& a, const ShortString<B>& b) {
  if (a.Len != b.Len) return false;
  for (uint8_t i = 0; i < a.Len; ++i)
    if (a.Data[i] != b.Data[i]) return false;
  return true;
}
template <uint16_t A, size_t M>
constexpr bool operator==(const ShortString<A>& a, const char (&s)[M]) {
  return a == ShortString<255>(s);
}

// A text of one character.
constexpr Text CharText(uint8_t c) {
  Text t;
  t.Push(c);
  return t;
}
