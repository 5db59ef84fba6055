// bench/alloc_count.hpp: counts every C++ allocation of a benchmark program.
//
// Linking alloc_count.cpp replaces the global operator new; a measurement's share
// is the difference of allocCount() across it. Counting starts switched off, so
// that the shared counter adds no contention to the threaded workloads.
#pragma once

#include <cstdint>

namespace larkwire::bench {

/// False under a sanitizer, which brings its own operator new (shared libraries
/// bind to it, so a replacement would pair its frees with the sanitizer's allocations).
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kCountsNew = false;
#else
inline constexpr bool kCountsNew = true;
#endif

/// Switches counting on or off.
void setAllocCounting(bool on) noexcept;

/// True while counting is on.
bool allocCounting() noexcept;

/// The allocations counted so far.
std::uint64_t allocCount() noexcept;

}  // namespace larkwire::bench
