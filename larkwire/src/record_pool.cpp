#include "record_pool.hpp"

#include <array>

// GCC names AddressSanitizer with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define LARKWIRE_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define LARKWIRE_WITH_ASAN 1
#endif
#endif

#if defined(LARKWIRE_WITH_ASAN)
#include <sanitizer/asan_interface.h>
#endif

namespace larkwire::detail {
namespace {

constexpr std::size_t kClasses = kPoolLargest / kPoolGrain;

// A kept block is off limits until it is taken again.
void poison([[maybe_unused]] void* block, [[maybe_unused]] std::size_t size) noexcept {
#if defined(LARKWIRE_WITH_ASAN)
  __asan_poison_memory_region(block, size);
#endif
}

void unpoison([[maybe_unused]] void* block, [[maybe_unused]] std::size_t size) noexcept {
#if defined(LARKWIRE_WITH_ASAN)
  __asan_unpoison_memory_region(block, size);
#endif
}

struct FreeBlock {
  FreeBlock* next;
};

// Set when the thread's lists are gone; plain data, so readable to the very end
// of the thread (records held by other thread-local objects are freed after).
thread_local bool t_lists_ended = false;

struct Lists {
  std::array<FreeBlock*, kClasses> head{};
  std::size_t bytes = 0;

  Lists() = default;
  Lists(const Lists&) = delete;
  Lists& operator=(const Lists&) = delete;
  ~Lists() {
    t_lists_ended = true;
    for (std::size_t c = 0; c < kClasses; ++c) {
      while (FreeBlock* block = head[c]) {
        unpoison(block, (c + 1) * kPoolGrain);
        head[c] = block->next;
        ::operator delete(block);
      }
    }
  }
};

thread_local Lists t_lists;

}  // namespace

void* poolTake(std::size_t size) {
  if (!t_lists_ended) {
    Lists& lists = t_lists;
    FreeBlock*& head = lists.head[size / kPoolGrain - 1];
    if (FreeBlock* block = head) {
      unpoison(block, size);
      head = block->next;
      lists.bytes -= size;
      return block;
    }
  }
  return ::operator new(size);
}

void poolGive(void* block, std::size_t size) noexcept {
  if (!t_lists_ended) {
    Lists& lists = t_lists;
    if (lists.bytes + size <= kPoolBytes) {
      FreeBlock*& head = lists.head[size / kPoolGrain - 1];
      head = ::new (block) FreeBlock{head};
      lists.bytes += size;
      // The link stays readable: the leak checker skips poisoned words, and
      // would take the blocks further down the list for leaks.
      poison(static_cast<char*>(block) + sizeof(FreeBlock), size - sizeof(FreeBlock));
      return;
    }
  }
  ::operator delete(block);
}

std::size_t poolHeldBytes() noexcept { return t_lists_ended ? 0 : t_lists.bytes; }

}  // namespace larkwire::detail
