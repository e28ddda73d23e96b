// Readers of HATCH (and MPOLYGON), LEADER and MLINE. Each starts after the entity's
// code-0 pair and pushes back the code-0 pair that ends it; codes of their own set
// fields, every other code goes to the common ones.
#pragma once
#include <variant>

#include "entities/hatch_entity.h"
#include "entities/leader_entities.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// Paths are delimited by 92 and edges by 72; the counts 91 and 93 are not used.
std::variant<Hatch, CadError> read_hatch(DxfStreamReader& reader, bool mpolygon);
// Vertices are delimited by 10; the count 76 is not used.
std::variant<Leader, CadError> read_leader(DxfStreamReader& reader);
// The vertices and their per-element segments rebuilt from the order of the codes.
std::variant<MLine, CadError> read_mline(DxfStreamReader& reader);

}  // namespace dwgforge::io::dxf
