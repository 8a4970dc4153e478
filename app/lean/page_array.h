// A growing array of plain values (trivially copyable) in memory mapped
// for it alone.  It doubles its capacity as std::vector does, but grows
// by remapping its pages where the system can: the values are not
// copied, and no page is touched before a value is written there.  The
// pages are mapped ahead of the capacity, at least kFirstBytes and then
// twice what the capacity needs, so that most doublings ask nothing of the
// system (each call to it that changes the mappings makes every thread of
// the process wait); the capacity is still what the array holds.  Its
// memory goes back to the system when it is cleared or destroyed.
// Running out of memory throws std::bad_alloc.
#pragma once

#include <algorithm>
#include <cstddef>
#include <new>
#include <type_traits>
#include <utility>

#include "runtime/env.h"

namespace zb {

template <class T>
class PageArray {
  static_assert(std::is_trivially_copyable_v<T>, "a PageArray moves its values as bytes");

 public:
  PageArray() = default;
  ~PageArray() { clear(); }
  PageArray(const PageArray&) = delete;
  PageArray& operator=(const PageArray&) = delete;

  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  T& operator[](size_t i) { return data_[i]; }
  const T& operator[](size_t i) const { return data_[i]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }

  void push_back(const T& v) {
    if (size_ == capacity_) grow();
    data_[size_++] = v;
  }
  // Empty, with no memory.
  void clear() {
    if (data_ != nullptr) os::release_pages(data_, mapped_);
    data_ = nullptr;
    size_ = capacity_ = mapped_ = 0;
  }

 private:
  static constexpr size_t kFirstBytes = 64 << 10;
  void grow() {
    const size_t more = capacity_ == 0 ? 1 : 2 * capacity_;
    if (more * sizeof(T) > mapped_) {
      const size_t bytes = std::max(kFirstBytes, 2 * more * sizeof(T));
      void* p = data_ == nullptr ? os::reserve_pages(bytes)
                                 : os::grow_pages(data_, mapped_, bytes);
      if (p == nullptr) throw std::bad_alloc();
      data_ = static_cast<T*>(p);
      mapped_ = bytes;
    }
    capacity_ = more;
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
  size_t mapped_ = 0;  // bytes
};

}  // namespace zb
