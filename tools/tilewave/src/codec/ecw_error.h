#pragma once
// The decoder's failures are the suite's error value: a message for the user
// and a kind that is never shown (it tells the kind of failure to code that
// cares).
#include <string>
#include <utility>

#include "base/status.h"

namespace lumetra::tilewave {

using base::ErrorKind;
using Status = base::Status;
template <class T>
using Result = base::Result<T>;

inline Status Ok() { return {}; }
inline Status Corrupt(std::string m) { return Status::Fail(std::move(m), ErrorKind::Corrupt); }
inline Status Unsupported(std::string m) { return Status::Fail(std::move(m), ErrorKind::Unsupported); }
inline Status IoError(std::string m) { return Status::Fail(std::move(m), ErrorKind::Io); }
inline Status Internal(std::string m) { return Status::Fail(std::move(m), ErrorKind::Internal); }

}  // namespace lumetra::tilewave
