#pragma once
// The drawing levels scenario of "--smoke-levels": a new project whose base
// drawing is loaded as a locked reference, an edit kept in the active drawing,
// the base made editable and corrected in its own file, a new level above it,
// a reopen, a GIS file as a reference and imported with its attributes as
// feature codes, and a second reference refused while the first one loads.
// Its check lines are in Italian, as the operators who asked for it read them.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "app/selftest/smoke_scenario.h"
#include "drafcore.h"

struct DrafcoreApi;

namespace lumetra::selftest {

// The GIS file the scenario writes as "dati/carta.geojson": one polygon with
// "uso" = "residenziale" and one line, byte for byte.
extern const char kLevelsGisFixture[];

// Layer name -> entities that are not deleted, ordered by name.
using LayerCounts = std::map<std::string, int64_t>;

// A two-vertex polyline at height 10 on the layer (made when missing), from
// (500000, 4600000 + offset) to (500000 + length, 4600000 + offset); the
// current layer is put back.
bool AddTestPolyline(const DrafcoreApi& api, CadDwg drawing, const std::string& layer, double offset, double length);
// The layer counts of a drawing file; {"<non si apre>": -1} when the engine
// cannot open it.
LayerCounts CountEntitiesByLayer(const DrafcoreApi& api, const std::filesystem::path& file);
int64_t EntitiesOnLayer(const LayerCounts& counts, const std::string& name);
// A name of a reference level's layer: "d<digits>|<name>".
bool HasLevelPrefixedLayer(const LayerCounts& counts);
// "A=1, B=2".
std::string FormatLayerCounts(const LayerCounts& counts);

class SmokeLevelsScenario : public SmokeScenario {
 public:
  explicit SmokeLevelsScenario(std::filesystem::path folder);
  bool Step(AppShell& shell) override;
  bool Check(bool ok, const std::string& text);
  // Runs the operation, then checks it with its own error text after the text.
  bool CheckDone(const std::string& text, const std::function<bool(std::string*)>& operation);
  bool Finish();

 private:
  bool Phase0(AppShell& shell);
  bool Phase1(AppShell& shell, const std::filesystem::path& folder, const DrafcoreApi* api);
  void Phase2(AppShell& shell, const std::filesystem::path& folder, const DrafcoreApi& api);
  void Phase3(AppShell& shell, const std::filesystem::path& folder, const DrafcoreApi& api);
  void Phase4(AppShell& shell, const std::filesystem::path& folder);
  void Phase5(AppShell& shell, const std::filesystem::path& folder);
  void Phase6(AppShell& shell, const std::filesystem::path& folder, const DrafcoreApi& api);
  void Phase7(AppShell& shell);
  void Phase10(AppShell& shell, const std::filesystem::path& folder);
  bool Phase11(AppShell& shell);

  std::filesystem::path folder_;
  int32_t calls_ = 0;
  int32_t phase_ = 0;
  int64_t levelsBefore_ = 0;
  int32_t waits_ = 0;
  int32_t failed_ = 0;
};

}  // namespace lumetra::selftest
