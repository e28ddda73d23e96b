/*
 * Loads the program's settings from a JSON file, saves them back and keeps recent projects and key
 * bindings consistent. Reader and Writer offer the same Value, Array and Object calls, so one
 * template, VisitPlainKeys, lists the symmetric keys and their limits for both directions. Keys
 * that need parsing or depend on each other go through ReadSpecialKeys and WriteSpecialKeys, which
 * run after it and build on its results. A plain value that does not convert throws KindError up
 * to AppSettings::Read, which then logs, keeps a copy of the file and returns defaults.
 */
#include "app/foundation/settings.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "base/json.h"

#include "app/foundation/action_registry.h"
#include "app/foundation/log.h"
#include "app/foundation/number_conversions.h"
#include "app/foundation/paths.h"
#include "base/atomic_file.h"

namespace lumetra {

using nlohmann::json;

namespace {

// Bounds both the list taken from the file and the one AddRecentProject grows.
constexpr size_t kMaxRecentProjects = 50;
// A name's position is the numeric value of its MarkShape: reading casts the index to the
// enumeration and writing indexes with the value. Reordering one without the other would turn a
// stored shape into a different one.
constexpr const char* kMarkShapeNames[] = {"point", "pointCross", "pointX", "cross", "x"};

// A key's value was of a kind its member cannot take.
struct KindError {
  // KindError does not derive from std::exception, so a handler for that type lets it pass; places
  // that handle it have to name it.
  std::string message;
};

// Clamp rules, applied to what was read in the member's own type.
template <class T>
std::function<T(T)> Clamp(T lo, T hi) {
  // Reader::Value deduces T from the member and from this function together, so the limits must be
  // written in the member's own type: 0.25f for a float, 0.1 for a double. A bare lambda would not
  // deduce at all.
  return [lo, hi](T v) { return std::clamp(v, lo, hi); };
}
template <class T>
std::function<T(T)> OutsideBecomes(T lo, T hi, T fallback) {
  // Both bounds are allowed values. With 5, 80 and 15, a stored 4 reads as 15 and not as the
  // nearer bound 5, while 80 stays 80.
  return [=](T v) { return v < lo || v > hi ? fallback : v; };
}

// The longest side of a window the window system makes.
constexpr int32_t kLargestWindowSide = 32767;

// Converts one JSON value to a member type, or throws KindError. Numbers and
// booleans convert into each other; text and containers convert only to text
// and to nothing.
void Convert(const json& j, bool& out) {
  // A boolean member takes no number: a stored 1 ends the read here, although a number member
  // accepts true as 1.
  if (!j.is_boolean()) throw KindError{std::string("type must be boolean, but is ") + j.type_name()};
  out = j.get<bool>();
}
double NumberOf(const json& j) {
  if (j.is_boolean()) return j.get<bool>() ? 1 : 0;
  if (!j.is_number()) throw KindError{std::string("type must be number, but is ") + j.type_name()};
  return j.get<double>();
}
void Convert(const json& j, int32_t& out) {
  if (j.is_number_integer()) {
    // An unsigned value above INT64_MAX would turn negative in the cast, so it is cut to that
    // bound first. The clamp below then brings the result into 32 bits: 3000000000 becomes
    // 2147483647.
    const int64_t v = j.is_number_unsigned() ? static_cast<int64_t>(std::min<uint64_t>(j.get<uint64_t>(), INT64_MAX))
                                             : j.get<int64_t>();
    out = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
  } else {
    // Numbers with a fraction and booleans arrive here; text and containers throw in NumberOf.
    out = SaturatingInt32(NumberOf(j));
  }
}
void Convert(const json& j, double& out) { out = NumberOf(j); }
void Convert(const json& j, float& out) { out = SaturatingFloat(NumberOf(j)); }
void Convert(const json& j, std::string& out) {
  if (!j.is_string()) throw KindError{std::string("type must be string, but is ") + j.type_name()};
  out = j.get<std::string>();
}

// Takes the keys of one JSON object into members. A value of a kind its member
// cannot take ends the whole read (a KindError naming the key).
class Reader {
 public:
  // Keeps a reference to the object, so the parsed document must outlive the Reader.
  Reader(const json& object, std::string prefix) : object_(object), prefix_(std::move(prefix)) {}

  const json* Find(const char* key) const {
    const auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
  }

  // Runs take(value) for a present key; a conversion failure is rethrown with
  // the key's path in front of its message.
  template <class F>
  void Guard(const char* key, F take) {
    const json* value = Find(key);
    // An absent key leaves the member as it was, which during AppSettings::Read is its default.
    // Files that lack newer keys therefore load without an error.
    if (!value) return;
    try {
      take(*value);
    } catch (const KindError& e) {
      // An exception thrown inside a handler is not caught by the handlers beside it, so the new
      // KindError leaves Guard with the key's path added.
      Fail(key, e.message);
    } catch (const json::exception& e) {
      Fail(key, e.what());
    }
  }

  [[noreturn]] void Fail(const std::string& key, const std::string& message) const {
    throw KindError{prefix_ + key + ": " + message};
  }

  template <class T>
  void Value(const char* key, T& member, const std::function<T(T)>& fix = nullptr) {
    Guard(key, [&](const json& v) {
      // Conversion goes into a local first, so the member is not touched when Convert throws, and
      // it never holds a value that its rule has not yet seen.
      T read{};
      Convert(v, read);
      member = fix ? fix(read) : read;
    });
  }

  // Fixed-size arrays: with exact, only an array of exactly N entries is used;
  // otherwise its first entries (up to N) replace the members' first ones. An
  // entry that does not convert leaves the whole array as it was.
  template <class T, size_t N>
  void Array(const char* key, std::array<T, N>& member, bool exact, const std::function<T(T)>& fix = nullptr) {
    Guard(key, [&](const json& v) {
      // A value that is no array, or one of the wrong length with exact, is passed over silently;
      // unlike a bad entry, it does not end the read.
      if (!v.is_array() || (exact && v.size() != N)) return;
      // Starts from the present entries, so a shorter list keeps the rest: two numbers read into
      // six entries replace the first two and leave four.
      std::array<T, N> read = member;
      for (size_t i = 0; i < N && i < v.size(); ++i) Convert(v[i], read[i]);
      // The rule runs over the complete array, the entries kept from before included.
      if (fix)
        for (T& x : read) x = fix(x);
      member = read;
    });
  }

  // Lists of texts: used only when an array; entries that are not text are skipped.
  void TextList(const char* key, std::vector<std::string>& member, size_t maxEntries) {
    const json* v = Find(key);
    if (!v || !v->is_array()) return;
    // An empty list in the file empties the member; an absent key or another kind of value, which
    // returned above, keeps it.
    member.clear();
    for (const json& e : *v)
      if (e.is_string() && member.size() < maxEntries) member.push_back(e.get<std::string>());
  }

  // Maps of texts: used only when an object; entries whose value is not a
  // non-empty text are skipped.
  void TextMap(const char* key, std::map<std::string, std::string>& member) {
    const json* v = Find(key);
    if (!v || !v->is_object()) return;
    member.clear();
    for (const auto& [name, e] : v->items())
      if (e.is_string() && !e.get_ref<const std::string&>().empty()) member[name] = e.get<std::string>();
  }

  // A text key holding a name: used only when text.
  template <class F>
  void Name(const char* key, F take) {
    const json* v = Find(key);
    if (v && v->is_string()) take(v->get<std::string>());
  }

  // A nested object, used only when present as an object.
  template <class F>
  void Object(const char* key, F visit) {
    const json* v = Find(key);
    if (!v || !v->is_object()) return;
    // The prefix grows with each level, so a bad radius of the stereo mark is reported under
    // "cursorStyle.stereo.radiusPx".
    Reader nested(*v, prefix_ + key + ".");
    visit(nested);
  }

  // An object kept as its compact JSON text.
  void ObjectText(const char* key, std::string& member) {
    const json* v = Find(key);
    // Keeps the object whole without interpreting it, so entries this code knows nothing of
    // survive a read followed by a save. WriteSpecialKeys parses the text again.
    if (v && v->is_object()) member = v->dump(-1, ' ', false, json::error_handler_t::replace);
  }

 private:
  const json& object_;
  std::string prefix_;
};

// Writes members into one JSON object; the counterpart of Reader for the keys
// both handle through VisitPlainKeys.
class Writer {
 public:
  explicit Writer(json& object) : object_(object) {}

  // The rule is accepted so that both visitors share one call, but it is not applied: limits act
  // on reading, and a member out of range is written as it stands.
  template <class T, class Fix = std::nullptr_t>
  void Value(const char* key, const T& member, const Fix& = nullptr) {
    object_[key] = member;
  }
  template <class T, size_t N, class Fix = std::nullptr_t>
  void Array(const char* key, const std::array<T, N>& member, bool, const Fix& = nullptr) {
    json a = json::array();
    for (const T& x : member) a.push_back(x);
    object_[key] = std::move(a);
  }
  template <class F>
  void Object(const char* key, F visit) {
    json nested = json::object();
    Writer w(nested);
    visit(w);
    // Replaces whatever the key held before. Anything added to the same nested object from
    // elsewhere has to come after this call.
    object_[key] = std::move(nested);
  }
  json& object() { return object_; }

 private:
  json& object_;
};

// The keys that read and write symmetrically, with their rules. S is
// AppSettings for reading and const AppSettings for writing.
template <class V, class S>
void VisitPlainKeys(V& v, S& s) {
  // General.
  v.Value("uiLanguage", s.uiLanguage);
  v.Value("lastProjectFolder", s.lastProjectFolder);
  v.Value("sensorLibraryDir", s.sensorLibraryDir);
  v.Value("assistantConsent", s.assistantConsent);
  v.Value("assistantServiceAddress", s.assistantServiceAddress);
  v.Value("projectAnalysisShown", s.projectAnalysisShown);
  // The restored size of the main window: a size the window system cannot
  // make (none, negative, or beyond the 16 bits of an X window's side) would
  // keep the program from starting, so it reads as the default.
  v.Value("windowWidth", s.windowWidth, OutsideBecomes(1, kLargestWindowSide, AppSettings{}.windowWidth));
  v.Value("windowHeight", s.windowHeight, OutsideBecomes(1, kLargestWindowSide, AppSettings{}.windowHeight));
  v.Value("windowMaximized", s.windowMaximized);
  v.Value("welcomeWidth", s.welcomeWidth);
  v.Value("welcomeHeight", s.welcomeHeight);
  v.Value("crashReportsAutoSend", s.crashReportsAutoSend);
  v.Value("bundleViewOpen", s.bundleViewOpen);
  v.Value("projectTreeOpen", s.projectTreeOpen);
  v.Value("tutorialSpeed", s.tutorialSpeed, Clamp(0.25f, 4.0f));

  // Stereo display group (the three named enumerations are handled apart).
  v.Value("externalStereoDisplay", s.externalStereoDisplay);
  v.Value("externalStereoSbsOnMonitor", s.externalStereoSbsOnMonitor);
  v.Value("pluraViewLeftEyeMonitorStableId", s.pluraViewLeftEyeMonitorStableId);
  v.Value("pluraViewRightEyeMonitorStableId", s.pluraViewRightEyeMonitorStableId);
  v.Value("pluraViewQuadBufferPassive", s.pluraViewQuadBufferPassive);
  v.Value("pluraViewSoftwareMirror", s.pluraViewSoftwareMirror);
  v.Value("pluraViewAllowTwoMonitors", s.pluraViewAllowTwoMonitors);
  v.Value("externalStereoWindowed", s.externalStereoWindowed);
  // With exact set, a list of any other length is ignored as a whole; part of a rectangle would
  // mix stored and default numbers.
  v.Array("externalStereoWindowRect", s.externalStereoWindowRect, true);
  v.Value("shutterIrDelayUs", s.shutterIrDelayUs, Clamp(0.0f, 10000.0f));
  v.Value("stereoActiveShutterPath", s.stereoActiveShutterPath);
  v.Value("displayRecoveryPending", s.displayRecoveryPending);
  v.Value("stereoSwapEyes", s.stereoSwapEyes);

  // Stereo view.
  v.Value("stereoFixedMark", s.stereoFixedMark);
  v.Value("stereoFinePointing", s.stereoFinePointing);
  v.Value("stereoNavHints", s.stereoNavHints);
  v.Value("stereoNavCardSeen", s.stereoNavCardSeen);
  v.Value("stereoMouseGain", s.stereoMouseGain, Clamp(0.1, 2.0));
  v.Value("stereoPlanSync", s.stereoPlanSync);
  v.Value("stereoPlanFootprints", s.stereoPlanFootprints);
  v.Value("stereoPlanSameArea", s.stereoPlanSameArea);
  v.Value("stereoAutoZMode", s.stereoAutoZMode, Clamp(0, 2));
  v.Value("stereoAutoZAtClick", s.stereoAutoZAtClick);
  v.Value("stereoAutoZMultiRescue", s.stereoAutoZMultiRescue);
  v.Value("stereoAutoZLsmRescue", s.stereoAutoZLsmRescue);
  v.Value("stereoFollowSurface", s.stereoFollowSurface);
  // The nested visitor has the same type V as the outer one, so these lambdas serve reading and
  // writing alike. The mark's shape is missing here because it is stored as a name;
  // ReadSpecialKeys and WriteSpecialKeys handle it.
  v.Object("cursorStyle", [&](V& cursor) {
    cursor.Object("stereo", [&](V& m) {
      auto& mark = s.stereoMarkStyle;
      m.Value("ring", mark.ring);
      m.Value("radiusPx", mark.radiusPx, Clamp(0.0f, 10.0f));
      m.Value("crossArmHalfPx", mark.crossArmHalfPx, Clamp(4.0f, 48.0f));
      m.Value("thicknessPx", mark.thicknessPx, Clamp(1.0f, 8.0f));
      m.Array("color", mark.color, true, Clamp(0.0f, 1.0f));
      m.Value("coordsEnabled", mark.coordsEnabled);
      m.Value("coordsHeightPx", mark.coordsHeightPx, OutsideBecomes(5.0f, 80.0f, 15.0f));
      m.Array("coordsColor", mark.coordsColor, true, Clamp(0.0f, 1.0f));
    });
  });

  // Input devices.
  v.Value("spaceMouseEnabled", s.spaceMouse.enabled);
  v.Object("spaceMouse", [&](V& m) {
    auto& sm = s.spaceMouse;
    // Without exact, a list with fewer axes is still used and the remaining axes keep their
    // values.
    m.Array("axisFunction", sm.axisFunction, false, Clamp(0, 6));
    m.Array("axisInvert", sm.axisInvert, false);
    m.Array("axisSpeed", sm.axisSpeed, false, Clamp(0.1, 10.0));
    m.Value("deadZone", sm.deadZone, Clamp(0.0, 0.5));
    m.Value("response", sm.response, Clamp(1.0, 3.0));
    m.Value("dominantAxis", sm.dominantAxis);
    m.Value("rotationEnabled", sm.rotationEnabled);
    m.Array("keys", sm.keys, false);
  });
  v.Value("keyPreset", s.keyPreset, Clamp(0, 1));
  v.Object("photoMouse", [&](V& m) {
    auto& pm = s.photoMouse;
    m.Value("enabled", pm.enabled);
    m.Value("model", pm.model, Clamp(0, 3));
    m.Value("device", pm.device);
    m.Value("deviceName", pm.deviceName);
    m.Value("zSource", pm.zSource, Clamp(0, 3));
    m.Value("zSpeed", pm.zSpeed, Clamp(0.05, 20.0));
    m.Value("zInvert", pm.zInvert);
    m.Value("xySpeed", pm.xySpeed, Clamp(0.1, 5.0));
    m.Value("shiftLeft", pm.shiftLeft, Clamp(-1, 36));
    m.Value("shiftRight", pm.shiftRight, Clamp(-1, 36));
  });

  // Drafting aids and point symbol.
  v.Value("snapMode", s.snapMode);
  v.Value("snapEnabled", s.snapEnabled);
  v.Value("polarEnabled", s.polarEnabled);
  v.Value("snapOnlyXY", s.snapOnlyXY);
  v.Value("snapEdgeVertex", s.snapEdgeVertex, OutsideBecomes(0, 2, 0));
  v.Value("cadPointStyleOn", s.cadPointStyleOn);
  v.Value("cadPointMode", s.cadPointMode);
  v.Value("cadPointSize", s.cadPointSize, Clamp(0.01, 50.0));
  v.Value("cadPointSizeMetres", s.cadPointSizeMetres);

  // Dense cloud and plan layers.
  v.Value("denseLevel", s.denseLevel, Clamp(0, 3));
  v.Value("denseShowStereo", s.denseShowStereo);
  v.Value("denseShowPlan", s.denseShowPlan);
  v.Value("densePointSize", s.densePointSize, Clamp(1.0f, 8.0f));
  v.Value("planShowOrtho", s.planShowOrtho);
  v.Value("planShowCad", s.planShowCad);
  v.Value("planShowDsm", s.planShowDsm);
  v.Value("planShowDtm", s.planShowDtm);
  v.Value("planBands", s.planBands);
  v.Value("planBandStepM", s.planBandStepM, Clamp(0.0, 1000.0));
  v.Value("planShowReference", s.planShowReference);
  v.Value("planShowDifference", s.planShowDifference);
  v.Value("denseColorMode", s.denseColorMode, Clamp(0, 3));
  v.Value("denseConfFilter", s.denseConfFilter);
  v.Value("denseConfMin", s.denseConfMin, Clamp(0, 255));
  // The lower bound is the member read just above, so denseConfMin must stay ahead of this key.
  // With a stored minimum of 100 and maximum of 40, the maximum becomes 100 and the range cannot
  // turn inside out.
  v.Value("denseConfMax", s.denseConfMax,
          std::function<int32_t(int32_t)>([&s](int32_t x) { return std::clamp<int32_t>(x, s.denseConfMin, 255); }));
  v.Value("denseSplat", s.denseSplat);
  v.Value("denseShowMesh", s.denseShowMesh);
  v.Value("denseShowRoofMask", s.denseShowRoofMask);
  v.Value("denseHideSynthetic", s.denseHideSynthetic);
  v.Value("denseAskOnOpen", s.denseAskOnOpen);
  v.Value("denseProposeMaxMinutes", s.denseProposeMaxMinutes, Clamp(1.0, 600.0));
  // Zero is the floor for both timings, so a negative figure in the file reads as 0.
  const std::function<double(double)> positiveOrZero = [](double x) { return x > 0 ? x : 0.0; };
  v.Value("denseSecondsPerMpx", s.denseSecondsPerMpx, positiveOrZero);
  v.Value("denseSecondsPerMpxGpu", s.denseSecondsPerMpxGpu, positiveOrZero);
  v.Value("denseDevice", s.denseDevice, Clamp(0, 1));
  v.Value("denseCoarseFill", s.denseCoarseFill);
  v.Value("denseStereoNetwork", s.denseStereoNetwork);
  v.Value("denseRoofFill", s.denseRoofFill);
  v.Value("denseWaterAi", s.denseWaterAi);
  v.Value("denseSamEdges", s.denseSamEdges);
  v.Value("denseRegularize", s.denseRegularize, Clamp(-1, 1));
  v.Value("densePairOverlap", s.densePairOverlap, Clamp(0.2, 1.0));
  v.Value("denseObjectMode", s.denseObjectMode, Clamp(0, 2));
  v.Value("denseSolid", s.denseSolid);
  v.Value("denseChainOrtho", s.denseChainOrtho);

  // Aerial triangulation.
  v.Value("atSigmaH", s.atSigmaH, Clamp(0.001, 100.0));
  v.Value("atSigmaV", s.atSigmaV, Clamp(0.001, 100.0));
  v.Value("atEstimateWeights", s.atEstimateWeights);
  v.Value("atCrsMode", s.atCrsMode, Clamp(0, 1));
  v.Value("atEpsg", s.atEpsg, Clamp(1, 999999));
  // Both 3200 and anything below 1 are stored as 0; the rest is held between 800 and 20000. So 500
  // becomes 800, 3200 becomes 0 and 30000 becomes 20000.
  v.Value("atMaxSize", s.atMaxSize, std::function<int32_t(int32_t)>([](int32_t x) {
            return x == 3200 || x < 1 ? 0 : std::clamp(x, 800, 20000);
          }));
  v.Value("atMaxFeatures", s.atMaxFeatures, Clamp(500, 100000));
  v.Value("atNeighbours", s.atNeighbours, Clamp(4, 100));
  v.Value("atSelfCalibration", s.atSelfCalibration);
}

// Fills the map of bindings that differ from the preset. An action missing from it has its default
// key, while an entry without a key means the user took the key away; the two must not be
// confused.
void ReadKeyBindings(Reader& r, AppSettings& s) {
  const json* bindings = r.Find("keyBindings");
  if (!bindings || !bindings->is_object()) return;
  s.keyBindings.clear();
  for (const auto& [id, entry] : bindings->items()) {
    // Entries for actions that are not registered are dropped here, so they are also gone from the
    // file after the next save.
    if (!entry.is_object() || !FindAction(id)) continue;
    KeyBinding binding;
    std::string keyName;
    try {
      // A missing "key" leaves the name empty, and missing modifiers stay at the binding's initial
      // values.
      if (const auto k = entry.find("key"); k != entry.end()) Convert(*k, keyName);
      for (auto [name, flag] : {std::pair{"ctrl", &binding.ctrl}, {"shift", &binding.shift}, {"alt", &binding.alt}})
        if (const auto f = entry.find(name); f != entry.end()) Convert(*f, *flag);
    } catch (const KindError& err) {
      r.Fail("keyBindings." + id, err.message);
    }
    binding.key = ParseKeyName(keyName);
    // A reserved key is not stored at all, so the action falls back to its default instead of
    // ending up without a key.
    if (binding.key == kKeyNone) s.keyBindings[id] = KeyBinding{};  // explicitly without a key
    else if (!IsReservedKey(binding)) s.keyBindings[id] = binding;
  }
}

// The stereo display group's names and the derivation of the profile and the
// external-window flags from the layout.
void ReadDisplayGroup(Reader& r, AppSettings& s) {
  r.Name("stereoHardwareProfile",
         [&](const std::string& t) { s.stereoHardwareProfile = NormaliseProfile(ParseHardwareProfile(t)); });
  const json* layout = r.Find("displayLayout");
  // A layout given as text wins over the profile. The profile decides the layout when it is the
  // one key present, and with neither key the default layout remains.
  if (layout && layout->is_string()) s.displayLayout = ParseDisplayLayout(layout->get<std::string>());
  else if (r.Find("stereoHardwareProfile")) s.displayLayout = DisplayLayoutFromProfile(s.stereoHardwareProfile);
  s.displayLayout = NormaliseLayout(s.displayLayout);
  s.stereoHardwareProfile = NormaliseProfile(s.stereoHardwareProfile);
  // Receives the profile and both external-window flags by address, so what the file said about
  // them yields to the layout. This has to follow VisitPlainKeys, which reads the two flags as
  // plain keys and would otherwise overwrite the derived ones.
  DeriveStereoSettings(s.displayLayout, &s.stereoHardwareProfile, &s.externalStereoDisplay,
                       &s.externalStereoSbsOnMonitor);
  r.Name("pluraViewMonoPlacement", [&](const std::string& t) { s.pluraViewMonoPlacement = ParseMonoPlacement(t); });
}

void ReadSpecialKeys(Reader& r, AppSettings& s) {
  r.TextList("recentProjects", s.recentProjects, kMaxRecentProjects);
  ReadDisplayGroup(r, s);
  r.TextMap("monitorNicknames", s.monitorNicknames);
  r.TextList("stereoDeskChecks", s.stereoDeskChecks, SIZE_MAX);
  r.Object("cursorStyle", [&](Reader& cursor) {
    cursor.Object("stereo", [&](Reader& mark) {
      mark.Name("shape", [&](const std::string& t) {
        // Point is set first, so an unknown name gives Point, and the search can begin at index 1.
        s.stereoMarkStyle.shape = MarkShape::Point;
        for (int i = 1; i < 5; ++i)
          if (t == kMarkShapeNames[i]) s.stereoMarkStyle.shape = static_cast<MarkShape>(i);
      });
    });
  });
  ReadKeyBindings(r, s);
  r.Object("photoMouse", [&](Reader& m) { m.TextMap("buttons", s.photoMouse.buttons); });
  r.ObjectText("hostCadTools", s.hostCadTools);
  r.ObjectText("cadUi", s.cadUi);
}

// Runs after VisitPlainKeys has written: it adds the shape and the buttons to the "cursorStyle"
// and "photoMouse" objects made there. In the reverse order Writer::Object would replace those
// objects and lose both additions.
void WriteSpecialKeys(Writer& w, const AppSettings& s) {
  json& root = w.object();
  root["recentProjects"] = s.recentProjects;
  root["displayLayout"] = DisplayLayoutSettingName(s.displayLayout);
  root["stereoHardwareProfile"] = HardwareProfileSettingName(s.stereoHardwareProfile);
  root["pluraViewMonoPlacement"] = MonoPlacementSettingName(s.pluraViewMonoPlacement == 1);
  root["monitorNicknames"] = json::object();
  for (const auto& [id, name] : s.monitorNicknames) root["monitorNicknames"][id] = name;
  root["stereoDeskChecks"] = s.stereoDeskChecks;
  // Holds a shape outside the enumeration to the last valid index, so the name table is not read
  // past its end.
  const int shape = std::clamp(static_cast<int>(s.stereoMarkStyle.shape), 0, 4);
  root["cursorStyle"]["stereo"]["shape"] = kMarkShapeNames[shape];
  root["keyBindings"] = json::object();
  for (const auto& [id, b] : s.keyBindings)
    root["keyBindings"][id] = {{"key", KeyName(b.key)}, {"ctrl", b.ctrl}, {"shift", b.shift}, {"alt", b.alt}};
  root["photoMouse"]["buttons"] = json::object();
  for (const auto& [button, id] : s.photoMouse.buttons) root["photoMouse"]["buttons"][button] = id;
  for (const auto& [key, text] : {std::pair{"hostCadTools", &s.hostCadTools}, {"cadUi", &s.cadUi}}) {
    if (text->empty()) continue;
    // Parses without exceptions: text that is not valid JSON comes back as discarded, and its key
    // is left out while the rest of the settings are still saved.
    json value = json::parse(*text, nullptr, false);
    if (!value.is_discarded()) root[key] = std::move(value);
  }
}

// Keeps a copy of an unreadable settings file, so that the next save, which
// replaces it with defaults, does not lose what the user may still repair.
void KeepBadFile(const std::filesystem::path& path) {
  std::filesystem::path bad = path;
  bad += ".bad";
  std::error_code ec;
  // One copy is kept, the latest: an earlier .bad file is overwritten. The error code form does
  // not throw on a failed copy, so the program still starts with its defaults.
  std::filesystem::copy_file(path, bad, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) LogError("settings", "cannot keep %s: %s", bad.c_str(), ec.message().c_str());
}

}  // namespace

// Entries not set here stay empty.
std::array<std::string, 32> DefaultSpaceMouseButtons() {
  std::array<std::string, 32> keys;
  keys[0] = "spacemouse.dialog";
  keys[1] = "stereo.resetView";
  keys[2] = "view.plan";
  keys[12] = "stereo.autoZ";
  keys[13] = "stereo.changePair";
  keys[22] = "cad.escape";
  keys[26] = "spacemouse.rotationLock";
  return keys;
}

// The deepest nesting a settings file of this program holds, with room for the
// engine's stored interface objects.
constexpr std::size_t kDeepestSettings = 64;

// Works in stages that share the text in failure: load and parse, check for an object, then take
// the keys. A stage runs if the earlier ones left it empty, and whatever fills it leads to the
// common end that logs, copies the file and returns defaults.
AppSettings AppSettings::Read(const std::filesystem::path& path) {
  AppSettings s;
  std::error_code ec;
  // A first start has no file yet: defaults are returned without a log entry or a .bad copy. The
  // same happens when the existence check itself fails.
  if (!std::filesystem::exists(path, ec) || ec) return s;

  const std::string filePath = path.string();
  json root;
  std::string failure;
  try {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::system_error(errno, std::generic_category(), "cannot open the file");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Writing the engine's stored objects back recurses once per level: a
    // file nested deeper than settings ever are is refused before it is parsed.
    if (const std::size_t depth = base::JsonNestingDepth(text); depth > kDeepestSettings)
      throw std::runtime_error("values nested " + std::to_string(depth) + " deep, more than the " +
                               std::to_string(kDeepestSettings) + " a settings file holds");
    root = json::parse(text);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  if (failure.empty() && !root.is_object())
    failure = std::string("the file holds a JSON ") + root.type_name() + ", not an object";
  if (failure.empty()) {
    try {
      Reader reader(root, "");
      // Must come before ReadSpecialKeys, which corrects some of the members filled here.
      VisitPlainKeys(reader, s);
      ReadSpecialKeys(reader, s);
      return s;
    } catch (const KindError& e) {
      failure = e.message;
    } catch (const std::exception& e) {
      failure = e.what();
    }
  }
  LogError("settings", "cannot read %s: %s - using defaults", filePath.c_str(), failure.c_str());
  KeepBadFile(path);
  // Returns a fresh object and not s, which may already hold the keys read before the failing one.
  // One bad value thus resets the whole set instead of leaving a mixture.
  return AppSettings{};
}

// Builds the complete document from the members, so keys of an existing file that no member stands
// for are not carried over. Returns false after logging when the file could not be written; reason
// may be null.
bool AppSettings::Write(const AppSettings& settings, const std::filesystem::path& path, const char* reason) {
  json root = json::object();
  Writer writer(root);
  VisitPlainKeys(writer, settings);
  WriteSpecialKeys(writer, settings);
  // The object type keeps its members sorted: every object is written with its
  // keys in ascending byte order.
  const std::string text = root.dump(2, ' ', false, json::error_handler_t::replace);

  lumetra::base::AtomicWriteError failure;
  if (!lumetra::base::WriteFileAtomic(path, text, &failure)) {
    const std::string tmp = failure.tempPath.string();
    // The log names the target when the final replacement failed and the temporary file when an
    // earlier step did.
    switch (failure.step) {
      case lumetra::base::AtomicWriteStep::kReplace:
        LogError("settings", "cannot replace %s: %s", path.c_str(), failure.systemMessage.c_str());
        break;
      case lumetra::base::AtomicWriteStep::kWriteTemp:
        LogError("settings", "write failed %s", tmp.c_str());
        break;
      default:
        LogError("settings", "cannot write %s", tmp.c_str());
        break;
    }
    return false;
  }
  LogInfo("[settings] salvate da %s: %s", (ExecutableFolder() / "Lumetra").c_str(), reason ? reason : "");
  return true;
}

void AppSettings::AddRecentProject(const std::string& utf8Path) {
  // Removing the path first moves a known project to the front instead of listing it twice. With
  // 50 entries, a new path makes 51 and the resize drops the oldest.
  RemoveRecentProject(utf8Path);
  recentProjects.insert(recentProjects.begin(), utf8Path);
  if (recentProjects.size() > kMaxRecentProjects) recentProjects.resize(kMaxRecentProjects);
}

void AppSettings::RemoveRecentProject(const std::string& utf8Path) {
  // Compares the text byte for byte, so two spellings of one path count as different projects.
  std::erase(recentProjects, utf8Path);
}

void AppSettings::SetKeyPreset(int32_t preset) {
  keyPreset = preset;
  // The stored entries are differences from the old preset's defaults, so they are discarded with
  // it. The preset is taken as given; its limits are applied on reading.
  keyBindings.clear();
}

KeyBinding AppSettings::EffectiveBinding(std::string_view actionId) const {
  // A stored entry wins even when it holds no key, which is how an action stays without one
  // although its preset has a default. An unknown action gives an empty binding.
  if (const auto it = keyBindings.find(std::string(actionId)); it != keyBindings.end()) return it->second;
  if (const ActionDef* action = FindAction(actionId)) return DefaultBinding(*action, keyPreset);
  return {};
}

// Gives an action a binding and takes it from the action that held it. Returns the id of that
// action so the caller can tell the user, or an empty text when the binding was free.
std::string AppSettings::AssignBinding(const std::string& actionId, const KeyBinding& binding) {
  std::string loser;
  // Clearing a key takes nothing from others; without this test, the first other action without a
  // key would count as a conflict.
  if (binding.key != kKeyNone) {
    int count = 0;
    const ActionDef* actions = Actions(&count);
    for (int i = 0; i < count; ++i) {
      if (actionId == actions[i].id || !(EffectiveBinding(actions[i].id) == binding)) continue;
      // An explicit empty entry is needed: erasing the loser's entry would bring back its default,
      // which may be the very key being assigned.
      keyBindings[actions[i].id] = KeyBinding{};
      loser = actions[i].id;
      break;
    }
  }
  keyBindings[actionId] = binding;
  // Keeps the map down to real differences. If an action's default is F5, assigning F5 again
  // removes its entry, so the action follows the preset once more. The loser's empty entry stays
  // as long as its default has a key.
  std::erase_if(keyBindings, [this](const auto& entry) {
    const ActionDef* action = FindAction(entry.first);
    return !action || entry.second == DefaultBinding(*action, keyPreset);
  });
  return loser;
}

}  // namespace lumetra
