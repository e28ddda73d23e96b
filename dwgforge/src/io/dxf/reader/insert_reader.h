// Reader of a block reference (INSERT and its kin) together with the ATTRIB entities
// and the SEQEND that follow it when its 66 is 1; the attributes end up inside the
// Insert. A missing SEQEND is tolerated: the next entity ends the sequence and is
// given back.
#pragma once
#include <optional>
#include <variant>

#include "entities/insert_entities.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

std::variant<Insert, CadError> read_insert(DxfStreamReader& reader);

// Drops the pairs of a SEQEND record up to the next code 0, which is given back;
// its handle goes to `handle` when one is asked for.
DxfStatus skip_seqend(DxfStreamReader& reader, std::optional<Handle>* handle = nullptr);

}  // namespace dwgforge::io::dxf
