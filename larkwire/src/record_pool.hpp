// record_pool.hpp: the allocator behind the shared records a decode creates.
//
// One getUpdates answer frees and then allocates hundreds of records of the same
// few sizes (messages, chats, users). That is more blocks per size than the C
// library's per-thread cache keeps, so each would otherwise take malloc's slow
// road (bin searches, coalescing). Freed record blocks are kept instead on a short
// list per size class and thread, and the next decode on that thread takes them
// back. A block may be freed on any thread; a thread keeps at most kPoolBytes,
// gives the rest to operator delete and frees its lists when it ends. Under
// AddressSanitizer a kept block is poisoned, so a record used after it was freed
// is still reported.
#pragma once

#include <cstddef>
#include <memory>
#include <new>

namespace larkwire::detail {

/// Bytes of freed blocks one thread keeps at most.
inline constexpr std::size_t kPoolBytes = std::size_t{256} << 10;
/// Block sizes are rounded up to this; blocks beyond kPoolLargest are not kept.
inline constexpr std::size_t kPoolGrain = 32;
/// The largest block kept.
inline constexpr std::size_t kPoolLargest = 1024;

/// A block of size bytes (at most kPoolLargest, a multiple of kPoolGrain) from
/// this thread's list, or from operator new when the list is empty.
void* poolTake(std::size_t size);

/// Gives a block of size bytes back: onto this thread's list while it holds less
/// than kPoolBytes, else to operator delete.
void poolGive(void* block, std::size_t size) noexcept;

/// The bytes this thread's lists hold.
std::size_t poolHeldBytes() noexcept;

/// A stateless allocator for std::allocate_shared that draws on the pool.
template <class T>
struct RecordAllocator {
  using value_type = T;  ///< what it allocates

  RecordAllocator() = default;
  template <class U>
  constexpr RecordAllocator(const RecordAllocator<U>& /*other*/) noexcept {}  // NOLINT(google-explicit-constructor)

  static constexpr std::size_t kBlock = (sizeof(T) + kPoolGrain - 1) / kPoolGrain * kPoolGrain;
  static constexpr bool kPooled = kBlock <= kPoolLargest && alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__;

  /// Room for n objects.
  T* allocate(std::size_t n) {
    if (kPooled && n == 1) return static_cast<T*>(poolTake(kBlock));
    return std::allocator<T>{}.allocate(n);
  }
  /// Gives back what allocate returned.
  void deallocate(T* p, std::size_t n) noexcept {
    if (kPooled && n == 1) {
      poolGive(p, kBlock);
      return;
    }
    std::allocator<T>{}.deallocate(p, n);
  }

  template <class U>
  constexpr bool operator==(const RecordAllocator<U>& /*other*/) const noexcept {
    return true;
  }
};

}  // namespace larkwire::detail
