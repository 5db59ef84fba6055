// record_reuse.hpp: resetting and keeping the records a decode released.
//
// A bot decodes batch after batch of the same kinds of records. A shared record
// a decode makes is released into its thread's KeptStack (record_pool.hpp)
// instead of freed: reset to its default values field by field, by its
// descriptor (resetRecord, record_reuse.cpp), but keeping its texts' storage, and
// its lists of records (photo sizes, entities) kept with their items, so the
// next decode on that thread fills them again without allocating. Only storage
// of modest size is kept, and a thread keeps at most kKeptObjects of each kind.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <type_traits>
#include <vector>

#include "record_model.hpp"
#include "record_pool.hpp"

namespace larkwire::detail {

/// Texts with more storage than this are freed when their record is kept.
inline constexpr std::size_t kKeptTextBytes = KeptTexts::kKeptTextMost;
/// A kept list keeps at most this many items.
inline constexpr std::size_t kKeptListItems = 8;

/// The entries of a record that a decode wrote into, by index: a kept record is
/// reset by these alone, since every other member still holds its default value.
struct TouchedFields {
  std::array<std::uint64_t, 4> bits{};  ///< bit i: entry i (entries number fewer than 255)
  void mark(std::size_t entry) noexcept { bits[entry >> 6] |= std::uint64_t{1} << (entry & 63); }
};

/// Gives every field of a record its default value, keeping what storage reuse
/// allows; a decode then fills it as it would a new one (record_reuse.cpp).
void resetRecord(const RecordDesc& desc, void* record) noexcept;

/// Gives the touched fields of a record their default values, as resetRecord does for all.
void resetTouched(const RecordDesc& desc, void* record, const TouchedFields& touched) noexcept;

/// Leaves the storage of a record's texts to KeptTexts, before the record is
/// destroyed (the items a list drops).
void giveTexts(const RecordDesc& desc, void* record) noexcept;

/// The same for the record a union holds, if it holds one.
void giveUnionTexts(const UnionDesc& desc, void* value) noexcept;

/// Drops the items of a list of records from i on, their texts' storage kept.
template <class E>
void truncateList(std::vector<E>& list, std::size_t i) noexcept {
  if (i >= list.size()) return;
  for (std::size_t k = i; k < list.size(); ++k) giveTexts(RecordDescOf<E>::desc, &list[k]);
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(i), list.end());
}

/// A record of kind R as it is default-initialised: what reset records equal.
/// Never destroyed: a record held by a static object may be released after
/// every other static is gone.
template <class R>
const void* blankRecord() noexcept {
  // Made once per kind, at the first reset; running out of memory that early ends the program.
  static const R* const blank = new R{};  // NOLINT(bugprone-unhandled-exception-at-new)
  return blank;
}

/// The deleter of a shared record a decode made: resets what the decode wrote and keeps it.
template <class R>
struct KeepRecord {
  TouchedFields touched{};  ///< marked by the decode that fills the record
  void operator()(R* record) const noexcept {
    resetTouched(RecordDescOf<R>::desc, record, touched);
    std::unique_ptr<R> owned(record);
    KeptStack<std::unique_ptr<R>>::keep(owned);  // what is not kept is freed here
  }
};

/// A new shared record in its default state, from the thread's kept ones when
/// it has any.
template <class R>
std::shared_ptr<R> makeRecord() {
  // Every member of a record has its own initialiser, so default
  // initialisation gives the same record without zeroing it first.
  std::unique_ptr<R> owned;
  if (!KeptStack<std::unique_ptr<R>>::take(owned)) {
    if constexpr (std::is_trivially_default_constructible_v<R>) {
      owned = std::make_unique<R>();
    } else {
      owned = std::make_unique_for_overwrite<R>();
    }
  }
  // The control block comes from the record pool; if allocating it fails, the
  // constructor hands the record to the deleter.
  return std::shared_ptr<R>(owned.release(), KeepRecord<R>{}, RecordAllocator<R>{});
}

/// The deleter of a shared union a decode made: leaves the texts of the record it
/// holds to KeptTexts, empties it and keeps it.
template <class U>
struct KeepUnion {
  void operator()(U* value) const noexcept {
    giveUnionTexts(UnionDescOf<U>::desc, value);
    std::unique_ptr<U> owned(value);
    owned->template emplace<0>();  // the unknown member: an empty text, nothing held
    KeptStack<std::unique_ptr<U>>::keep(owned);
  }
};

/// A new shared union holding nothing known, from the thread's kept ones when it has any.
template <class U>
std::shared_ptr<U> makeUnion() {
  std::unique_ptr<U> owned;
  if (!KeptStack<std::unique_ptr<U>>::take(owned)) owned = std::make_unique<U>();
  return std::shared_ptr<U>(owned.release(), KeepUnion<U>{}, RecordAllocator<U>{});
}

/// The marks of the record a shared member holds, when makeRecord made it.
template <class R>
TouchedFields* touchedOf(const std::shared_ptr<const R>& held) noexcept {
  KeepRecord<R>* keep = std::get_deleter<KeepRecord<R>>(held);
  return keep != nullptr ? &keep->touched : nullptr;
}

/// Resets one list of records and keeps it for a later decode; the list is left empty.
template <class E>
void keepList(void* p) noexcept {
  auto& list = *static_cast<std::vector<E>*>(p);
  if (list.empty() && list.capacity() == 0) return;
  if (list.capacity() > 2 * kKeptListItems) {
    truncateList(list, 0);
    list = std::vector<E>{};
    return;
  }
  truncateList(list, kKeptListItems);
  for (E& item : list) resetRecord(RecordDescOf<E>::desc, &item);
  if (!KeptStack<std::vector<E>>::keep(list)) list = std::vector<E>{};
}

/// The records of a row: E for std::vector<E> and std::optional<std::vector<E>>, when E is a record.
template <class Row>
struct RowOf {
  static constexpr bool kRecords = false;
};
template <class E>
struct RowOf<std::vector<E>> {
  static constexpr bool kRecords = kIsRecord<E>;
  using Item = E;
};
template <class E>
struct RowOf<std::optional<std::vector<E>>> : RowOf<std::vector<E>> {};

/// Resets a list of rows of records (a keyboard's) and keeps it and its rows'
/// lists for a later decode, as keepList does a list of records; the list is left empty.
template <class Row>
void keepRows(void* p) noexcept {
  auto& rows = *static_cast<std::vector<Row>*>(p);
  if (rows.empty() && rows.capacity() == 0) return;
  if (rows.capacity() > 2 * kKeptListItems) {
    rows = std::vector<Row>{};
    return;
  }
  // Kept last to first, so that the next decode's first row takes this first row's list.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
    Row& row = *it;
    if constexpr (IsOptional<Row>::value) {
      if (row) keepList<typename RowOf<Row>::Item>(&*row);
    } else {
      keepList<typename RowOf<Row>::Item>(&row);
    }
  }
  rows.clear();
  if (!KeptStack<std::vector<Row>>::keep(rows)) rows = std::vector<Row>{};
}

}  // namespace larkwire::detail
