// An allocator for arrays that are sized first and then filled in full: growing them leaves the
// new elements as the memory holds them instead of clearing each, so the pages of a large array
// are first touched by the threads that fill it, not by one thread that clears it.
#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace nodestamp::fleet {

template <typename T>
struct Uninitialized : std::allocator<T> {
  static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

  template <typename U>
  struct rebind {
    using other = Uninitialized<U>;
  };

  Uninitialized() = default;
  template <typename U>
  Uninitialized(const Uninitialized<U>&) noexcept {}

  // Growing by resize: nothing is written.
  template <typename U>
  void construct(U*) noexcept {}

  template <typename U, typename... Args>
  void construct(U* p, Args&&... args) {
    ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
  }
};

template <typename T>
using UninitializedVector = std::vector<T, Uninitialized<T>>;

}  // namespace nodestamp::fleet
