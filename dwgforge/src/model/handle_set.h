// A set of handles in one open-addressed table: eight bytes a slot, a quarter to a half
// of the slots full (16 to 32 bytes a handle), where a node-based set takes about 40.
// The DWG writer keeps several sets of every handle of a drawing. Iteration visits the
// handles in no particular order.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "model/handle.h"

namespace dwgforge {

class HandleSet {
 public:
  // What insert did: `second` is true when the handle was not in the set before (the
  // name std::unordered_set gives it).
  struct Inserted {
    bool second;
  };

  Inserted insert(Handle h) {
    if (h == kEmpty) {
      const bool added = !has_empty_;
      has_empty_ = true;
      if (added) ++size_;
      return {added};
    }
    if ((size_ + 1) * 2 > slots_.size()) grow();
    std::size_t at = slot_of(h);
    while (slots_[at] != kEmpty) {
      if (slots_[at] == h) return {false};
      at = (at + 1) & mask();
    }
    slots_[at] = h;
    ++size_;
    return {true};
  }
  template <typename It>
  void insert(It first, It last) {
    for (; first != last; ++first) insert(*first);
  }

  std::size_t count(Handle h) const {
    if (h == kEmpty) return has_empty_ ? 1 : 0;
    if (slots_.empty()) return 0;
    for (std::size_t at = slot_of(h);; at = (at + 1) & mask()) {
      if (slots_[at] == h) return 1;
      if (slots_[at] == kEmpty) return 0;
    }
  }

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Slots in table order, then the empty handle when the set holds it.
  class const_iterator {
   public:
    const_iterator(const HandleSet* set, std::size_t at) : set_(set), at_(at) { settle(); }
    Handle operator*() const { return at_ < set_->slots_.size() ? set_->slots_[at_] : kEmpty; }
    const_iterator& operator++() {
      ++at_;
      settle();
      return *this;
    }
    bool operator==(const const_iterator& o) const { return at_ == o.at_; }
    bool operator!=(const const_iterator& o) const { return at_ != o.at_; }

   private:
    void settle() {
      const std::size_t n = set_->slots_.size();
      while (at_ < n && set_->slots_[at_] == kEmpty) ++at_;
      if (at_ == n && !set_->has_empty_) at_ = n + 1;
    }
    const HandleSet* set_;
    std::size_t at_;
  };
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, slots_.size() + 1); }

 private:
  static constexpr Handle kEmpty = kNoHandle;

  std::size_t mask() const { return slots_.size() - 1; }
  // Fibonacci hashing: the handles of a drawing run in sequence, and their high bits
  // of the product spread them over the table.
  std::size_t slot_of(Handle h) const {
    return static_cast<std::size_t>((h * 0x9E3779B97F4A7C15ull) >> shift_) & mask();
  }
  void grow() {
    std::vector<Handle> old;
    old.swap(slots_);
    const std::size_t capacity = old.empty() ? 16 : old.size() * 2;
    slots_.assign(capacity, kEmpty);
    shift_ = 64;
    for (std::size_t c = capacity; c > 1; c >>= 1) --shift_;
    for (Handle h : old) {
      if (h == kEmpty) continue;
      std::size_t at = slot_of(h);
      while (slots_[at] != kEmpty) at = (at + 1) & mask();
      slots_[at] = h;
    }
  }

  std::vector<Handle> slots_;
  std::size_t size_ = 0;
  unsigned shift_ = 64;
  bool has_empty_ = false;
};

}  // namespace dwgforge
