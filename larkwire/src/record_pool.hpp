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
#include <type_traits>
#include <utility>
#include <vector>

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

/// Marks an object's bytes off limits while it is kept (under AddressSanitizer,
/// so that a use of a released record is still reported); no-ops otherwise.
void poisonKept(const void* object, std::size_t size) noexcept;
/// Makes them usable again.
void unpoisonKept(const void* object, std::size_t size) noexcept;

/// The most objects of one type a thread keeps in a KeptStack.
inline constexpr std::size_t kKeptObjects = 128;

/// Objects of type T (records held by unique_ptr, or lists of records) that a
/// thread keeps for its next decode to fill again: their texts' and lists'
/// storage is reused instead of freed and allocated anew. A thread keeps at
/// most kKeptObjects of each type and frees them when it ends.
template <class T>
class KeptStack {
 public:
  /// Moves a kept object into `into` and returns true, or returns false when
  /// none is kept.
  static bool take(T& into) noexcept {
    if (t_ended) return false;
    std::vector<T>& items = t_stack.items;
    if (items.empty()) return false;
    into = std::move(items.back());
    items.pop_back();
    if constexpr (kOwnsRecord) unpoisonKept(into.get(), sizeof(*into));
    return true;
  }

  /// How many objects of this type the thread keeps.
  static std::size_t held() noexcept { return t_ended ? 0 : t_stack.items.size(); }

  /// Moves `from` onto the stack and returns true while there is room, else
  /// leaves it where it is and returns false.
  static bool keep(T& from) noexcept {
    if (t_ended) return false;
    std::vector<T>& items = t_stack.items;
    if (items.size() >= kKeptObjects) return false;
    if (items.capacity() == 0) {
      try {
        items.reserve(kKeptObjects);
      } catch (const std::bad_alloc&) {
        return false;
      }
    }
    if constexpr (kOwnsRecord) poisonKept(from.get(), sizeof(*from));
    items.push_back(std::move(from));  // within the reserved room: cannot throw
    return true;
  }

 private:
  template <class U>
  struct IsUnique : std::false_type {};
  template <class U>
  struct IsUnique<std::unique_ptr<U>> : std::true_type {};
  static constexpr bool kOwnsRecord = IsUnique<T>::value;
  static_assert(std::is_nothrow_move_assignable_v<T> && std::is_nothrow_move_constructible_v<T>);

  struct Stack {
    std::vector<T> items;
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() {
      t_ended = true;
      if constexpr (kOwnsRecord) {
        for (T& item : items) unpoisonKept(item.get(), sizeof(*item));
      }
    }
  };
  // Plain data, so readable after the stack is gone (records held by other
  // thread-local objects may be released later in the thread's end).
  static inline thread_local bool t_ended = false;
  static inline thread_local Stack t_stack;
};

}  // namespace larkwire::detail
