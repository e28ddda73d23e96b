#pragma once
// The suite's one way of reporting a failure below the programs: a value that
// is either success or a message saying what went wrong, in words a user can
// act on. Nothing below the programs throws across a library boundary.
#include <optional>
#include <string>
#include <utility>

namespace lumetra::base {

// What kind of failure it was, for code that acts on it; the user reads the
// message. A layer that needs no distinction leaves it Other.
enum class ErrorKind : int { Other = 0, Io, Corrupt, Unsupported, Internal };

// Success, or a failure with its message and kind.
class Status {
 public:
  Status() = default;
  static Status Fail(std::string message, ErrorKind kind = ErrorKind::Other) {
    Status s;
    s.failed_ = true;
    s.kind_ = kind;
    s.message_ = std::move(message);
    return s;
  }
  bool ok() const { return !failed_; }
  explicit operator bool() const { return !failed_; }
  const std::string& message() const { return message_; }
  ErrorKind kind() const { return kind_; }

 private:
  bool failed_ = false;
  ErrorKind kind_ = ErrorKind::Other;
  std::string message_;
};

// A value, or the failure that prevented it.
template <typename T>
class Result {
 public:
  Result(T value) : value_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status failure) : status_(std::move(failure)) {}  // NOLINT
  static Result Fail(std::string message, ErrorKind kind = ErrorKind::Other) {
    return Result(Status::Fail(std::move(message), kind));
  }
  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Status& status() const { return status_; }
  const std::string& message() const { return status_.message(); }
  ErrorKind kind() const { return status_.kind(); }
  T& value() & { return *value_; }
  const T& value() const& { return *value_; }
  T&& value() && { return std::move(*value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace lumetra::base
