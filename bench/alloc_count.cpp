/*
 * Routes the program's plain C++ allocations to malloc and free, and tallies the requests made
 * while a flag is on. Flag and tally are relaxed atomics, so several threads may allocate during a
 * count. Where the sanitizer macros are defined the operators drop out and the tally stays at
 * zero.
 */
#include "alloc_count.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

namespace larkwire::bench {
namespace {
std::atomic<std::uint64_t> g_count{0};
std::atomic<bool> g_on{false};
}  // namespace

void setAllocCounting(bool on) noexcept { g_on.store(on, std::memory_order_relaxed); }
bool allocCounting() noexcept { return g_on.load(std::memory_order_relaxed); }
std::uint64_t allocCount() noexcept { return g_count.load(std::memory_order_relaxed); }

namespace {
// Out of line, so the compiler cannot pair an inlined malloc with a delete.
[[gnu::noinline]] void* countedAlloc(std::size_t size) {
  if (allocCounting()) g_count.fetch_add(1, std::memory_order_relaxed);
  // malloc(0) may return null, which would pass for exhausted memory here, so a zero-size request
  // asks for one byte.
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
}  // namespace
}  // namespace larkwire::bench

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
void* operator new(std::size_t size) { return larkwire::bench::countedAlloc(size); }
void* operator new[](std::size_t size) { return larkwire::bench::countedAlloc(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
#endif
