// Moving a value into an object by destroying the old value and building the new one
// in its place. For the document's tagged unions over many record kinds this gives
// what their own assignment gives, at a fraction of its compile time: the union's
// assignment weighs every kind against every other, this visits each kind once to
// destroy and once to build.
#pragma once
#include <memory>
#include <utility>

namespace dwgforge {

// The value's move construction must not throw: the target holds no value between
// the two steps.
template <typename T>
void rebuild_from(T& target, T&& source) noexcept {
  if (&target == &source) return;
  std::destroy_at(&target);
  std::construct_at(&target, std::move(source));
}

}  // namespace dwgforge
