/*
 * Formats progress, failure and summary lines for standard error, leaving standard output
 * untouched. Fraction reports share one remembered key and percent, guarded by a mutex that the
 * reset takes too. The other functions keep no state here.
 */
#include "tools/cartex/converter_output.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "cad/include/drafcore.h"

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
  // Cut, not rounded, while the printed value is rounded: 0.346 counts as 34 but prints 0.35.
  int percent = static_cast<int>(fraction * 100.0);
  // DrawingWriter::WriteEntities counts from zero on each call under the same key, so a later
  // block prints only above the highest percent already shown.
  if (g_hasKey && g_key == key && percent <= g_percent) return;
  g_key = key;
  g_hasKey = true;
  g_percent = percent;
  std::fprintf(stderr, "PROGRESS %s_fraction=%.2f\n", key, fraction);
  std::fflush(stderr);
}

void RegenerateAndPrintExtents(CadDwg drawing) {
  PrintStep("step=regen");
  // Only the page's extents are read from the regeneration: the engine keeps no
  // record per entity for them.
  CadPutExtentsOnly(drawing, 1);
  CadExecute(drawing, nullptr, 912);
  // These zeros are printed if the engine fills in no extents.
  double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  CadGetExtentRect(drawing, &x0, &y0, &x1, &y1);
  std::fprintf(stderr, "entities=%d ext=(%.3f,%.3f)-(%.3f,%.3f)\n", CadGetNumEntities(drawing), x0, y0, x1, y1);
}

void ResetReportFraction() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_key.clear();
  g_hasKey = false;
  g_percent = -1;
}

}  // namespace lumetra::cartex
