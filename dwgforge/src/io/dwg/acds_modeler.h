// Modeler data kept outside the entity records. From AC1027 a solid, region, body or
// surface record may carry no modeler data and flag it as held in the data-storage
// section ("AcDb:AcDsPrototype_1b"), where it lies as SAB. These routines find the SAB
// blobs in that section's bytes by their segment tables, headers and end markers (the
// rest of the section's format is not interpreted) and give each to its entity.
#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <unordered_set>
#include <utility>
#include <vector>

#include "document/cad_document.h"
#include "entities/modeler_entities.h"
#include "model/handle.h"

namespace dwgforge::io::dwg {

struct SabAssignment {
  Handle handle = kNoHandle;
  std::vector<std::uint8_t> bytes;
};

// The blobs that the section's data segments file under handles; wanted handles
// without a blob of their own take the remaining blobs of the section, in order, when
// their numbers agree.
std::vector<SabAssignment> find_acds_sab_blobs(std::span<const std::uint8_t> bytes,
                                               const std::unordered_set<Handle>& wanted);
// Every blob of the section, one after another, as (start, end).
std::vector<std::pair<std::size_t, std::size_t>> scan_acis_blobs(std::span<const std::uint8_t> bytes);
std::vector<std::vector<std::uint8_t>> collect_acis_blobs(std::span<const std::uint8_t> bytes);
// The earliest end marker lying wholly in [start, limit): its position and length.
std::optional<std::pair<std::size_t, std::size_t>> find_acis_end(std::span<const std::uint8_t> bytes, std::size_t start,
                                                                 std::size_t limit);
// Stores a blob as the data's SAB, without the storage headers inside it.
void set_sab(AcisData& data, std::span<const std::uint8_t> blob);

// The handles of the modeler entities whose data is held in the section, ascending.
std::vector<Handle> collect_external_modeler_handles(const CadDocument& doc);
// Each returns the number of blobs attached and empties the document's pending
// handles (`acis_order`). In order, the i-th blob goes to the i-th pending handle;
// without pending handles, to the solids, regions, bodies and surfaces in document
// order, one each.
std::size_t attach_sab_by_handle(CadDocument& doc, std::vector<SabAssignment> assignments);
std::size_t attach_sab_in_order(CadDocument& doc, std::vector<std::vector<std::uint8_t>> blobs);

}  // namespace dwgforge::io::dwg
