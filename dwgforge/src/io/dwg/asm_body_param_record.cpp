/*
 * Moves ACIS bodies between binary blobs and the text pairs of a raw DXF record. Blobs arrive as a
 * bare list, so they are matched to handles by sort order; those falling on parameter objects are
 * turned into SAT text and spliced into the object's stored pairs, and the remainder go on to
 * attach_sab_by_handle. The reverse direction reads a body out of such pairs through the DXF
 * reader.
 */
#include "io/dwg/asm_body_param_record.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <variant>

#include "acis/acis.h"
#include "io/dxf/reader/assoc_object_reader.h"
#include "objects/cad_object.h"

namespace dwgforge::io::dwg {
namespace {

constexpr std::string_view kModelerMarker = "AcDbModelerGeometry";
// The longest text a DXF line holds; longer lines go on in code-3 pairs.
constexpr std::size_t kLineLimit = 2049;

// SAT text wins when both forms are present; SAB is parsed and rewritten as SAT only without it.
// No data and a failed parse both give an empty string, after which the caller emits the marker
// alone.
std::string sat_text_of(const AcisData& body) {
  if (!body.sat_data.empty()) return acis::normalize_sat_text(body.sat_data);
  if (body.sab_data.empty()) return {};
  const auto parsed = acis::sab::parse_sab(body.sab_data);
  const auto* p = std::get_if<acis::sab::Parsed>(&parsed);
  return p != nullptr ? acis::normalize_sat_text(acis::writer::write_sat(p->document)) : std::string();
}

}  // namespace

void append_modeler_text_pairs(const AcisData& body, DxfPairs& out) {
  out.emplace_back(100, std::string(kModelerMarker));
  const std::string text = sat_text_of(body);
  for (std::size_t start = 0; start < text.size();) {
    const std::size_t end = std::min(text.find('\n', start), text.size());
    std::string_view line = std::string_view(text).substr(start, end - start);
    // The code == 1 test lets an empty line still yield one pair, keeping the line count intact. A
    // 5000-byte ASCII line becomes code 1 with 2049 bytes, then code 3 with 2049 and code 3 with
    // 902.
    for (std::int32_t code = 1; code == 1 || !line.empty(); code = 3) {
      std::size_t take = std::min(line.size(), kLineLimit);
      // A line is cut between characters, never inside one.
      while (take < line.size() && take > 0 && (static_cast<unsigned char>(line[take]) & 0xC0) == 0x80) --take;
      // Backing up over nothing but continuation bytes reaches zero; cutting at the limit instead
      // keeps the loop advancing.
      if (take == 0) take = std::min(line.size(), kLineLimit);
      out.emplace_back(code, std::string(line.substr(0, take)));
      line.remove_prefix(take);
    }
    start = end + 1;
  }
}

std::optional<AcisData> asm_body_of_pairs(const std::vector<std::pair<std::int32_t, std::string>>& pairs,
                                          Handle handle) {
  const io::dxf::GatheredSubclassObject gathered = io::dxf::gather_subclass_object(pairs, handle);
  const AssocObjectData data = io::dxf::assoc_param_data(AssocKind::AsmBodyActionParam,
                                                         "ASSOCASMBODYACTIONPARAM", gathered.pairs);
  if (const auto* a = std::get_if<AssocAsmBodyActionParam>(&data)) return a->acis_data;
  return std::nullopt;
}

std::size_t attach_body_param_blobs(CadDocument& doc, std::vector<SabAssignment>& found,
                                    const std::vector<Handle>& params) {
  const std::unordered_set<Handle> wanted(params.begin(), params.end());
  std::size_t attached = 0;
  // Returning true drops the assignment whether or not it was attached, so only handles outside
  // params stay in found.
  auto rest = std::remove_if(found.begin(), found.end(), [&](SabAssignment& s) {
    if (wanted.count(s.handle) == 0) return false;
    CadObject* o = doc.object_mut(s.handle);
    UnknownObject* u = o != nullptr ? o->get_if<UnknownObject>() : nullptr;
    if (u == nullptr || !u->raw_dxf_codes) return true;
    AcisData body;
    set_sab(body, s.bytes);
    DxfPairs lines;
    append_modeler_text_pairs(body, lines);
    // The text takes the place of the empty body the record gave.
    auto& pairs = *u->raw_dxf_codes;
    auto marker = std::find(pairs.begin(), pairs.end(), DxfPairs::value_type{100, std::string(kModelerMarker)});
    if (marker == pairs.end()) return true;
    auto after = std::find_if(marker + 1, pairs.end(), [](const auto& p) { return p.first != 1 && p.first != 3; });
    // The old marker goes too, since lines starts with its own. Erasing invalidates the earlier
    // iterators, hence the insert at the returned position.
    after = pairs.erase(marker, after);
    pairs.insert(after, lines.begin(), lines.end());
    ++attached;
    return true;
  });
  found.erase(rest, found.end());
  return attached;
}

std::size_t attach_blobs_in_handle_order(CadDocument& doc, const std::vector<Handle>& entities,
                                         const std::vector<Handle>& params,
                                         std::vector<std::vector<std::uint8_t>> blobs) {
  std::vector<Handle> pending(entities);
  pending.insert(pending.end(), params.begin(), params.end());
  // Blob i belongs to the i-th handle of both lists merged: with entity 0x30 and parameter 0x20,
  // the first blob goes to 0x20. Surplus handles or blobs are ignored.
  std::sort(pending.begin(), pending.end());
  std::vector<SabAssignment> assignments;
  for (std::size_t i = 0; i < pending.size() && i < blobs.size(); ++i) {
    assignments.push_back({pending[i], std::move(blobs[i])});
  }
  // Must run before the move below, as it takes the parameter entries out of assignments.
  const std::size_t to_params = attach_body_param_blobs(doc, assignments, params);
  return to_params + attach_sab_by_handle(doc, std::move(assignments));
}

}  // namespace dwgforge::io::dwg
