/*
 * Looks up the account of the effective user id with the reentrant getpwuid_r.
 */
#include "app/platform/user_name.h"

#include <pwd.h>
#include <unistd.h>

#include <vector>

#include "base/text.h"

namespace lumetra::platform {

std::string SystemUserName() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf gives -1 when it has no limit to report.
  if (size <= 0 || size > (1 << 20)) size = 16384;
  std::vector<char> buffer(static_cast<size_t>(size));
  passwd entry{};
  passwd* found = nullptr;
  // An id without an account can return 0 and leave found null.
  if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
    return {};
  std::string name = found->pw_name;
  name.resize(base::Utf8Fit(name, 256));  // whole characters only
  return name;
}

}  // namespace lumetra::platform
