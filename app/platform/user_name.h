#pragma once
// The name of the user the program runs as, from the system's account
// database (the logon name of other systems).
#include <string>

namespace lumetra::platform {

// The account name of the effective user id, at most 256 bytes; empty when the
// system cannot give it.
std::string SystemUserName();

}  // namespace lumetra::platform
