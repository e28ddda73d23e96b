#pragma once
// The attribute source of an export over the feature store and the code
// library, and the extended-data layout that carries codes through DXF:
// application "LUMETRA", then 1000 "FEATURE_CODE=<code>", then 1000 "key=value".
#include <map>
#include <string>
#include <vector>

#include "app/features/cad_attribute_source.h"
#include "app/features/feature_code.h"
#include "app/features/feature_store.h"

namespace lumetra::features {

inline constexpr const char* kExtendedDataApplication = "LUMETRA";

class FeatureAttributeSource : public qv3d::cad::CadEntityAttributeSource {
 public:
  // `layerCodes`: codes of uncoded entities that lie on a code's layer.
  FeatureAttributeSource(const CodeLibrary& library, const std::map<uint32_t, FeatureEntry>& records,
                         std::map<uint32_t, std::string> layerCodes);
  std::string ApplicationName() const override { return kExtendedDataApplication; }
  // Values come in the library's attribute order, then the rest as stored.
  bool EntityAttributes(uint32_t entityId, FeatureEntry& out) const override;
  std::vector<qv3d::cad::AttributeColumn> LayerColumns(const std::string& layer) const override;
  size_t recordCount() const { return records_.size(); }

 private:
  std::map<uint32_t, FeatureEntry> records_;
  std::map<uint32_t, std::string> layerCodes_;
  std::map<std::string, std::vector<std::string>> attributeOrder_;
  std::map<std::string, std::vector<qv3d::cad::AttributeColumn>> layerColumns_;
};

}  // namespace lumetra::features
