#include "app/shell/command_line.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// Options that take fixed values and change nothing in this program.
struct InertOption {
  const char* name;
  int values;
};
constexpr InertOption kInertOptions[] = {
    {"--screenshot", 1},    {"--smoke-size", 1}, {"--smoke-new-project", 1}, {"--smoke-recent", 1},
    {"--smoke-notes", 0},   {"--smoke-open", 1}, {"--smoke-reference", 3},   {"--smoke-lang", 1},
    {"--smoke-zav", 1},
};

// Self-test scenarios by the number of values they need.
constexpr InertOption kScenarioOptions[] = {
    {"--smoke-mirror-only", 0},
    {"--smoke-shots", 1}, {"--smoke-ask-ai", 1}, {"--smoke-triage", 1}, {"--smoke-update", 1},
    {"--smoke-sensor-library", 1}, {"--smoke-dense-network", 1}, {"--smoke-at-radios", 1},
    {"--smoke-water-dense", 1}, {"--smoke-gcp-reload", 1}, {"--smoke-gcp-edit", 1},
    {"--smoke-at-last-settings", 1}, {"--smoke-at-deep", 1}, {"--smoke-tutorial", 1},
    {"--smoke-cadui", 1}, {"--smoke-levels", 1}, {"--smoke-cad", 1}, {"--smoke-support", 1},
    {"--smoke-at-exclude", 1},
    {"--smoke-contours", 2}, {"--smoke-ortho-full", 2}, {"--smoke-view3d-z", 2},
    {"--smoke-side-click", 2}, {"--smoke-terrain", 2}, {"--smoke-dense-area", 2},
    {"--smoke-turnedplan", 2}, {"--smoke-graph", 2}, {"--smoke-save-as", 2}, {"--smoke-visit", 2},
    {"--smoke-nav-align", 2}, {"--smoke-navsurf", 2}, {"--smoke-at-project", 2},
    {"--smoke-at-ortho", 2}, {"--smoke-assistant", 2}, {"--smoke-cad-eye-bench", 2},
    {"--smoke-water-ai", 2},
    {"--smoke-relink", 3}, {"--smoke-at-deep-run", 3}, {"--smoke-gis-import", 3},
    {"--smoke-heights", 4}, {"--smoke-eo-table", 4}, {"--smoke-map-update", 4},
    {"--smoke-at-cv", 5},
};

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The optional values some scenarios take after their required ones; returns
// the index of the last argument they consume.
int ScenarioExtraValues(std::string_view name, int last, int argc, const char* const* argv) {
  auto has = [&](int i) { return i < argc; };
  if (name == "--smoke-support") {
    if (has(last + 1) && argv[last + 1][0] != '-') return last + 1;
  } else if (name == "--smoke-at-exclude") {
    if (has(last + 2) && argv[last + 1][0] != '-') return last + 2;
  } else if (name == "--smoke-cad-eye-bench") {
    if (has(last + 1) && !StartsWith(argv[last + 1], "--")) return last + 1;
  } else if (name == "--smoke-water-ai") {
    if (has(last + 1) && (std::strcmp(argv[last + 1], "dev") == 0 || std::strcmp(argv[last + 1], "bench") == 0)) {
      return last + 1;
    }
  } else if (name == "--smoke-gis-import") {
    while (has(last + 1) && !StartsWith(argv[last + 1], "--")) ++last;
  }
  return last;
}

// The table's row for argv[i] when the values it needs follow it, else null.
template <size_t N>
const InertOption* Recognise(const InertOption (&table)[N], int i, int argc, const char* const* argv) {
  for (const InertOption& option : table) {
    if (std::strcmp(argv[i], option.name) == 0) return i + option.values < argc ? &option : nullptr;
  }
  return nullptr;
}

// A decimal integer with an optional sign from the text's leading characters;
// 0 without digits, clamped to the range of int.
int ReadCount(const char* text) {
  const long long value = std::strtoll(text, nullptr, 10);
  if (value > INT_MAX) return INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

}  // namespace

void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv) {
  options = CommandLineOptions{};
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (!arg) continue;
    if (std::strcmp(arg, "--smoke") == 0 && i + 1 < argc) {
      options.selfTestFrames = ReadCount(argv[++i]);
    } else if (std::strcmp(arg, "--simula-specchio-unico") == 0) {
      options.simulateSingleMirror = true;
    } else if (const InertOption* inert = Recognise(kInertOptions, i, argc, argv)) {
      i += inert->values;
    } else if (const InertOption* scenario = Recognise(kScenarioOptions, i, argc, argv)) {
      options.selfTestScenario = true;
      i = ScenarioExtraValues(scenario->name, i + scenario->values, argc, argv);
    } else if (arg[0] != '-' && options.projectFolder.empty()) {
      options.projectFolder = arg;
    }
  }
}
