// An optional record held through its own allocation (for records nested in records
// of the same family, or large ones), with value semantics: a copy allocates a copy,
// equality compares the records (two empty boxes are equal).
#pragma once
#include <memory>
#include <utility>

namespace dwgforge {

template <typename T>
class Boxed {
 public:
  Boxed() = default;
  Boxed(T value) : ptr_(std::make_unique<T>(std::move(value))) {}
  Boxed(const Boxed& o) : ptr_(o.ptr_ ? std::make_unique<T>(*o.ptr_) : nullptr) {}
  Boxed(Boxed&&) noexcept = default;
  Boxed& operator=(const Boxed& o) {
    if (this != &o) ptr_ = o.ptr_ ? std::make_unique<T>(*o.ptr_) : nullptr;
    return *this;
  }
  Boxed& operator=(Boxed&&) noexcept = default;

  bool has_value() const { return ptr_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  T& operator*() { return *ptr_; }
  const T& operator*() const { return *ptr_; }
  T* operator->() { return ptr_.get(); }
  const T* operator->() const { return ptr_.get(); }
  T* get() { return ptr_.get(); }
  const T* get() const { return ptr_.get(); }
  void reset() { ptr_.reset(); }

  bool operator==(const Boxed& o) const {
    if (!ptr_ || !o.ptr_) return !ptr_ && !o.ptr_;
    return *ptr_ == *o.ptr_;
  }

 private:
  std::unique_ptr<T> ptr_;
};

}  // namespace dwgforge
