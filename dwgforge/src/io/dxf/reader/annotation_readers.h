// Readers of HATCH (and MPOLYGON), LEADER and MLINE. Each starts after the entity's
// code-0 pair and pushes back the code-0 pair that ends it; codes of their own set
// fields, every other code goes to the common ones.
#pragma once
#include <variant>

#include "entities/hatch_entity.h"
#include "entities/leader_entities.h"
#include "entities/multileader_entity.h"
#include "entities/table_entity.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// Paths are delimited by 92 and edges by 72; the counts 91 and 93 are not used.
std::variant<Hatch, CadError> read_hatch(DxfStreamReader& reader, bool mpolygon);
// Vertices are delimited by 10; the count 76 is not used.
std::variant<Leader, CadError> read_leader(DxfStreamReader& reader);
// The vertices and their per-element segments rebuilt from the order of the codes.
std::variant<MLine, CadError> read_mline(DxfStreamReader& reader);

// The values a multileader's context block starts from, before its pairs are read
// (a multileader entity's and a multileader context object's alike): scale 1, text
// height and arrowhead 0.18, landing gap 0.09, background scale 1.5, centred text
// attached at the middle, word break on, ByBlock colours and an identity transform.
MultiLeaderAnnotContext multileader_context_defaults();

// The context block of a multileader after its 300 "CONTEXT_DATA{" pair, up to and
// including the closing 301: leader roots (302 ... 303) with their lines (304 ... 305),
// the text and block content and the transform.
DxfStatus read_mleader_context_data(DxfStreamReader& reader, MultiLeaderAnnotContext& context);
// MULTILEADER (or MLEADER): the style overrides, block attributes (330, 177, 44, 302
// after the subclass marker) and arrowhead overrides around the context block.
std::variant<MultiLeader, CadError> read_multileader(DxfStreamReader& reader);
// ACAD_TABLE: the table-wide codes, then one run per cell from each 171; the cells are
// laid out in rows by the column count once the record ends, and rows beyond the
// cells and heights read are not made up.
std::variant<Table, CadError> read_acad_table(DxfStreamReader& reader);

}  // namespace dwgforge::io::dxf
