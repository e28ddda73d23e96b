#pragma once
// A device host's yes-or-no question: one the host left unset answers no.
#include <functional>

namespace lumetra {

inline bool HostSays(const std::function<bool()>& question) { return question && question(); }

}  // namespace lumetra
