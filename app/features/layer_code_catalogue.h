#pragma once
// The layer manager's view of the process-wide standard catalogue: its codes,
// strata and themes as the layer manager reads them, the operator's own codes
// added to "studio.json", and point-dressing requests handed to the coding.
// User-interface thread only.
#include <functional>
#include <string>
#include <vector>

#include "app/cadhost/panels/layer_codes.h"

namespace lumetra::features {

class CatalogueLayerCodes final : public LayerCodeCatalogue {
 public:
  // Receives the code of a point-dressing request; may be empty.
  std::function<void(const std::string&)> onDressingRequest;

  bool Loaded() const override;
  const std::vector<LayerCode>& Codes() const override;
  const std::vector<LayerCodeGroup>& Strata() const override;
  const std::vector<LayerCodeGroup>& Themes() const override;
  const LayerCode* FindCodeByLayer(const std::string& layer) const override;
  bool AddOwnCode(const std::string& code, const std::map<std::string, std::string>& names, const std::string& layer,
                  const std::string& stratum, const std::string& theme, std::string& error,
                  const std::string& role) override;
  void RequestDressingEdit(const LayerCode& code) override;
  std::string DressingMenuLabel(const std::string& language) const override;
  // The code of the last request not yet taken; empty when none.
  const std::string& PendingDressingRequest() const { return pendingDressing_; }
  std::string TakeDressingRequest();

 private:
  void Refresh() const;

  mutable int generation_ = -1;
  mutable bool loaded_ = false;
  mutable std::vector<LayerCode> codes_;
  mutable std::vector<LayerCodeGroup> strata_;
  mutable std::vector<LayerCodeGroup> themes_;
  std::string pendingDressing_;
};

// The one view of the process.
CatalogueLayerCodes& ProcessLayerCodes();

}  // namespace lumetra::features
