#include "record_pool.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <string>
#include <vector>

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

namespace {

// Bin b holds strings of capacity [kKeptTextLeast << b, kKeptTextLeast << (b + 1)),
// the last one kKeptTextMost too.
constexpr std::size_t kTextBins = 7;
static_assert(KeptTexts::kKeptTextLeast << (kTextBins - 1) == KeptTexts::kKeptTextMost);

constexpr std::size_t textBin(std::size_t capacity) noexcept {
  const auto width = static_cast<std::size_t>(std::bit_width(capacity / KeptTexts::kKeptTextLeast));
  return std::min(width - 1, kTextBins - 1);
}

thread_local bool t_texts_ended = false;

struct TextBins {
  std::array<std::vector<std::string>, kTextBins> bins;
  TextBins() = default;
  TextBins(const TextBins&) = delete;
  TextBins& operator=(const TextBins&) = delete;
  ~TextBins() { t_texts_ended = true; }
};

thread_local TextBins t_texts;

}  // namespace

std::size_t KeptTexts::roomFor(std::size_t n) noexcept {
  const std::size_t b = textBin(std::clamp(n, kKeptTextLeast, kKeptTextMost));
  return b + 1 == kTextBins ? kKeptTextMost : (kKeptTextLeast << (b + 1)) - 1;
}

bool KeptTexts::take(std::string& into, std::size_t n) noexcept {
  if (t_texts_ended || n > kKeptTextMost) return false;
  const std::size_t least = std::max(n, kKeptTextLeast);
  // The bin of n itself holds strings both above and below n: only its last is looked at.
  std::size_t b = textBin(least);
  std::vector<std::string>& own = t_texts.bins[b];
  if (!own.empty() && own.back().capacity() >= n) {
    into = std::move(own.back());
    own.pop_back();
    into.clear();
    return true;
  }
  for (++b; b < kTextBins; ++b) {
    std::vector<std::string>& bin = t_texts.bins[b];
    if (bin.empty()) continue;
    into = std::move(bin.back());
    bin.pop_back();
    into.clear();
    return true;
  }
  return false;
}

void KeptTexts::give(std::string& from) noexcept {
  const std::size_t capacity = from.capacity();
  if (!t_texts_ended && capacity >= kKeptTextLeast && capacity <= kKeptTextMost) {
    std::vector<std::string>& bin = t_texts.bins[textBin(capacity)];
    if (bin.size() < kKeptObjects) {
      bool room = true;
      if (bin.capacity() == 0) {
        try {
          bin.reserve(kKeptObjects);
        } catch (const std::bad_alloc&) {
          room = false;
        }
      }
      if (room) {
        bin.push_back(std::move(from));  // within the reserved room: cannot throw
        from.clear();
        return;
      }
    }
  }
  std::string().swap(from);
}

std::size_t KeptTexts::held() noexcept {
  if (t_texts_ended) return 0;
  std::size_t n = 0;
  for (const auto& bin : t_texts.bins) n += bin.size();
  return n;
}

}  // namespace larkwire::detail
