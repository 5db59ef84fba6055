// record_reuse.hpp: resetting and keeping the records a decode released.
//
// A bot decodes batch after batch of the same kinds of records. A shared record
// a decode makes is released into its thread's KeptStack (record_pool.hpp)
// instead of freed: reset to its default values field by field, by its field
// table, but keeping its texts' storage, and its lists of records (photo sizes,
// entities) kept with their items, so the next decode on that thread fills them
// again without allocating. Only storage of modest size is kept, and a thread
// keeps at most kKeptObjects of each kind.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "record_pool.hpp"
#include "record_table.hpp"

namespace larkwire::detail {

/// Texts with more storage than this are freed when their record is kept.
inline constexpr std::size_t kKeptTextBytes = 1024;
/// A kept list keeps at most this many items.
inline constexpr std::size_t kKeptListItems = 8;

/// A record of kind R as it is default-initialised: what reset records equal.
/// Never destroyed: a record held by a static object may be released after
/// every other static is gone.
template <class R>
const R& blankRecord() noexcept {
  // Made once per kind, at the first reset; running out of memory that early ends the program.
  static const R* const blank = new R{};  // NOLINT(bugprone-unhandled-exception-at-new)
  return *blank;
}

template <class E>
inline constexpr bool kKeptList = TableRecord<E>;

template <class R>
void resetRecord(R& record) noexcept;

/// Resets one list of records and keeps it for a later decode; `list` is left empty.
template <class E>
void keepList(std::vector<E>& list) noexcept {
  if (list.capacity() > 2 * kKeptListItems) {
    list = std::vector<E>{};
    return;
  }
  if (list.size() > kKeptListItems) list.erase(list.begin() + kKeptListItems, list.end());
  for (E& item : list) resetRecord(item);
  if (!KeptStack<std::vector<E>>::keep(list)) list = std::vector<E>{};
}

/// Gives member its default value, keeping what storage reuse allows.
template <class M>
[[gnu::always_inline]] inline void resetMember(M& member, const M& blank) noexcept {
  if constexpr (std::is_same_v<M, std::string>) {
    if (member.capacity() > kKeptTextBytes) {
      std::string().swap(member);  // (assigning an empty string would keep the storage)
    } else {
      member.clear();
    }
    if (!blank.empty()) member = blank;
  } else if constexpr (IsSharedConst<M>::value) {
    member.reset();  // the part is kept in turn, when its last holder lets go
  } else if constexpr (IsVector<M>::value) {
    if constexpr (kKeptList<typename M::value_type>) {
      if (!member.empty() || member.capacity() != 0) keepList(member);
    }
    member = blank;
  } else if constexpr (IsOptional<M>::value) {
    if constexpr (IsVector<typename M::value_type>::value) {
      if constexpr (kKeptList<typename M::value_type::value_type>) {
        if (member.has_value()) keepList(*member);
      }
    }
    member = blank;
  } else if constexpr (TableRecord<M>) {
    resetRecord(member);
  } else {
    member = blank;
  }
}

template <class R, std::size_t... I>
void resetFields(R& record, std::index_sequence<I...>) noexcept {
  const R& blank = blankRecord<R>();
  (resetMember(record.*(std::get<I>(RecordTable<R>::kFields).member),
               blank.*(std::get<I>(RecordTable<R>::kFields).member)),
   ...);
}

/// Gives every field of record its default value; a decode can then fill it as
/// it would a new one. Members outside the table are never decoded into, so
/// they hold their defaults already.
template <class R>
void resetRecord(R& record) noexcept {
  resetFields(record, std::make_index_sequence<kFieldCount<R>>{});
}

/// The deleter of a shared record a decode made: resets it and keeps it.
template <class R>
struct KeepRecord {
  void operator()(R* record) const noexcept {
    resetRecord(*record);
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
  static_assert(!std::is_trivially_default_constructible_v<R>);
  std::unique_ptr<R> owned;
  if (!KeptStack<std::unique_ptr<R>>::take(owned)) owned = std::make_unique_for_overwrite<R>();
  // The control block comes from the record pool; if allocating it fails, the
  // constructor hands the record to the deleter.
  return std::shared_ptr<R>(owned.release(), KeepRecord<R>{}, RecordAllocator<R>{});
}

}  // namespace larkwire::detail
