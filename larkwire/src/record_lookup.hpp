// record_lookup.hpp: finding the field a member key fills.
//
// Each record's keys get a collision-free hash table, searched for at compile
// time (record_desc.hpp keeps it in the record's descriptor): a member key is
// hashed once, compared with the one listed key in its slot, and only keys that
// may differ from a listed key by letter case alone take the slower folded
// comparison (findField, record_decode.cpp).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace larkwire::detail {

/// Up to eight bytes at p as one little-endian word, on every machine and at
/// compile time alike.
[[gnu::always_inline]] constexpr std::uint64_t keyWord(const char* p, std::size_t n) noexcept {
  if (!std::is_constant_evaluated() && std::endian::native == std::endian::little) {
    std::uint64_t v = 0;
    if (n == 8) {
      std::memcpy(&v, p, 8);
      return v;
    }
    if (n == 4) {
      std::uint32_t w;
      std::memcpy(&w, p, 4);
      return w;
    }
  }
  std::uint64_t v = 0;
  for (std::size_t i = 0; i < n; ++i) v |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  return v;
}

/// Every byte of a key and its length mixed into 32 bits, without a seed: the
/// key in 8-byte words (the last one overlapping the one before), a key of 4 to
/// 7 bytes as its first and last four, a shorter one byte by byte. Keys that
/// differ only inside (can_send_audios, can_send_photos) mix apart. The length
/// starts the mix already spread, so that it cannot cancel against the first
/// byte: "l" and "ol" mixed alike when it started as the bare length.
[[gnu::always_inline]] constexpr std::uint32_t keyMix(std::string_view key) noexcept {
  constexpr std::uint64_t kMul = 0x9E3779B97F4A7C15u;
  const char* p = key.data();
  const std::size_t n = key.size();
  std::uint64_t h = n * kMul;
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) h = (h ^ keyWord(p + i, 8)) * kMul;
    h = (h ^ keyWord(p + n - 8, 8)) * kMul;
  } else if (n >= 4) {
    h = (h ^ (keyWord(p, 4) | keyWord(p + n - 4, 4) << 32)) * kMul;
  } else if (n > 0) {
    const auto at = [&](std::size_t i) { return std::uint64_t{static_cast<unsigned char>(p[i])}; };
    h = (h ^ (at(0) | at(n / 2) << 8 | at(n - 1) << 16)) * kMul;
  }
  return static_cast<std::uint32_t>(h ^ (h >> 32));
}

/// A key's mix spread by a seed; the lookup tables below pick the seed.
[[gnu::always_inline]] constexpr std::uint32_t keyHash(std::uint32_t mix, std::uint32_t seed) noexcept {
  const std::uint32_t h = mix * (seed | 1u);
  return h ^ (h >> 13);
}

/// Compares n bytes in word-sized loads, inline: listed keys are short, and a
/// library call per member key costs more than the comparison itself.
[[gnu::always_inline]] inline bool sameBytes(const char* a, const char* b, std::size_t n) noexcept {
  auto load8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  auto load4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  };
  if (n >= 8) {
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (load8(a + i) != load8(b + i)) return false;
    }
    return load8(a + n - 8) == load8(b + n - 8);
  }
  if (n >= 4) return load4(a) == load4(b) && load4(a + n - 4) == load4(b + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

/// True when every byte of key is ASCII; eight bytes at a time.
[[gnu::always_inline]] inline bool isASCII(std::string_view key) noexcept {
  constexpr std::uint64_t kHigh = 0x8080808080808080u;
  std::size_t i = 0;
  for (; i + 8 <= key.size(); i += 8) {
    std::uint64_t v;
    std::memcpy(&v, key.data() + i, 8);
    if ((v & kHigh) != 0) return false;
  }
  for (; i < key.size(); ++i) {
    if (static_cast<unsigned char>(key[i]) >= 0x80) return false;
  }
  return true;
}

/// True when a key holds a byte beyond ASCII or an upper-case ASCII letter, the
/// only keys whose folding differs from their bytes; eight bytes at a time.
[[gnu::always_inline]] inline bool mayFold(std::string_view key) noexcept {
  // A high bit flags a word by itself. With none set no sum carries into the
  // next byte: the high bit of b + 0x3F says b >= 'A', that of b + 0x25 says b > 'Z'.
  auto flagged8 = [](const char* p) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return ((v | ((v + 0x3F3F3F3F3F3F3F3Fu) & ~(v + 0x2525252525252525u))) & 0x8080808080808080u) != 0;
  };
  auto flagged4 = [](const char* p) {
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return ((v | ((v + 0x3F3F3F3Fu) & ~(v + 0x25252525u))) & 0x80808080u) != 0;
  };
  const char* p = key.data();
  const std::size_t n = key.size();
  if (n >= 8) {  // whole words, the last one overlapping the one before
    for (std::size_t i = 0; i + 8 < n; i += 8) {
      if (flagged8(p + i)) return true;
    }
    return flagged8(p + n - 8);
  }
  if (n >= 4) return flagged4(p) || flagged4(p + n - 4);
  for (std::size_t i = 0; i < n; ++i) {
    const auto c = static_cast<unsigned char>(p[i]);
    if (c >= 0x80 || (c >= 'A' && c <= 'Z')) return true;
  }
  return false;
}

/// A collision-free table from a key's hash to its field index, searched for at
/// compile time; `perfect` is false when no seed gave every key a slot of its own.
/// Tables of more than 64 keys get four times the room, so that a seed is found
/// within the compiler's budget for constant evaluation (Message has 120 keys).
template <std::size_t N>
struct KeyLookup {
  static constexpr std::size_t kBits = N < 4 ? 3 : (std::bit_width(N - 1) + 2 + (N > 64 ? 2 : 0));
  static constexpr std::size_t kSize = std::size_t{1} << kBits;
  bool perfect = false;
  std::uint32_t seed = 0;
  std::array<std::int16_t, kSize> slots{};

  /// The slot a key's hash falls in.
  constexpr std::size_t slotOf(std::string_view key) const noexcept { return slotOfMix(keyMix(key)); }
  /// The slot for a key's mix.
  constexpr std::size_t slotOfMix(std::uint32_t mix) const noexcept {
    return static_cast<std::size_t>(keyHash(mix, seed) >> (32 - kBits));
  }
};

/// The lookup for these keys: the first seed that gives each a slot of its own.
template <std::size_t N>
consteval KeyLookup<N> makeLookup(const std::array<std::string_view, N>& keys) {
  static_assert(N < 0x7FFF, "field indices must fit the lookup's slots");
  std::array<std::uint32_t, N> mixes{};
  for (std::size_t i = 0; i < N; ++i) mixes[i] = keyMix(keys[i]);
  KeyLookup<N> out;
  for (std::uint32_t seed = 1; seed < 4000; ++seed) {
    out.seed = seed * 0x9E3779B9u;
    out.slots.fill(-1);
    bool clash = false;
    for (std::size_t i = 0; i < N && !clash; ++i) {
      auto& slot = out.slots[out.slotOfMix(mixes[i])];
      clash = slot >= 0;
      slot = static_cast<std::int16_t>(i);
    }
    if (!clash) {
      out.perfect = true;
      return out;
    }
  }
  return out;
}

}  // namespace larkwire::detail
