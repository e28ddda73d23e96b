/*
 * Copies the process-wide catalogue into the types that the layer manager reads. Each accessor
 * calls Refresh first, which rebuilds the copies when the catalogue's generation number has moved.
 * Own codes go straight to the catalogue, and dressing requests wait in one pending slot besides
 * being passed to a callback.
 */
#include "app/features/layer_code_catalogue.h"

#include "app/features/code_catalogue.h"
#include "app/features/point_dressing_editor.h"
#include "app/foundation/log.h"

namespace lumetra::features {
namespace {

LayerCodeGroup GroupOf(const CatalogueGroup& g) {
  LayerCodeGroup out;
  out.code = g.code;
  out.stratum = g.strato;
  out.names = g.names;
  return out;
}

}  // namespace

// Const because the accessors are; the copies are mutable. A rebuild clears the vectors, so
// references and pointers from earlier calls must not be kept across a catalogue change.
void CatalogueLayerCodes::Refresh() const {
  const CodeCatalogue& catalogue = BaseCatalogue();
  if (generation_ == BaseCatalogueGeneration()) return;
  generation_ = BaseCatalogueGeneration();
  loaded_ = catalogue.loaded;
  codes_.clear();
  strata_.clear();
  themes_.clear();
  codes_.reserve(catalogue.codes.size());
  for (const CatalogueCode& c : catalogue.codes) {
    LayerCode code;
    code.code = c.code;
    code.classCode = c.classCode;
    code.stratum = c.strato;
    code.theme = c.tema;
    code.layer = c.layer;
    code.names = c.names;
    code.ownCode = c.addedByPack;
    code.bim = c.bim.HasMapping();
    code.bimText = DescribeBimMapping(c.bim);
    codes_.push_back(std::move(code));
  }
  for (const CatalogueGroup& g : catalogue.strati) strata_.push_back(GroupOf(g));
  for (const CatalogueGroup& g : catalogue.temi) themes_.push_back(GroupOf(g));
}

bool CatalogueLayerCodes::Loaded() const {
  Refresh();
  return loaded_;
}

const std::vector<LayerCode>& CatalogueLayerCodes::Codes() const {
  Refresh();
  return codes_;
}

const std::vector<LayerCodeGroup>& CatalogueLayerCodes::Strata() const {
  Refresh();
  return strata_;
}

const std::vector<LayerCodeGroup>& CatalogueLayerCodes::Themes() const {
  Refresh();
  return themes_;
}

const LayerCode* CatalogueLayerCodes::FindCodeByLayer(const std::string& layer) const {
  Refresh();
  const CodeCatalogue& catalogue = BaseCatalogue();
  const CatalogueCode* found = catalogue.FindCodeByLayer(layer);
  if (!found) return nullptr;
  // Refresh copies the codes one for one and in order, so the position of the match in the
  // catalogue is also its position in codes_.
  const size_t index = static_cast<size_t>(found - catalogue.codes.data());
  return index < codes_.size() ? &codes_[index] : nullptr;
}

// Leaves the copies as they are; the next accessor picks up the new code if the generation has
// moved.
bool CatalogueLayerCodes::AddOwnCode(const std::string& code, const std::map<std::string, std::string>& names,
                                     const std::string& layer, const std::string& stratum, const std::string& theme,
                                     std::string& error, const std::string& role) {
  if (!AddStudioCode(code, names, layer, stratum, theme, error, role)) {
    LogInfo("[layer-codes] own code %s not added: %s", code.c_str(), error.c_str());
    return false;
  }
  LogInfo("[layer-codes] own code %s added (layer %s)", code.c_str(), layer.empty() ? code.c_str() : layer.c_str());
  return true;
}

void CatalogueLayerCodes::RequestDressingEdit(const LayerCode& code) {
  // Stored before the callback runs, so the callback can already take the request. A newer request
  // replaces one not yet taken.
  pendingDressing_ = code.code;
  if (onDressingRequest) onDressingRequest(code.code);
}

std::string CatalogueLayerCodes::DressingMenuLabel(const std::string& language) const {
  return PointDressingMenuLabel(language);
}

std::string CatalogueLayerCodes::TakeDressingRequest() {
  std::string code;
  // The swap empties the slot, so a request is handed out once.
  code.swap(pendingDressing_);
  return code;
}

CatalogueLayerCodes& ProcessLayerCodes() {
  static CatalogueLayerCodes codes;
  return codes;
}

}  // namespace lumetra::features
