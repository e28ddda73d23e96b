#pragma once
// The error value of the decoder: a message for the user and a category that is
// never shown (it tells the kind of failure to code that cares).
#include <string>
#include <utility>
#include <variant>

namespace lumetra::tilewave {

enum class ErrorCategory : int { Io = 0, Corrupt = 1, Unsupported = 2, Internal = 3 };

struct EcwError {
  std::string message;
  ErrorCategory category = ErrorCategory::Corrupt;
};

inline EcwError Corrupt(std::string m) { return {std::move(m), ErrorCategory::Corrupt}; }
inline EcwError Unsupported(std::string m) { return {std::move(m), ErrorCategory::Unsupported}; }
inline EcwError IoError(std::string m) { return {std::move(m), ErrorCategory::Io}; }
inline EcwError Internal(std::string m) { return {std::move(m), ErrorCategory::Internal}; }

// A value or the error that prevented it.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(EcwError error) : v_(std::move(error)) {}
  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  T* operator->() { return &value(); }
  const EcwError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, EcwError> v_;
};

// Success, or the error of a step that produces nothing.
using Status = Result<std::monostate>;
inline Status Ok() { return Status(std::monostate{}); }

}  // namespace lumetra::tilewave
