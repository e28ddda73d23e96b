// The coding's work on the drawing: activating and assigning codes, the
// watcher that codes what is drawn with the active code, and the attribute
// groups that the attributes window asks.
#include <algorithm>

#include "base/text.h"

#include "app/cadhost/drafcore_api.h"
#include "app/cadhost/engine_text.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/features/entity_shape.h"
#include "app/features/feature_coding.h"
#include "app/features/point_dressing_binding.h"
#include "app/features/symbol_geometry.h"
#include "app/foundation/log.h"
#include "app/foundation/translate.h"

namespace lumetra::features {
namespace fs = std::filesystem;
using qv3d::cadviews::MainMonoWcsView;

namespace {

// Bounds the walks through the engine's entity and selection lists, so that a list without an end
// cannot hang the program.
constexpr int kEntityWalkLimit = 5'000'000;

// The engine of this platform takes and gives its table names in UTF-8.
const std::string& EngineName(const std::string& utf8) { return utf8; }

// The drawing's layer whose name matches the code's layer without regard to case.
std::optional<std::string> MatchingLayer(const MainMonoWcsView& view, const std::string& layer) {
  // Gives back the drawing's spelling: for a code layer "strade" and a drawing layer "STRADE" the
  // result is "STRADE".
  for (const std::string& name : view.LayerNames())
    if (SameCodeName(name, layer)) return name;
  return std::nullopt;
}

std::string EntityLayerName(const DrafcoreApi& api, CadDwg drawing, CadEnt entity) {
  return cadhost::EngineEntityLayerName(api, drawing, entity);
}

}  // namespace

// Gathers what an export needs from two places: the stored entries, and for entities without one
// the code that belongs to their layer. With no open drawing the layer part stays empty and the
// stored entries are still used.
std::shared_ptr<FeatureAttributeSource> FeatureCoding::MakeExportAttributeSource(const CodingProject& project) const {
  constexpr size_t kMaxEntities = 5000000;
  std::map<uint32_t, std::string> layerCodes;
  const DrafcoreApi* api = project.DrawingOpen() ? project.view->Api() : nullptr;
  CadDwg drawing = project.DrawingOpen() ? project.view->Drawing() : nullptr;
  if (api && drawing && api->CadGetFirstEntity && api->CadGetNextEntity && api->CadEntityGetID &&
      api->CadEntityGetLayerID && !library.codes.empty()) {
    // Each layer's name is read once: its code, or none.
    std::map<uint32_t, std::optional<std::string>> codeOfLayer;
    size_t walked = 0;
    for (CadEnt entity = api->CadGetFirstEntity(drawing); entity && walked < kMaxEntities;
         entity = api->CadGetNextEntity(drawing, entity), ++walked) {
      const uint32_t id = api->CadEntityGetID(entity);
      // A stored entry takes precedence over the layer, so such an entity never enters the layer
      // map.
      if (project.store && project.store->Find(id)) continue;
      const uint32_t layerId = api->CadEntityGetLayerID(entity);
      auto known = codeOfLayer.find(layerId);
      if (known == codeOfLayer.end()) {
        std::optional<std::string> code;
        if (const FeatureCode* c = library.FindCodeByLayer(EntityLayerName(*api, drawing, entity))) code = c->code;
        known = codeOfLayer.emplace(layerId, code).first;
      }
      if (known->second) layerCodes[id] = *known->second;
    }
  }
  // Static, so that a reference to the empty map stays valid after this call has returned.
  static const std::map<uint32_t, FeatureEntry> kNone;
  auto source = std::make_shared<FeatureAttributeSource>(library, project.store ? project.store->entries() : kNone,
                                                         std::move(layerCodes));
  LogInfo("[features] export: %zu entities with attributes", source->recordCount());
  return source;
}

bool CodingProject::DrawingOpen() const { return view && view->IsOpen(); }

bool SameCodeName(const std::string& a, const std::string& b) { return base::AsciiUpper(a) == base::AsciiUpper(b); }

// Lists the ids in selection order and leaves deleted entities out. The result is empty when no
// drawing is open or the engine lacks one of the entries needed.
std::vector<uint32_t> SelectedEntityIds(const CodingProject& project) {
  std::vector<uint32_t> ids;
  if (!project.DrawingOpen()) return ids;
  const DrafcoreApi* api = project.view->Api();
  CadDwg drawing = project.view->Drawing();
  // The engine's functions are pointers that may be null, so each one is tested before its first
  // use. CadEntityGetDeleted is optional: without it, nothing counts as deleted.
  if (!api || !drawing || !api->CadSelGetFirstPtr || !api->CadSelGetNextPtr || !api->CadGetEntityByPtr ||
      !api->CadEntityGetID)
    return ids;
  int walked = 0;
  for (CadNode p = api->CadSelGetFirstPtr(drawing); p && walked < kEntityWalkLimit;
       p = api->CadSelGetNextPtr(drawing, p), ++walked) {
    CadEnt e = api->CadGetEntityByPtr(p);
    if (!e || (api->CadEntityGetDeleted && api->CadEntityGetDeleted(e))) continue;
    ids.push_back(api->CadEntityGetID(e));
  }
  return ids;
}

// Looks the code up and tells the user when it is unknown, so callers only need to stop on null.
const FeatureCode* FeatureCoding::KnownCode(const std::string& text) {
  const FeatureCode* code = library.FindCode(text);
  if (!code && notify) notify(TranslateFormat("lmtr.features.msg.unknown_code", text.c_str()));
  return code;
}

// The drawing's spelling of the code's layer; a missing layer is created (and
// made current) with the code's layer colour. None when the engine refused it.
std::optional<std::string> FeatureCoding::CodeLayer(MainMonoWcsView& view, const FeatureCode& code) {
  // An existing layer is returned as it is; the code's layer colour is used only for a new one.
  if (std::optional<std::string> existing = MatchingLayer(view, code.layer)) return existing;
  std::string reason;
  if (!view.AddLayer(EngineName(code.layer), static_cast<uint32_t>(code.style.layerColor), &reason)) {
    if (notify) notify(TranslateFormat("lmtr.features.msg.layer_failed", code.layer.c_str(), reason.c_str()));
    return std::nullopt;
  }
  LogInfo("[features] layer %s created for %s (colour %d)", code.layer.c_str(), code.code.c_str(),
          code.style.layerColor);
  return code.layer;
}

// Makes the code's layer, colour, lineweight, linetype, point style and snaps current and then
// records it as active. It returns false when no drawing is open, the code is unknown or its layer
// cannot be made, and the previous code then stays active. A linetype, dressing or point style
// that cannot be set is reported or logged, but does not stop the activation.
bool FeatureCoding::ActivateCode(const CodingProject& project, const std::string& text, bool startCommand) {
  if (!project.DrawingOpen()) return false;
  MainMonoWcsView& view = *project.view;
  const FeatureCode* code = KnownCode(text);
  if (!code || !CodeLayer(view, *code)) return false;
  // The code's own spelling is tried first. If the view refuses it, the loop goes on to the
  // drawing's spelling of the same name.
  if (!view.SetCurrentLayer(EngineName(code->layer)))
    for (const std::string& name : view.LayerNames())
      if (SameCodeName(name, code->layer)) view.SetCurrentLayer(name);
  view.SetCurrentColor(static_cast<uint32_t>(code->style.color));
  view.SetCurrentLineweight(code->style.lineweight);
  const DrafcoreApi* api = view.Api();
  // An engine without the linetype entries skips the step: the linetype is
  // then not missing from the drawing, and nothing is said.
  const std::string linetype = code->style.linetype.empty() ? std::string("ByLayer") : code->style.linetype;
  const bool linetypeApi = api && api->CadGetLinetypeByName && api->CadSetCurLinetype;
  // When a named linetype cannot be set, ByLayer takes its place and the user is told. A code
  // without a linetype asks for ByLayer itself, and a refusal of that is not reported.
  if (linetypeApi && !view.SetCurrentLinetype(EngineName(linetype)) && !code->style.linetype.empty()) {
    view.SetCurrentLinetype("ByLayer");
    if (notify)
      notify(TranslateFormat("lmtr.features.msg.linetype_missing", linetype.c_str(), code->code.c_str()));
  }
  if (code->dressing && api) {
    std::string reason;
    if (ApplyDressing(*api, view.Drawing(), code->code, *code->dressing, reason)) {
      // The symbol block and style just made are taken in by a fresh look, never coded.
      watchPrimed = false;
      const std::string symbol = alventokits::dressing::StudioSymbolName(code->dressing->symbol);
      LogInfo("[features] code %s: point dressing %s %.3f m text '%s'", code->code.c_str(), symbol.c_str(),
              code->dressing->size, code->dressing->text.c_str());
    } else {
      LogInfo("[features] ERROR code %s: point dressing not applied: %s", code->code.c_str(), reason.c_str());
    }
  } else {
    // A code without dressing must not go on with the point style of the code before it.
    PutBackPointStyle(project);
  }
  // The named style is used only when the code has no dressing. This has to come after
  // PutBackPointStyle, which would otherwise overwrite it.
  if (!code->dressing && !code->style.pointStyle.empty() &&
      !(api && SetCurrentPointStyleByName(*api, view.Drawing(), code->style.pointStyle))) {
    if (notify) notify(TranslateFormat("lmtr.features.msg.pointstyle_missing", code->style.pointStyle.c_str()));
  }
  if (view.HasSnapApi()) {
    uint32_t mode = 0;
    // The snaps of a code are combined into one bit mask.
    for (const std::string& s : code->rules.snaps) mode |= SnapModeBit(s);
    if (mode != 0) {
      // The user's settings are saved only at the first override. Going from one code with snaps
      // to another would otherwise save the first code's snaps as if they were the user's.
      if (!snapOverridden) {
        savedSnapOn = view.IsSnapOn();
        savedSnapMode = view.GetSnapMode();
        snapOverridden = true;
      }
      view.SetSnapMode(mode);
      view.SetSnapOn(true);
    } else if (snapOverridden) {
      // A code without snaps hands the user's own settings back.
      view.SetSnapMode(savedSnapMode);
      view.SetSnapOn(savedSnapOn);
      snapOverridden = false;
    }
  }
  activeCode = code->code;
  // Everything needed further down is copied here, so the rest does not depend on the code pointer
  // while the recent list and the callbacks run.
  const std::string name = code->code, layer = code->layer;
  const int command = code->DrawCommand();
  const std::string description = code->DisplayName(ActiveLanguage());
  AddRecentCode(name);
  LogInfo("[features] active code %s (layer %s)", name.c_str(), layer.c_str());
  if (notify) notify(TranslateFormat("lmtr.features.msg.active", name.c_str(), description.c_str(), layer.c_str()));
  // The command starts last, when the layer, style and active code it draws with are in place.
  if (startCommand && command != 0 && runCommand) runCommand(command);
  return true;
}

// Puts the saved snap settings back if the view can take them. The flag is cleared even when the
// drawing is closed, so old settings are not carried into a later one.
void FeatureCoding::RestoreSnap(const CodingProject& project) {
  if (snapOverridden && project.DrawingOpen() && project.view->HasSnapApi()) {
    project.view->SetSnapMode(savedSnapMode);
    project.view->SetSnapOn(savedSnapOn);
  }
  snapOverridden = false;
}

// Makes sure the code's point style exists and makes it current. On failure it returns false with
// a reason and sets the earlier point style again.
bool FeatureCoding::ApplyDressing(const DrafcoreApi& api, CadDwg drawing, const std::string& code,
                                  const PointDressing& dressing, std::string& reason) {
  // Read before the code's style is made, so that it is the style in use until now.
  const uint32_t current = CurrentPointStyleId(api, drawing);
  const uint32_t style = BindDrafcorePointDressing(api, drawing).EnsureCodePointStyle(code, dressing, reason);
  // Kept from the first dressing only. When code A and then code B are activated, the saved style
  // is the one from before A, and that is what comes back in the end.
  if (!appliedDressing.saved) {
    appliedDressing.previousStyleId = current;
    appliedDressing.saved = true;
  }
  if (style != 0 && SetCurrentPointStyle(api, drawing, style)) {
    appliedDressing.code = code;
    appliedDressing.dressing = dressing;
    appliedDressing.styleId = style;
    return true;
  }
  // A style id of 0 means the style could not be made, and the reason given by that call is kept.
  if (style != 0) reason = "CadSetCurPntStyleByID missing";
  // The style that was current before the first dressing comes back.
  SetCurrentPointStyle(api, drawing, appliedDressing.previousStyleId);
  appliedDressing.Reset();
  return false;
}

// Does nothing unless a dressing saved an earlier style, so it can be called on each change of
// code.
void FeatureCoding::PutBackPointStyle(const CodingProject& project) {
  if (!appliedDressing.saved) return;
  const DrafcoreApi* api = project.DrawingOpen() ? project.view->Api() : nullptr;
  if (api) {
    const uint32_t previous = appliedDressing.previousStyleId;
    SetCurrentPointStyle(*api, project.view->Drawing(), previous);
    LogInfo("[features] point style put back: %lu (0 = none), now %lu", static_cast<unsigned long>(previous),
            static_cast<unsigned long>(CurrentPointStyleId(*api, project.view->Drawing())));
  }
  appliedDressing.Reset();
}

// Gives the point the current dressing's style and its label, in which z can appear. False means
// that no dressing is in force, the point is null or the engine lacks an entry. True is returned
// even when there was no text to set.
bool FeatureCoding::DressPoint(const DrafcoreApi& api, CadEnt point, double z) const {
  if (!appliedDressing.saved || !point || !api.CadPointPutStyleID || !api.CadPointPutText) return false;
  const AppliedPointDressing& d = appliedDressing;
  const std::string text = d.dressing.HasText() ? DressingText(d.dressing, d.code, z) : std::string();
  if (d.styleId != 0) api.CadPointPutStyleID(point, d.styleId);
  if (!text.empty()) api.CadPointPutText(point, EngineName(text).c_str());
  return true;
}

// Gives back the snaps and the point style only. The layer, colour, lineweight and linetype set by
// ActivateCode stay current.
void FeatureCoding::DeactivateCode(const CodingProject& project) {
  if (activeCode.empty()) return;
  RestoreSnap(project);
  PutBackPointStyle(project);
  LogInfo("[features] code %s no longer active", activeCode.c_str());
  activeCode.clear();
}

// Callers should pass the ids of the current selection: the layer and style calls act on the
// view's selection, while the stored entries go by ids.
bool FeatureCoding::AssignCode(const CodingProject& project, const std::vector<uint32_t>& ids,
                               const std::string& text) {
  if (ids.empty() || !project.DrawingOpen() || !project.store) return false;
  MainMonoWcsView& view = *project.view;
  const FeatureCode* code = KnownCode(text);
  if (!code) return false;
  // Assigning never changes the current layer.
  const std::string current = view.CurrentLayerName();
  // Must be read before CodeLayer, which creates a missing layer and makes it current. Only in
  // that case does the earlier layer have to be set again.
  const bool existed = MatchingLayer(view, code->layer).has_value();
  const std::optional<std::string> layer = CodeLayer(view, *code);
  if (!layer) return false;
  if (!existed && !current.empty()) view.SetCurrentLayer(current);
  view.SetSelectionLayer(*layer);
  view.SetSelectionColor(static_cast<uint32_t>(code->style.color));
  view.SetSelectionLineweight(code->style.lineweight);
  view.SetSelectionLinetype(code->style.linetype.empty() ? std::string("ByLayer") : code->style.linetype);
  for (uint32_t id : ids) {
    const FeatureEntry* stored = project.store->Find(id);
    // Read for each entity, because a default value can take the entity's own height.
    const std::optional<double> z = view.Api() ? EntityHeightOf(*view.Api(), view.Drawing(), id) : std::nullopt;
    // An entity that already has an entry passes its old values on; one without starts from the
    // defaults.
    FeatureEntry entry{code->code, stored ? AttributeValuesWithDefaults(*code, stored->values, z)
                                          : DefaultAttributeValues(*code, z)};
    project.store->Set(id, std::move(entry));
  }
  view.RequestRepaint();
  const std::string name = code->code;
  AddRecentCode(name);
  LogInfo("[features] code %s assigned to %zu entities", name.c_str(), ids.size());
  if (notify) notify(TranslateFormat("lmtr.features.msg.assigned", name.c_str(), static_cast<int>(ids.size())));
  return true;
}

// Forgets what belongs to one drawing: the highest id and count, the attribute groups, the broken
// rules and the saved snap and point style. Nothing is set in the view, and activeCode is kept.
void FeatureCoding::ResetEntityWatch() {
  watchedDrawing = nullptr;
  watchPrimed = false;
  highestEntityId = 0;
  lastEntityCount = 0;
  pendingAttributeGroups.clear();
  attributeGroupOpen = false;
  groupEntityIds.clear();
  brokenRules.clear();
  snapOverridden = false;
  appliedDressing.Reset();
}

// Finds what was drawn since the last call and codes it with the active code. The first pass over
// a drawing only notes its highest id. If that was 40 and a new line gets 41, the changed count
// starts a walk, 41 is above 40, and the line is coded.
void FeatureCoding::WatchNewEntities(const CodingProject& project) {
  if (!project.DrawingOpen()) {
    if (watchedDrawing) ResetEntityWatch();
    return;
  }
  const DrafcoreApi* api = project.view->Api();
  CadDwg drawing = project.view->Drawing();
  if (!api || !drawing || !api->CadGetFirstEntity || !api->CadGetNextEntity || !api->CadEntityGetID ||
      !api->CadGetEntityByID || !api->CadGetNumEntities)
    return;
  if (drawing != watchedDrawing) {
    ResetEntityWatch();
    watchedDrawing = drawing;
  }
  // A negative count from the engine is read as 0.
  const int32_t count = std::max(api->CadGetNumEntities(drawing), 0);
  // With an unchanged count the walk over the whole drawing is skipped.
  if (watchPrimed && count == lastEntityCount) return;
  const uint32_t before = highestEntityId;
  uint32_t highest = highestEntityId;
  std::vector<uint32_t> fresh;
  int walked = 0;
  for (CadEnt e = api->CadGetFirstEntity(drawing); e && walked < kEntityWalkLimit;
       e = api->CadGetNextEntity(drawing, e), ++walked) {
    const uint32_t id = api->CadEntityGetID(e);
    highest = std::max(highest, id);
    if (watchPrimed && id > before && !(api->CadEntityGetDeleted && api->CadEntityGetDeleted(e))) fresh.push_back(id);
  }
  // Both marks move on even when no code is active, so entities drawn without a code are not coded
  // later when one is activated.
  lastEntityCount = count;
  highestEntityId = highest;
  // The entities found by this pass were there before the watch began, so they are not coded.
  if (!watchPrimed) {
    watchPrimed = true;
    return;
  }
  if (activeCode.empty()) return;
  for (uint32_t id : fresh) CodeNewEntity(project, id);
}

// Codes one new entity: stores its default values, dresses it if it is a point, checks the
// geometry rules and queues it for the attributes window.
void FeatureCoding::CodeNewEntity(const CodingProject& project, uint32_t id) {
  const FeatureCode* code = library.FindCode(activeCode);
  if (!code || !project.DrawingOpen() || !project.store) return;
  const DrafcoreApi* api = project.view->Api();
  CadDwg drawing = project.view->Drawing();
  if (!api || !api->CadGetEntityByID) return;
  CadEnt entity = api->CadGetEntityByID(drawing, id);
  // An entity that was drawn on another layer does not belong to the active code and is left
  // alone.
  if (!entity || !SameCodeName(EntityLayerName(*api, drawing, entity), code->layer)) return;
  // A default of "{z}" (a spot height's height) takes the entity's own.
  project.store->Set(id, FeatureEntry{code->code, DefaultAttributeValues(*code, EntityHeightOf(*api, drawing, id))});
  // A point of a dressed code takes the code's point style and its label.
  if (appliedDressing.saved && appliedDressing.code == code->code && api->CadEntityGetType &&
      api->CadEntityGetType(entity) == 1) {
    double x = 0, y = 0, z = 0;
    // The height is read only when there is a label to build; otherwise z stays 0 and has no
    // effect.
    if (appliedDressing.dressing.HasText() && api->CadPointGetCoord) api->CadPointGetCoord(entity, &x, &y, &z);
    if (DressPoint(*api, entity, z)) {
      if (api->CadRegen) api->CadRegen(drawing);
      project.view->RequestRepaint();
    }
  }
  // Replaced for each entity, so after several new ones it holds the broken rules of the last.
  brokenRules = CheckGeometryRules(*code, EntityShapeOf(project, id));
  LogInfo("[features] entity %lu coded %s%s", static_cast<unsigned long>(id), code->code.c_str(),
          brokenRules.empty() ? "" : " (rules broken)");
  if (notify)
    for (const std::string& rule : brokenRules)
      notify(TranslateFormat("lmtr.features.msg.rule_broken", code->code.c_str(),
                             Translate(("lmtr.features.rule." + rule).c_str())));
  // Each new entity forms a group of its own and is asked about separately, whereas EditSelection
  // puts entities of one code together.
  if (askAttributes && !code->attributes.empty()) pendingAttributeGroups.push_back({id});
}

EntityShape FeatureCoding::EntityShapeOf(const CodingProject& project, uint32_t id) const {
  if (!project.DrawingOpen() || !project.view->Api()) return {};
  // The namespace is needed because inside the class the plain name means this method.
  return features::EntityShapeOf(*project.view->Api(), project.view->Drawing(), id);
}

// A stored entry decides before the layer does. If its code is not in the library the result is
// null with *stored true, and the layer is not tried. Without an entry, the code is the one that
// belongs to the entity's layer.
const FeatureCode* FeatureCoding::CodeOfEntity(const CodingProject& project, uint32_t id, bool* stored) const {
  if (stored) *stored = false;
  if (project.store)
    if (const FeatureEntry* entry = project.store->Find(id)) {
      if (stored) *stored = true;
      return library.FindCode(entry->code);
    }
  if (!project.DrawingOpen() || !project.view->Api() || !project.view->Api()->CadGetEntityByID) return nullptr;
  const DrafcoreApi& api = *project.view->Api();
  CadEnt entity = api.CadGetEntityByID(project.view->Drawing(), id);
  if (!entity) return nullptr;
  const std::string layer = EntityLayerName(api, project.view->Drawing(), entity);
  return layer.empty() ? nullptr : library.FindCodeByLayer(layer);
}

// Takes groups from the queue until one can be shown. A group whose entities have all lost their
// entries is dropped, and so is one whose code is not in the library, which is also reported.
void FeatureCoding::OpenNextAttributeGroup(FeatureStore& store) {
  while (!pendingAttributeGroups.empty()) {
    // One group is open at a time; the others wait in the queue.
    if (attributeGroupOpen) return;
    std::vector<uint32_t> group = std::move(pendingAttributeGroups.front());
    pendingAttributeGroups.pop_front();
    // An entry can disappear while its group waits. After this step each id left has one, which
    // the unchecked Find calls below depend on.
    std::erase_if(group, [&](uint32_t id) { return store.Find(id) == nullptr; });
    if (group.empty()) continue;
    const std::string stored = store.Find(group.front())->code;
    const FeatureCode* code = library.FindCode(stored);
    if (!code) {
      if (notify) notify(TranslateFormat("lmtr.features.msg.code_not_in_library", stored.c_str()));
      continue;
    }
    groupEntityIds = group;
    groupCode = code->code;
    // The first entity supplies the values shown; the loop below compares the others with it.
    groupOriginalValues = AttributeValuesWithDefaults(*code, store.Find(group.front())->values);
    groupMixedAttributes.clear();
    for (size_t i = 1; i < group.size(); ++i) {
      const AttributeValues values = AttributeValuesWithDefaults(*code, store.Find(group[i])->values);
      // Values are compared by position, since both lists are built from the same code.
      for (size_t k = 0; k < values.size() && k < groupOriginalValues.size(); ++k)
        if (values[k].second != groupOriginalValues[k].second) {
          groupMixedAttributes.insert(values[k].first);
          // An attribute that differs within the group is shown empty and noted as mixed.
          groupOriginalValues[k].second.clear();
        }
    }
    // Both copies start equal, so any later difference between them is an edit made by the user.
    groupValues = groupOriginalValues;
    attributeGroupOpen = true;
    attributesFocusRequest = true;
    return;
  }
}

// Writes the edited values to each entity of the group that still has an entry, starting from that
// entity's own values.
void FeatureCoding::ApplyAttributeValues(FeatureStore& store) {
  const FeatureCode* code = library.FindCode(groupCode);
  if (!code) return;
  for (uint32_t id : groupEntityIds) {
    const FeatureEntry* entry = store.Find(id);
    if (!entry) continue;
    AttributeValues values = AttributeValuesWithDefaults(*code, entry->values);
    for (size_t k = 0; k < groupValues.size(); ++k) {
      const bool changed = k >= groupOriginalValues.size() || groupValues[k].second != groupOriginalValues[k].second;
      // In a larger group only edited attributes are written. If two entities hold 3 and 5, the
      // field is shown empty, and leaving it so keeps 3 and 5. A single entity takes all the
      // values.
      if (groupEntityIds.size() == 1 || changed) SetAttributeValue(values, groupValues[k].first, groupValues[k].second);
    }
    store.Set(id, FeatureEntry{code->code, std::move(values)});
  }
  LogInfo("[features] attributes of %zu %s entities written", groupEntityIds.size(), code->code.c_str());
}

// Opens the next waiting group if none is open, writes its values as they stand and closes it.
// Each call handles one group at most; the others stay queued.
void FeatureCoding::CommitAttributesNow(FeatureStore& store) {
  OpenNextAttributeGroup(store);
  if (!attributeGroupOpen) return;
  ApplyAttributeValues(store);
  attributeGroupOpen = false;
  groupEntityIds.clear();
}

// Changes only the working copy of the open group. The store sees the value when
// ApplyAttributeValues runs. False means that no group is open or it has no such attribute.
bool FeatureCoding::SetGroupAttribute(const std::string& name, const std::string& value) {
  if (!attributeGroupOpen) return false;
  for (auto& [n, v] : groupValues)
    if (SameCodeName(n, name)) {
      v = value;
      return true;
    }
  return false;
}

// Queues the selected entities for the attributes window, grouped by code. Entities without a
// known code are counted and reported in one message.
void FeatureCoding::EditSelection(const CodingProject& project) {
  if (!project.DrawingOpen() || !project.store) return;
  const std::vector<uint32_t> ids = SelectedEntityIds(project);
  if (ids.empty()) {
    if (notify) notify(Translate("lmtr.features.msg.select_first"));
    return;
  }
  // One group per code, ordered by code name; selection order within a group.
  std::map<std::string, std::vector<uint32_t>> groups;
  int uncoded = 0;
  for (uint32_t id : ids) {
    bool stored = false;
    const FeatureCode* code = CodeOfEntity(project, id, &stored);
    if (!code) {
      ++uncoded;
      continue;
    }
    // An entity coded only through its layer gets an entry here, since OpenNextAttributeGroup
    // throws out ids without one.
    if (!stored) {
      const DrafcoreApi* api = project.view->Api();
      const std::optional<double> z = api ? EntityHeightOf(*api, project.view->Drawing(), id) : std::nullopt;
      project.store->Set(id, FeatureEntry{code->code, DefaultAttributeValues(*code, z)});
    }
    // The key is the code as the library spells it, not the text found in the entry.
    groups[code->code].push_back(id);
  }
  if (uncoded > 0 && notify) notify(TranslateFormat("lmtr.features.msg.uncoded", uncoded));
  for (auto& [code, group] : groups) pendingAttributeGroups.push_back(std::move(group));
}

}  // namespace lumetra::features
