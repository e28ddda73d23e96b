#include "db/font_registry.h"

#include <mutex>
#include <vector>

#include "db/codepage.h"

namespace {
std::mutex g_mu;
std::vector<std::string>& Names() {
  static std::vector<std::string> names{"txt.vcf"};  // id 1
  return names;
}
}  // namespace

uint32_t vdFontIdOfFile(const char* file_name) {
  if (!file_name || !*file_name) return vdDefaultFontId();
  std::lock_guard<std::mutex> lock(g_mu);
  auto& names = Names();
  for (size_t i = 0; i < names.size(); ++i)
    if (vdStrICmp(names[i].c_str(), file_name) == 0) return static_cast<uint32_t>(i + 1);
  names.emplace_back(file_name);
  return static_cast<uint32_t>(names.size());
}

std::string vdFontFileOfId(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_mu);
  auto& names = Names();
  if (id >= 1 && id <= names.size()) return names[id - 1];
  return names[0];
}

uint32_t vdDefaultFontId() { return 1; }

bool vdFontKnown(uint32_t id) {
  std::lock_guard<std::mutex> lock(g_mu);
  return id >= 1 && id <= Names().size();
}
