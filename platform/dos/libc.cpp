// The few routines of the C library that the compiler calls by itself (block
// copies and fills), on the program's one data segment.
#include <cstddef>
#include <cstdint>

extern "C" {

void* memcpy(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  uint32_t dst = reinterpret_cast<uint32_t>(d), src = reinterpret_cast<uint32_t>(s), count = n;
  asm volatile("cld\n\taddr32 rep movsb" : "+D"(dst), "+S"(src), "+c"(count) : : "memory");
  return to;
}

void* memmove(void* to, const void* from, size_t n) {
  auto* d = static_cast<uint8_t*>(to);
  const auto* s = static_cast<const uint8_t*>(from);
  if (d <= s || d >= s + n || n == 0) return memcpy(to, from, n);
  // Overlapping with the target above the source: copy from the end down.
  uint32_t dst = reinterpret_cast<uint32_t>(d + n - 1), src = reinterpret_cast<uint32_t>(s + n - 1),
           count = n;
  asm volatile("std\n\taddr32 rep movsb\n\tcld" : "+D"(dst), "+S"(src), "+c"(count) : : "memory");
  return to;
}

void* memset(void* to, int value, size_t n) {
  uint32_t dst = reinterpret_cast<uint32_t>(to), count = n;
  asm volatile("cld\n\taddr32 rep stosb"
               : "+D"(dst), "+c"(count)
               : "a"(static_cast<uint8_t>(value))
               : "memory");
  return to;
}

int memcmp(const void* a, const void* b, size_t n) {
  const auto* p = static_cast<const uint8_t*>(a);
  const auto* q = static_cast<const uint8_t*>(b);
  for (size_t i = 0; i < n; ++i)
    if (p[i] != q[i]) return p[i] < q[i] ? -1 : 1;
  return 0;
}

// A pure virtual function called: cannot happen in a program that builds.
void __cxa_pure_virtual() {
  for (;;) {
  }
}

}  // extern "C"
