// record_pool.hpp: where the shared records a decode creates come from.
//
// One getUpdates answer frees and then allocates hundreds of records of the same
// few kinds (messages, chats, users), and their texts and lists. That is more
// blocks per size than the C library's per-thread cache keeps, so each would
// otherwise take malloc's slow path (bin searches, coalescing). Three stores per
// thread avoid it: the pool keeps freed blocks of the sizes shared records'
// control blocks have, on a short list per size class; a KeptStack keeps
// released records themselves, with the storage of their texts and lists, for
// the next decode to fill again (record_reuse.hpp resets them); KeptTexts keeps
// text storage that no kept record holds, for the texts that outgrow theirs. A record may be
// released on any thread and is kept by that one; each store has a cap, and a
// thread frees what it keeps when it ends. Under AddressSanitizer a pooled
// block is poisoned (but for its link), so a use after it was freed is still
// reported.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <string>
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

/// The most objects of one type a thread keeps in a KeptStack.
inline constexpr std::size_t kKeptObjects = 256;

/// Objects of type T (records held by unique_ptr, or lists of records) that a
/// thread keeps for its next decode to fill again: their texts' and lists'
/// storage is reused instead of freed and allocated anew. A thread keeps at
/// most kKeptObjects of each type and frees them when it ends. Kept objects are
/// not poisoned under AddressSanitizer, unlike pool blocks: the leak checker
/// would not see the storage they point to.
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
    items.push_back(std::move(from));  // within the reserved room: cannot throw
    return true;
  }

 private:
  static_assert(std::is_nothrow_move_assignable_v<T> && std::is_nothrow_move_constructible_v<T>);

  struct Stack {
    std::vector<T> items;
    Stack() = default;
    Stack(const Stack&) = delete;
    Stack& operator=(const Stack&) = delete;
    ~Stack() { t_ended = true; }
  };
  // Plain data, so readable after the stack is gone (records held by other
  // thread-local objects may be released later in the thread's end).
  static inline thread_local bool t_ended = false;
  static inline thread_local Stack t_stack;
};

/// Text storage a thread keeps between decodes: a text that grows past its
/// storage takes a kept string of the size it needs and leaves its own
/// storage here, and the items a list drops leave theirs, so a text's storage
/// moves to where the next decode needs it instead of being freed in one record
/// and allocated in another. Strings are kept by their capacity, in bins of
/// powers of two from kKeptTextLeast to kKeptTextMost bytes, kKeptObjects at
/// most in each.
class KeptTexts {
 public:
  /// The least and most capacity of a kept string (below the least, a string
  /// holds its bytes within itself).
  static constexpr std::size_t kKeptTextLeast = 16;
  static constexpr std::size_t kKeptTextMost = 1024;

  /// The capacity to give a new string for n bytes (kKeptTextLeast <= n <=
  /// kKeptTextMost): the most of n's bin, so that any string of that bin
  /// serves any text of it later.
  static std::size_t roomFor(std::size_t n) noexcept;

  /// Moves a kept string with room for n bytes into `into` (emptied) and
  /// returns true, or returns false when none is kept.
  static bool take(std::string& into, std::size_t n) noexcept;

  /// Keeps the storage of `from` when its capacity is within the kept sizes and
  /// its bin has room; `from` is left empty either way.
  static void give(std::string& from) noexcept;

  /// How many strings the thread keeps.
  static std::size_t held() noexcept;
};

}  // namespace larkwire::detail
