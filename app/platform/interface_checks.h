#pragma once
// The interface library's own checks. Debian builds the library with them
// kept, and a failed one calls the C library's assertion handler, which ends
// the program and loses the operator's unsaved work. The copy of the library
// that the programs link calls lumetra_interface_check_failed instead: in a
// release build the check is written to the log and raised as
// InterfaceCheckFailure, which the frame loop takes (RunInterfaceFrame in
// interface_frame.h); a build with assertions on logs it and ends as before.
#include <exception>
#include <string>

namespace lumetra::platform {

class InterfaceCheckFailure : public std::exception {
 public:
  explicit InterfaceCheckFailure(std::string text) : text_(std::move(text)) {}
  const char* what() const noexcept override { return text_.c_str(); }

 private:
  std::string text_;
};

// Failed checks of this run.
unsigned InterfaceCheckFailures();

}  // namespace lumetra::platform

// The handler the library's copy calls (named in its build rule).
extern "C" [[noreturn]] void lumetra_interface_check_failed(const char* expression, const char* file,
                                                            unsigned line, const char* function);
