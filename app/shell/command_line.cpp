/*
 * Turns argv into a CommandLineOptions record in one pass from left to right, matching each word
 * against tables that say how many values must follow it. ParseCommandLine tries the fixed options
 * first, then the two scenario tables, and last the project folder; a match moves the index past
 * the words it consumed. An option with too few words after it matches no branch, so those words
 * are looked at again one by one. A refused number does not stop the pass: its message is kept and
 * the rest is still parsed.
 */
#include "app/shell/command_line.h"

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/number_text.h"

namespace {

// Options that take fixed values and are no scenario of their own.
struct InertOption {
  const char* name;
  int values;
};
// A row makes its values count as consumed even where TakeInert has no branch for the name, as
// with --smoke-lang; without the row that value could become the project folder.
constexpr InertOption kInertOptions[] = {
    {"--screenshot", 1},    {"--smoke-size", 1}, {"--smoke-new-project", 1}, {"--smoke-recent", 1},
    {"--smoke-notes", 0},   {"--smoke-open", 1}, {"--smoke-reference", 3},   {"--smoke-lang", 1},
    {"--smoke-zav", 1},
};

// Self-test options of other areas by the number of values they need; any of
// them asks for a self-test run whatever the budget.
constexpr InertOption kScenarioOptions[] = {
    {"--smoke-mirror-only", 0},
    {"--smoke-update", 1}, {"--smoke-sensor-library", 1}, {"--smoke-at-radios", 1},
    {"--smoke-water-dense", 1}, {"--smoke-gcp-reload", 1}, {"--smoke-gcp-edit", 1},
    {"--smoke-at-last-settings", 1}, {"--smoke-at-deep", 1}, {"--smoke-support", 1},
    {"--smoke-at-exclude", 1},
    {"--smoke-save-as", 2}, {"--smoke-at-project", 2},
    {"--smoke-at-ortho", 2}, {"--smoke-assistant", 2},
    {"--smoke-water-ai", 2},
    {"--smoke-at-deep-run", 3},
    {"--smoke-at-cv", 5},
};

bool StartsWith(const char* text, const char* prefix) {
  return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The optional values some scenarios take after their required ones; returns
// the index of the last argument they consume.
int ScenarioExtraValues(std::string_view name, int last, int argc, const char* const* argv) {
  // On entry `last` is the index of the last required value, so `last + 1` may already equal argc
  // and must be checked before argv is read there.
  auto has = [&](int i) { return i < argc; };
  if (name == "--smoke-support") {
    // One leading dash is enough to leave the word for the main loop, so "w -q" gives the scenario
    // only "w".
    if (has(last + 1) && argv[last + 1][0] != '-') return last + 1;
  } else if (name == "--smoke-at-exclude") {
    // Both extra words are taken or neither: "a b c" is consumed whole, while in "a /p" the "/p"
    // stays behind and becomes the project folder. Only the first of the two is tested for a dash.
    if (has(last + 2) && argv[last + 1][0] != '-') return last + 2;
  } else if (name == "--smoke-cad-eye-bench") {
    // Here only a double dash ends the values, so a word such as "-5" is taken as the third one.
    if (has(last + 1) && !StartsWith(argv[last + 1], "--")) return last + 1;
  } else if (name == "--smoke-water-ai") {
    // Only these two exact words are taken; any other third word is left to the main loop.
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
    // The last value sits at i + values, which must be below argc. With "--smoke-reference a b"
    // argc is 4 and i is 1, so 1 + 3 < 4 fails and the option is not recognised.
    if (std::strcmp(argv[i], option.name) == 0) return i + option.values < argc ? &option : nullptr;
  }
  return nullptr;
}

// The most frames a smoke budget may give: the longest scenario's budget and
// more besides.
constexpr int64_t kMaxSmokeFrames = 1'000'000'000;

// The first number the command line cannot take is the run's refusal.
void Refuse(CommandLineOptions& options, const std::string& message) {
  if (options.error.empty()) options.error = message;
}

// The pointer returned stays valid for the whole run, since it points into the static table of
// ScenarioOptions.
const ScenarioOption* FindScenario(const char* name) {
  for (const ScenarioOption& option : ScenarioOptions()) {
    if (std::strcmp(name, option.name) == 0) return &option;
  }
  return nullptr;
}

// "<width>x<height>" within 800..7680 x 600..4320.
void ReadSmokeSize(CommandLineOptions& options, const char* text) {
  const std::string_view size = text;
  // The split is at the first "x", and both parts must be whole numbers: "1024x700px" fails on
  // "700px", "x700" on its empty width and "1920" for having no "x".
  const size_t x = size.find('x');
  const std::optional<int64_t> width =
      x == std::string_view::npos ? std::nullopt : lumetra::base::ParseWholeInteger(size.substr(0, x));
  const std::optional<int64_t> height =
      x == std::string_view::npos ? std::nullopt : lumetra::base::ParseWholeInteger(size.substr(x + 1));
  // The two presence tests come first because the comparisons after them dereference the
  // optionals. The range is checked in 64 bits, so the casts to int below cannot lose digits.
  if (!width || !height || *width < 800 || *width > 7680 || *height < 600 || *height > 4320) {
    Refuse(options, "--smoke-size must be a width from 800 to 7680, \"x\" and a height from 600 to 4320 (not \"" +
                        std::string(size) + "\")");
    // Leaves before either field is written, so a refused size never changes just one of the two.
    return;
  }
  options.smokeWidth = static_cast<int>(*width);
  options.smokeHeight = static_cast<int>(*height);
}

// `values` points at the word after the option; Recognise has already made sure that as many words
// follow as the table states. Repeating an option replaces its value, except for
// --smoke-new-project and --smoke-recent, which collect every one given.
void TakeInert(CommandLineOptions& options, std::string_view name, const char* const* values) {
  if (name == "--screenshot") {
    options.screenshotPath = values[0];
  } else if (name == "--smoke-size") {
    ReadSmokeSize(options, values[0]);
  } else if (name == "--smoke-open") {
    options.smokeOpen = values[0];
  } else if (name == "--smoke-zav") {
    options.smokeZav = values[0];
  } else if (name == "--smoke-new-project") {
    options.smokeNewProject.push_back(values[0]);
  } else if (name == "--smoke-recent") {
    options.smokeRecent.push_back(values[0]);
  } else if (name == "--smoke-notes") {
    options.smokeNotes = true;
  } else if (name == "--smoke-reference") {
    options.smokeReference = {values[0], values[1], values[2]};
  }
}

}  // namespace

// Built on the first call and never changed afterwards, which lets callers keep references and row
// pointers.
const std::vector<ScenarioOption>& ScenarioOptions() {
  static const std::vector<ScenarioOption> table = {
      {"--smoke-cad", 1, 600, 0},
      {"--smoke-contours", 2, 1, 15},
      {"--smoke-navsurf", 2, 1, 25},
      {"--smoke-nav-align", 2, 1, 10},
      {"--smoke-relink", 3, 1, 6},
      {"--smoke-visit", 2, 1, 8},
      {"--smoke-terrain", 2, 1, 40},
      {"--smoke-dense-area", 2, 1, 8},
      {"--smoke-dense-network", 1, 1, 4},
      {"--smoke-ortho-full", 2, 1, 14},
      {"--smoke-view3d-z", 2, 1, 8},
      {"--smoke-side-click", 2, 1, 8},
      {"--smoke-gis-import", 3, 1, 8},
      {"--smoke-turnedplan", 2, 1, 8},
      {"--smoke-levels", 1, 400, 5},
      {"--smoke-graph", 2, 1, 20},
      {"--smoke-cad-eye-bench", 2, 1, 10},
      {"--smoke-map-update", 4, 1, 15},
      {"--smoke-ask-ai", 1, 20000000, 3},
      {"--smoke-triage", 1, 20000000, 3},
      {"--smoke-eo-table", 4, 20000000, 3},
      {"--smoke-cadui", 1, 20000000, 0},
      {"--smoke-tutorial", 1, 200000000, 0},
      {"--smoke-heights", 4, 20000000, 2},
      {"--smoke-shots", 1, 1, 20},
  };
  return table;
}

void ParseCommandLine(CommandLineOptions& options, int argc, const char* const* argv) {
  options = CommandLineOptions{};
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    // strcmp must not be given a null pointer.
    if (!arg) continue;
    if (std::strcmp(arg, "--smoke") == 0 && i + 1 < argc) {
      // The increment consumes the count even if it is refused, so a bad count is not read again
      // as the project folder. A "--smoke" that ends the line has no count and is ignored.
      const lumetra::base::Status read =
          lumetra::base::ReadIntegerOption("--smoke", argv[++i], 0, kMaxSmokeFrames, options.selfTestFrames);
      if (!read) Refuse(options, read.message());
    } else if (std::strcmp(arg, "--simula-specchio-unico") == 0) {
      options.simulateSingleMirror = true;
    } else if (const InertOption* inert = Recognise(kInertOptions, i, argc, argv)) {
      TakeInert(options, inert->name, argv + i + 1);
      i += inert->values;
    } else if (const ScenarioOption* own = FindScenario(arg); own && i + own->words < argc) {
      // The gis import is recognised with three words after it but takes two
      // and then every word up to the next option.
      const int required = std::strcmp(own->name, "--smoke-gis-import") == 0 ? 2 : own->words;
      // For "--smoke-gis-import w p a.gpkg b.shp" at i = 1 the search starts from index 3 and ends
      // at 5, so the words stored are argv[2] to argv[5].
      const int last = ScenarioExtraValues(own->name, i + required, argc, argv);
      std::vector<std::string> words(argv + i + 1, argv + last + 1);
      options.scenarios[own->name] = std::move(words);
      // A scenario makes the run a self-test run whatever "--smoke" says later.
      options.selfTestScenario = true;
      // A budget already at 1 or more is kept: "--smoke 5 --smoke-levels w" stays at 5, while
      // "--smoke 0 --smoke-cad w" becomes 600. Of several scenarios, the first to find it below 1
      // sets it.
      if (options.selfTestFrames < 1) options.selfTestFrames = own->budget;
      i = last;
    } else if (const InertOption* scenario = Recognise(kScenarioOptions, i, argc, argv)) {
      // These scenarios have no budget of their own, so selfTestFrames is left alone and this flag
      // alone marks the run as a self-test.
      options.selfTestScenario = true;
      const int last = ScenarioExtraValues(scenario->name, i + scenario->values, argc, argv);
      options.scenarios[scenario->name] = std::vector<std::string>(argv + i + 1, argv + last + 1);
      i = last;
    } else if (arg[0] != '-' && options.projectFolder.empty()) {
      // Later words without a dash are dropped once a folder is set. An empty word also gets here
      // but leaves the folder empty, so the next word can still fill it.
      options.projectFolder = arg;
    }
  }
}
