#include "app/platform/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

namespace lumetra::platform {

std::string SystemUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  if (size <= 0 || size > (1 << 20)) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  std::string name = found->pw_name;
  if (name.size() > 256) {
    size_t cut = 256;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) --cut;  // whole characters only
    name.resize(cut);
  }
  return name;
}

}  // namespace lumetra::platform
