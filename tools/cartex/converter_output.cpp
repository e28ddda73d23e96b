#include "tools/cartex/converter_output.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

namespace lumetra::cartex {
namespace {
std::mutex g_mutex;
std::string g_key;
bool g_hasKey = false;
int g_percent = -1;
}  // namespace

void PrintStep(const char* text) {
  std::fprintf(stderr, "PROGRESS %s\n", text);
  std::fflush(stderr);
}

void PrintSaveFailure(const std::string& path, int errorCode) {
  if (errorCode != 0) {
    std::fprintf(stderr, "CadFileSaveAs failed: %s: %s\n", path.c_str(), std::strerror(errorCode));
  } else {
    std::fprintf(stderr, "CadFileSaveAs failed: %s\n", path.c_str());
  }
}

void ReportFraction(const char* key, double fraction) {
  std::lock_guard<std::mutex> lock(g_mutex);
  int percent = static_cast<int>(fraction * 100.0);
  if (g_hasKey && g_key == key && percent <= g_percent) return;
  g_key = key;
  g_hasKey = true;
  g_percent = percent;
  std::fprintf(stderr, "PROGRESS %s_fraction=%.2f\n", key, fraction);
  std::fflush(stderr);
}

void ResetReportFraction() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_key.clear();
  g_hasKey = false;
  g_percent = -1;
}

}  // namespace lumetra::cartex
