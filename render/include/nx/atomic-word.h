// A 32-bit flag word or counter that two threads of one job read and write: the page slot's flag
// word, the stop flag of the workers and the page counters the output thread and the printing
// thread share.
//
// It is a std::atomic underneath, so polling it from another thread is not a data race, but unlike
// std::atomic it can be copied (a copy takes the current value), because the records that hold it
// are copied whole (a page job record is copied into its slot) and zero-filled when reused.
#pragma once

#include <atomic>

#include "nx/wintypes.h"

namespace nx {

class AtomicWord {
 public:
  constexpr AtomicWord() noexcept = default;
  constexpr AtomicWord(DWORD value) noexcept : value_(value) {}  // NOLINT: reads like a DWORD
  AtomicWord(const AtomicWord& other) noexcept : value_(other.load()) {}
  AtomicWord& operator=(const AtomicWord& other) noexcept {
    store(other.load());
    return *this;
  }
  AtomicWord& operator=(DWORD value) noexcept {
    store(value);
    return *this;
  }
  operator DWORD() const noexcept { return load(); }  // NOLINT: reads like a DWORD

  DWORD load() const noexcept { return value_.load(std::memory_order_acquire); }
  void store(DWORD value) noexcept { value_.store(value, std::memory_order_release); }
  DWORD fetch_or(DWORD bits) noexcept { return value_.fetch_or(bits, std::memory_order_acq_rel); }
  DWORD fetch_and(DWORD bits) noexcept { return value_.fetch_and(bits, std::memory_order_acq_rel); }
  DWORD fetch_add(DWORD n) noexcept { return value_.fetch_add(n, std::memory_order_acq_rel); }
  AtomicWord& operator|=(DWORD bits) noexcept {
    fetch_or(bits);
    return *this;
  }
  AtomicWord& operator&=(DWORD bits) noexcept {
    fetch_and(bits);
    return *this;
  }
  AtomicWord& operator+=(DWORD n) noexcept {
    fetch_add(n);
    return *this;
  }

 private:
  std::atomic<DWORD> value_{0};
};

// A thread handle that one thread stores and another polls and clears (the image thread of a page
// slot): copyable like AtomicWord, for the same reason.
class AtomicHandle {
 public:
  constexpr AtomicHandle() noexcept = default;
  constexpr AtomicHandle(HANDLE value) noexcept : value_(value) {}  // NOLINT: reads like a HANDLE
  AtomicHandle(const AtomicHandle& other) noexcept : value_(other.load()) {}
  AtomicHandle& operator=(const AtomicHandle& other) noexcept {
    store(other.load());
    return *this;
  }
  AtomicHandle& operator=(HANDLE value) noexcept {
    store(value);
    return *this;
  }
  operator HANDLE() const noexcept { return load(); }  // NOLINT: reads like a HANDLE

  HANDLE load() const noexcept { return value_.load(std::memory_order_acquire); }
  void store(HANDLE value) noexcept { value_.store(value, std::memory_order_release); }
  HANDLE exchange(HANDLE value) noexcept { return value_.exchange(value, std::memory_order_acq_rel); }

 private:
  std::atomic<HANDLE> value_{nullptr};
};

}  // namespace nx
