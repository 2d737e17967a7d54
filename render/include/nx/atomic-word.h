// Values that two threads of one job read and write: the page slot's flag word, the stop flag of
// the workers, the page counters the output thread and the printing thread share, and the image
// thread handle of a slot (stored by one thread, polled and cleared by another).
//
// They are std::atomic underneath, so polling them from another thread is not a data race, but
// unlike std::atomic they can be copied (a copy takes the current value), because the records that
// hold them are copied whole (a page job record is copied into its slot) and zero-filled when
// reused.
#pragma once

#include <atomic>
#include <type_traits>

#include "nx/wintypes.h"

namespace nx {

template <class T>
class CopyableAtomic {
 public:
  constexpr CopyableAtomic() noexcept = default;
  constexpr CopyableAtomic(T value) noexcept : value_(value) {}  // NOLINT: reads like a T
  CopyableAtomic(const CopyableAtomic& other) noexcept : value_(other.load()) {}
  CopyableAtomic& operator=(const CopyableAtomic& other) noexcept {
    store(other.load());
    return *this;
  }
  CopyableAtomic& operator=(T value) noexcept {
    store(value);
    return *this;
  }
  operator T() const noexcept { return load(); }  // NOLINT: reads like a T

  T load() const noexcept { return value_.load(std::memory_order_acquire); }
  void store(T value) noexcept { value_.store(value, std::memory_order_release); }
  T exchange(T value) noexcept { return value_.exchange(value, std::memory_order_acq_rel); }

  // Flag words and counters only.
  T fetch_or(T bits) noexcept requires std::is_integral_v<T> {
    return value_.fetch_or(bits, std::memory_order_acq_rel);
  }
  T fetch_and(T bits) noexcept requires std::is_integral_v<T> {
    return value_.fetch_and(bits, std::memory_order_acq_rel);
  }
  T fetch_add(T n) noexcept requires std::is_integral_v<T> {
    return value_.fetch_add(n, std::memory_order_acq_rel);
  }
  CopyableAtomic& operator|=(T bits) noexcept requires std::is_integral_v<T> {
    fetch_or(bits);
    return *this;
  }
  CopyableAtomic& operator&=(T bits) noexcept requires std::is_integral_v<T> {
    fetch_and(bits);
    return *this;
  }
  CopyableAtomic& operator+=(T n) noexcept requires std::is_integral_v<T> {
    fetch_add(n);
    return *this;
  }

 private:
  std::atomic<T> value_{};
};

using AtomicWord = CopyableAtomic<DWORD>;
using AtomicHandle = CopyableAtomic<HANDLE>;

}  // namespace nx
