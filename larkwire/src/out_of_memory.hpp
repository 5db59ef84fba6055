// out_of_memory.hpp: the one place where a failed allocation becomes an Error.
//
// Every public call that returns an Error or a Result runs its body through
// guardMemory, so std::bad_alloc never crosses the public API from one (see
// error.hpp for the policy as users read it).
#pragma once

#include <new>
#include <type_traits>

#include "larkwire/error.hpp"

namespace larkwire::detail {

/// The error of a call that ran out of memory. Its text fits the string's own
/// buffer, so making it allocates nothing.
inline Error outOfMemory() noexcept { return Error("out of memory", ErrorKind::Memory); }

/// f(), or the out-of-memory error in place of its result when an allocation inside
/// it fails; f gives an Error or a Result<T> (whose T is then left default-made).
template <class F>
auto guardMemory(F&& f) -> std::invoke_result_t<F&> {
  using R = std::invoke_result_t<F&>;
  try {
    return f();
  } catch (const std::bad_alloc&) {
    if constexpr (std::is_same_v<R, Error>) {
      return outOfMemory();
    } else {
      R out{};
      out.error = outOfMemory();
      return out;
    }
  }
}

}  // namespace larkwire::detail
