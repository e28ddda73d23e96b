#include "app/cadhost/drafcore_api.h"

#include "app/cadhost/dialogs/engine_dialogs.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"
#include "drafcore_record_names.h"

#include <dlfcn.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The modules that received the one-time setup; kept for the process.
struct SetupRegistry {
  std::mutex mutex;
  std::vector<void*> modules;
};

SetupRegistry& Registry() {
  static SetupRegistry* registry = new SetupRegistry;  // never destroyed: bindings may run at exit
  return *registry;
}

template <class Fn>
bool Resolve(void* module, Fn& entry, const char* name) {
  entry = reinterpret_cast<Fn>(dlsym(module, name));
  return entry != nullptr;
}

void ResolveRequired(DrafcoreApi& api, bool& ok) {
#define DRAFCORE_REQUIRED(name, kind) \
  if (ok && #kind[0] == 'R') ok = Resolve(api.module, api.name, #name);
  DRAFCORE_API_ENTRIES(DRAFCORE_REQUIRED)
#undef DRAFCORE_REQUIRED
}

void ResolveOptional(DrafcoreApi& api) {
#define DRAFCORE_OPTIONAL(name, kind) \
  if (#kind[0] == 'O' || #kind[0] == 'P') Resolve(api.module, api.name, #name);
  DRAFCORE_API_ENTRIES(DRAFCORE_OPTIONAL)
#undef DRAFCORE_OPTIONAL
}

// Looks the members of one group up in table order; at the first missing one
// the lookup stops and the whole group is cleared.
void ResolveGroup(DrafcoreApi& api, char group) {
  bool complete = true;
#define DRAFCORE_GROUP_LOOKUP(name, kind) \
  if (complete && #kind[0] == group) complete = Resolve(api.module, api.name, #name);
  DRAFCORE_API_ENTRIES(DRAFCORE_GROUP_LOOKUP)
#undef DRAFCORE_GROUP_LOOKUP
  if (complete) return;
#define DRAFCORE_GROUP_CLEAR(name, kind) \
  if (#kind[0] == group) api.name = nullptr;
  DRAFCORE_API_ENTRIES(DRAFCORE_GROUP_CLEAR)
#undef DRAFCORE_GROUP_CLEAR
}

drafcore_fn::CadSetReturnStr g_answerFont = nullptr;

// A font that a style names and the engine does not hold (our own contour and
// point styles name "Courier New") is drawn with the engine's default font
// without asking: the engine's question would stop the work over the plan,
// and romans is all it could offer. Each font is logged once.
void AnswerMissingFont(CadDwg, const char* font, int) {
  static std::mutex mutex;
  static std::set<std::string> told;
  const std::string name = font ? font : "";
  {
    std::lock_guard<std::mutex> lock(mutex);
    if (told.insert(name).second)
      LogInfo("[cad-font] %s is not among the drawing engine's fonts: drawn with romans", name.c_str());
  }
  if (g_answerFont) g_answerFont("romans");
}

void RunOneTimeSetup(const DrafcoreApi& api) {
  SetupRegistry& registry = Registry();
  std::lock_guard<std::mutex> lock(registry.mutex);
  if (std::find(registry.modules.begin(), registry.modules.end(), api.module) != registry.modules.end()) return;
  if (api.CadSetString) {
    // The names of the standard records a new drawing makes; without them the
    // dialogs show "?".
    drafcore::NameStandardRecords(api.CadSetString);
    // The texts of the engine's own message boxes, in the operator's language.
    static const int kMessageTexts[] = {1,     101,   102,   103,   105,   106,   107,   108,   115,   140,
                                        141,   142,   143,   304,   4201,  4202,  4203,  29442, 29443, 50001,
                                        50005, 50011, 50012, 50016, 50017, 50021, 50022, 50137, 50139};
    // And those of its properties window: the caption, the selection summary, yes and no.
    static const int kPropertiesTexts[] = {113, 114, 28481, 28482, 28483, 28485, 28538, 28601};
    auto translated = [&api](int id) {
      const std::string key = "cad.engine." + std::to_string(id);
      api.CadSetString(id, Translate(key.c_str()));
    };
    for (int id : kMessageTexts) translated(id);
    for (int id : kPropertiesTexts) translated(id);
  }
  if (api.CadOnEventFontReplace && api.CadSetReturnStr) {
    g_answerFont = api.CadSetReturnStr;
    api.CadOnEventFontReplace(&AnswerMissingFont);
  }
  if (api.CadSetMsgTitle) api.CadSetMsgTitle("Lumetra");
  lumetra::cadhost::InstallEngineDialogs(api);
  // The engine's properties window is drawn beside the drawing and follows the selection.
  if (api.CadPropWndSetHostDrawn) api.CadPropWndSetHostDrawn(1);
  registry.modules.push_back(api.module);
}

}  // namespace

void DrafcoreApi::Release() {
  if (module) {
    dlclose(module);
    module = nullptr;
  }
#define DRAFCORE_CLEAR(name, kind) name = nullptr;
  DRAFCORE_API_ENTRIES(DRAFCORE_CLEAR)
#undef DRAFCORE_CLEAR
}

void DrafcoreApi::SetAciColour(int index) const {
  if (CadSetColor && index >= 0 && index < 256) CadSetColor(index, AciToRgb(index));
}

uint32_t AciToRgb(int i) {
  auto rgb = [](int r, int g, int b) {
    return static_cast<uint32_t>(r) | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b) << 16;
  };
  static constexpr uint32_t kFirst[10] = {0x000000, 0x0000FF, 0x00FFFF, 0x00FF00, 0xFFFF00,
                                          0xFF0000, 0xFF00FF, 0xFFFFFF, 0x808080, 0xC0C0C0};
  static constexpr int kGreys[6] = {84, 118, 152, 187, 221, 244};
  if (i >= 0 && i <= 9) return kFirst[i];
  if (i >= 250 && i <= 255) return rgb(kGreys[i - 250], kGreys[i - 250], kGreys[i - 250]);
  if (i < 10 || i > 255) return 0xFFFFFF;
  const int s = (i - 10) % 10;
  const int g = (i - 10 - s) / 10;
  const double h = g * 15 / 60.0;
  const int sector = static_cast<int>(std::floor(h)) % 6;
  const double f = h - std::floor(h);
  double c[3];
  switch (sector) {
    case 0: c[0] = 1, c[1] = f, c[2] = 0; break;
    case 1: c[0] = 1 - f, c[1] = 1, c[2] = 0; break;
    case 2: c[0] = 0, c[1] = 1, c[2] = f; break;
    case 3: c[0] = 0, c[1] = 1 - f, c[2] = 1; break;
    case 4: c[0] = f, c[1] = 0, c[2] = 1; break;
    default: c[0] = 1, c[1] = 0, c[2] = 1 - f; break;
  }
  static constexpr double kValue[5] = {1.0, 0.8, 0.6, 0.5, 0.3};
  const double v = 255 * kValue[s / 2];
  int out[3];
  for (int k = 0; k < 3; ++k) {
    const double full = v * c[k];
    const double x = (s % 2 == 0) ? full : (v - full) / 2 + full;
    out[k] = std::clamp(static_cast<int>(x), 0, 255);
  }
  return rgb(out[0], out[1], out[2]);
}

std::string CadEngineVersionProblem(int reported) {
  const int major = DRAFCORE_VERSION / 100000;
  if (reported > 0 && reported / 100000 == major) return {};
  if (reported <= 0) return "the CAD engine reports no version; this program needs version " + std::to_string(major);
  const int minor = reported / 1000 % 100, build = reported % 1000;
  return "the CAD engine is version " + std::to_string(reported / 100000) + "." + std::to_string(minor) + "." +
         std::to_string(build) + "; this program needs version " + std::to_string(major);
}

std::optional<DrafcoreApi> BindCadEngine(const std::optional<fs::path>& path, std::string* error) {
  auto fail = [error](std::string why) -> std::optional<DrafcoreApi> {
    if (error) *error = std::move(why);
    return std::nullopt;
  };
  if (!path) return fail("no CAD engine library is configured");
  std::error_code ec;
  if (!fs::is_regular_file(*path, ec)) return fail("the CAD engine library " + path->string() + " is not a file");
  // A name without a folder would make the loader search its own paths.
  const fs::path absolute = fs::absolute(*path, ec);
  if (ec) return fail("the CAD engine library " + path->string() + " has no absolute path");
  DrafcoreApi api;
  api.module = dlopen(absolute.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!api.module) {
    const char* why = dlerror();
    return fail("the CAD engine library " + absolute.string() + " cannot be loaded: " + (why ? why : "unknown reason"));
  }
  bool ok = true;
  ResolveRequired(api, ok);
  ResolveOptional(api);
  for (char group : {'A', 'B', 'C', 'D', 'E'}) ResolveGroup(api, group);
  if (!ok) {
    api.Release();
    if (!error) return std::nullopt;
    return fail("the CAD engine library " + absolute.string() + " lacks " + MissingRequiredCadExports(absolute));
  }
  // An engine of another major version keeps the names but not their meaning:
  // calls through the table would pass arguments it reads otherwise.
  auto get_version = reinterpret_cast<decltype(&::CadGetVersion)>(dlsym(api.module, "CadGetVersion"));
  const std::string version = CadEngineVersionProblem(get_version ? get_version(nullptr) : 0);
  if (!version.empty()) {
    api.Release();
    return fail(version + " (" + absolute.string() + ")");
  }
  RunOneTimeSetup(api);
  return api;
}

bool PinCadEngine(const DrafcoreApi& api, std::string* why) {
  auto fail = [why](std::string text) {
    if (why) *why = std::move(text);
    return false;
  };
  if (!api.module || !api.CadCreate) return fail("no engine library bound");
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(api.CadCreate), &info) || !info.dli_fname)
    return fail("the engine library's file is not known to the loader");
  // A further reference with the no-delete flag: the loader then never unmaps
  // the library, whatever the other references do.
  dlerror();
  if (dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE) != nullptr) return true;
  const char* text = dlerror();
  return fail(text ? text : "the loader refused it");
}

std::string MissingRequiredCadExports(const fs::path& path) {
  void* module = dlopen(fs::absolute(path).c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return "(not loadable)";
  std::string missing;
#define DRAFCORE_MISSING(name, kind)                              \
  if (#kind[0] == 'R' && !dlsym(module, #name)) {                 \
    if (!missing.empty()) missing += ' ';                         \
    missing += #name;                                             \
  }
  DRAFCORE_API_ENTRIES(DRAFCORE_MISSING)
#undef DRAFCORE_MISSING
  dlclose(module);
  return missing;
}

bool HasEntityReadApi(const DrafcoreApi& r) {
  return r.CadGetFirstLayer && r.CadGetNextLayer && r.CadLayerGetName && r.CadLayerGetFirstEntity &&
         r.CadLayerGetNextEntity && r.CadEntityGetType && r.CadLineGetPoint1 && r.CadLineGetPoint2 &&
         r.CadPlineGetNumVers && r.CadPlineGetVer && r.CadArcGetCenter && r.CadArcGetRadius && r.CadPointGetCoord &&
         r.CadTextGetText;
}

// Without the getter the caller's unit could not come back: it is left alone.
EngineDegreesScope::EngineDegreesScope(const DrafcoreApi& api)
    : api_(api), switched_(api.CadGetAngleUnit && api.CadSetAngleUnit) {
  if (!switched_) return;
  saved_ = api_.CadGetAngleUnit();
  api_.CadSetAngleUnit(0);
}

EngineDegreesScope::~EngineDegreesScope() {
  if (switched_) api_.CadSetAngleUnit(saved_);
}
