// The feature-code phase of the CAD scenario: a building drawn with the code
// "EDIFC" gets its layer, its attribute window and the attributes typed
// there; the alias "CHIUS" switches to "TOMB01" and its layer; the store of
// codes is saved beside the drawing.
#include <string>

#include "app/cadhost/main_mono_wcs_view.h"
#include "app/features/feature_coding.h"
#include "app/features/feature_store.h"
#include "app/foundation/log.h"
#include "app/selftest/smoke_cad_scenario.h"
#include "app/shell/app_shell.h"
#include "base/text.h"
#include "project/storage.h"

namespace lumetra::selftest {

namespace {

constexpr int kEscapeKey = 27;

// Gives an empty string both for a null entry and for a name the entry lacks, so callers can
// compare the result without testing the entry first.
std::string Value(const features::FeatureEntry* entry, const char* name) {
  if (!entry) return {};
  for (const auto& [key, value] : entry->values)
    if (key == name) return value;
  return {};
}

void PressEscape(qv3d::cadviews::MainMonoWcsView& view) {
  view.SendKey(kEscapeKey, true);
  view.SendKey(kEscapeKey, false);
}

}  // namespace

// One step is done per offset, and the offsets between the listed cases do nothing, which leaves
// calls for a submitted line to take effect before its result is read. Once the phase number
// reaches 6, the same entry point hands over to ExchangePhase.
bool SmokeCadScenario::Phase5(AppShell& shell, int offset) {
  if (phase_ >= 6) return ExchangePhase(shell);
  qv3d::cadviews::MainMonoWcsView* view = shell.CadView();
  if (!view || !view->IsOpen()) {
    LogError("smoke-cad", "the project has no open drawing: %s", shell.drawingWindows.DrawingError().c_str());
    return End(false);
  }
  features::FeatureCoding& coding = shell.drawingWindows.coding.Coding();
  switch (offset) {
    case 2:
      coding.askAttributes = true;
      // The code is looked up before it is typed, so a library that was not loaded is reported as
      // such and not as a failed drawing step.
      if (!coding.library.FindCode("EDIFC")) {
        LogInfo("[smoke-cad] FAIL features: example library not loaded next to the exe");
        return End(false);
      }
      shell.drawingWindows.cadCommands.SubmitLine("edifc");
      break;
    case 4: shell.drawingWindows.cadCommands.SubmitLine("400,400"); break;
    case 6: shell.drawingWindows.cadCommands.SubmitLine("460,400"); break;
    case 8: shell.drawingWindows.cadCommands.SubmitLine("460,450"); break;
    case 10: shell.drawingWindows.cadCommands.SubmitLine("400,450"); break;
    case 12: shell.drawingWindows.cadCommands.SubmitLine(""); break;
    case 14: PressEscape(*view); break;
    case 18: {
      features::FeatureStore* store = shell.drawingWindows.DrawingFeatures();
      // The size is tested first, because begin() may be dereferenced only when the store has an
      // entry. Exactly one entry is accepted.
      const bool coded = store && store->size() == 1 && store->entries().begin()->second.code == "EDIFC";
      codedEntity_ = coded ? store->entries().begin()->first : 0;
      const bool window = !coding.pendingAttributeGroups.empty() || coding.attributeGroupOpen;
      bool typed = false;
      // A waiting group is opened only if none is open, since the two values are set on the open
      // group. The second value is tried only if the first was accepted, and the commit runs
      // either way.
      if (store && window) {
        if (!coding.attributeGroupOpen) coding.OpenNextAttributeGroup(*store);
        typed = coding.SetGroupAttribute("EDIFC_NOME", "Municipio") && coding.SetGroupAttribute("EDIFC_USO", "02");
        coding.CommitAttributesNow(*store);
      }
      // The values are read back from the store after the commit, so the check covers what was
      // stored and not just what was typed.
      const features::FeatureEntry* entry = store && coded ? store->Find(codedEntity_) : nullptr;
      const std::string name = Value(entry, "EDIFC_NOME"), use = Value(entry, "EDIFC_USO");
      const std::string layer = view->CurrentLayerName();
      for (const std::string& rule : coding.brokenRules) LogInfo("[smoke-cad] features: rule broken: %s", rule.c_str());
      LogInfo("[smoke-cad] features: active=%s layer=%s coded=%s id=%lu window=%s typed=%s nome=%s uso=%s rules=%zu",
              coding.activeCode.c_str(), layer.c_str(), coded ? "yes" : "no", static_cast<unsigned long>(codedEntity_),
              window ? "yes" : "no", typed ? "yes" : "no", name.empty() ? "-" : name.c_str(),
              use.empty() ? "-" : use.c_str(), coding.brokenRules.size());
      if (!coded || !window || !typed || name != "Municipio" || use != "02" || base::AsciiUpper(layer) != "EDIFC" ||
          !coding.brokenRules.empty()) {
        LogInfo("[smoke-cad] FAIL at feature coding");
        return End(false);
      }
      shell.drawingWindows.cadCommands.SubmitLine("chius");
      break;
    }
    case 20: PressEscape(*view); break;
    case 22: {
      const std::string layer = view->CurrentLayerName();
      // The active code must be the one the alias stands for, TOMB01, and not the typed word. Both
      // values are taken before DeactivateCode below, which ends the active code.
      const bool alias = coding.activeCode == "TOMB01" && base::AsciiUpper(layer) == "CHIUSINI";
      LogInfo("[smoke-cad] features: alias CHIUS -> %s, layer %s", coding.activeCode.c_str(), layer.c_str());
      coding.DeactivateCode(shell.drawingWindows.coding.Target());
      std::string error;
      if (!shell.session.Save(&error)) {
        LogError("smoke-cad", "save after feature coding failed: %s", error.c_str());
        return End(false);
      }
      // A fresh store is filled from the file, so the save must come first. Finding codedEntity_
      // in it shows that the record still carries the id noted at offset 18.
      features::FeatureStore onDisk;
      std::string reason;
      const bool read = shell.project && onDisk.Load(features::FeatureStorePath(shell.project->CadFilePath()), reason);
      entitiesOnDisk_ = CountOnDisk(shell);
      LogInfo("[smoke-cad] features: store on disk %s, records=%zu", read ? "read" : reason.c_str(), onDisk.size());
      const features::FeatureEntry* entry = onDisk.Find(codedEntity_);
      if (!alias || !read || onDisk.size() != 1 || !entry || entry->code != "EDIFC") {
        LogInfo("[smoke-cad] FAIL at feature store");
        return End(false);
      }
      // With the phase at 6, the next call goes to ExchangePhase at the top of this method.
      NextPhase(6);
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace lumetra::selftest
