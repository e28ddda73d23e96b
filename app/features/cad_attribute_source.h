#pragma once
// What the CAD export asks of each entity it writes: its feature code and
// attribute values (DXF extended data) and the attribute columns of a layer
// (GIS fields). Implementations are immutable snapshots, safe to call from the
// export's worker thread.
#include <cstdint>
#include <string>
#include <vector>

#include "app/features/feature_store.h"

namespace qv3d::cad {

struct AttributeColumn {
  std::string name;
  int kind = 0;  // 0 text, 1 integer, 2 real, 3 boolean, 4 date
  int width = 0;
  int decimals = 0;
};

class CadEntityAttributeSource {
 public:
  virtual ~CadEntityAttributeSource() = default;
  virtual std::string ApplicationName() const = 0;
  // False when the entity has no code.
  virtual bool EntityAttributes(uint32_t entityId, lumetra::features::FeatureEntry& out) const = 0;
  virtual std::vector<AttributeColumn> LayerColumns(const std::string& layer) const = 0;
};

}  // namespace qv3d::cad
