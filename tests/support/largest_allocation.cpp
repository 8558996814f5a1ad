// Test probe of allocations: the largest block asked of operator new since the last reset, and the count.
#include "tests/support/largest_allocation.h"

#include <cstdlib>
#include <new>

// Both counters are constant-initialized, so allocations made by other static constructors before
// main are already counted correctly.
size_t largestRequest = 0;
size_t allocationCount = 0;

namespace {

__attribute__((noinline)) void Release(void* p) { std::free(p); }
__attribute__((noinline)) void* Allocate(size_t n) {
  // Noted before malloc runs, so a request too large to satisfy still shows up.
  if (n > largestRequest) largestRequest = n;
  ++allocationCount;
  // malloc(0) may return null, which operator new would take for a failure.
  return std::malloc(n == 0 ? 1 : n);
}

}  // namespace

void* operator new(size_t n) {
  void* p = Allocate(n);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
// Memory from the forms of new above comes from malloc, so the deletes must all end in free.
void operator delete(void* p) noexcept { Release(p); }
void operator delete[](void* p) noexcept { Release(p); }
void operator delete(void* p, size_t) noexcept { Release(p); }
void operator delete[](void* p, size_t) noexcept { Release(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { Release(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { Release(p); }
