// The body action parameter of the associative framework: a single-dependency
// parameter that carries a modeler body. A DWG record holds the body as a solid's
// record does (from AC1027, flagged, in the data-storage section under the
// parameter's handle); its DXF form holds the body as SAT text lines after an
// "AcDbModelerGeometry" marker, which is how a read keeps it.
#pragma once
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "document/cad_document.h"
#include "entities/modeler_entities.h"
#include "io/dwg/acds_modeler.h"
#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg {

inline constexpr std::string_view kAsmBodyParamKind = "ACDBASSOCASMBODYACTIONPARAM";

// The marker and the body as SAT text lines (a binary body is turned into text; one
// that does not parse leaves no line), long lines continued under code 3.
void append_modeler_text_pairs(const AcisData& body, DxfPairs& out);

// The body of a parameter kept as its pairs, as its DXF form gives it.
std::optional<AcisData> asm_body_of_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs,
                                          Handle handle);

// Gives the blobs filed under the handles of `params` (parameters whose body is in the
// data-storage section) to those parameters, as their text lines; the blobs used are
// taken out of `found`. Returns the number attached.
std::size_t attach_body_param_blobs(CadDocument& doc, std::vector<SabAssignment>& found,
                                    const std::vector<Handle>& params);

// The section's blobs, when none is filed under a handle, one each to the entities
// and the parameters that wait for one, taken together in handle order.
std::size_t attach_blobs_in_handle_order(CadDocument& doc, const std::vector<Handle>& entities,
                                         const std::vector<Handle>& params,
                                         std::vector<std::vector<std::uint8_t>> blobs);

}  // namespace dwgforge::io::dwg
