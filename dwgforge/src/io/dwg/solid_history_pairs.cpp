/*
 * Turns an object of a solid's history into its typed form, either by copying what the model
 * already holds or by parsing the code and text pairs kept for it. solid_history_object cuts the
 * kept pairs down to the class's own body and picks a parser by class name. An evaluation graph is
 * parsed here with a forward Cursor, because only the order of its repeated codes tells nodes from
 * edges; other classes go through the DXF reader's functions. A parser that gives nullopt makes
 * the whole result nullopt.
 */
#include "io/dwg/solid_history_pairs.h"

#include "objects/cad_object.h"
#include "tables/name_key.h"

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/solid_history_node_reader.h"

namespace dwgforge::io::dwg {
namespace {

// The pairs in order, each taken once; a value asked for by its code is the next
// pair of that code (the pairs between are passed over).
class Cursor {
 public:
  explicit Cursor(const std::vector<std::pair<std::int32_t, std::string>>& pairs) : pairs_(pairs) {}

  std::optional<std::int32_t> peek() const {
    return at_ < pairs_.size() ? std::optional<std::int32_t>(pairs_[at_].first) : std::nullopt;
  }
  // The returned pointer points into the caller's vector. When the code is not found, the position
  // stays put and missing_ stays set, so a caller can read on and check once at the end.
  const std::string* next(std::int32_t code) {
    for (std::size_t i = at_; i < pairs_.size(); ++i) {
      if (pairs_[i].first == code) {
        at_ = i + 1;
        return &pairs_[i].second;
      }
    }
    missing_ = true;
    return nullptr;
  }
  // Text that does not parse gives 0 without setting missing_; only an absent pair sets it.
  std::int32_t integer(std::int32_t code) {
    const std::string* t = next(code);
    return t != nullptr ? static_cast<std::int32_t>(io::dxf::parse_decimal(io::dxf::str_trim(*t), 64).value_or(0)) : 0;
  }
  double real(std::int32_t code) {
    const std::string* t = next(code);
    return t != nullptr ? io::dxf::parse_real(io::dxf::str_trim(*t)).value_or(0.0) : 0.0;
  }
  Handle handle(std::int32_t code) {
    const std::string* t = next(code);
    return t != nullptr ? io::dxf::parse_handle_text(*t).value_or(kNoHandle) : kNoHandle;
  }
  bool missing() const { return missing_; }

 private:
  const std::vector<std::pair<std::int32_t, std::string>>& pairs_;
  std::size_t at_ = 0;
  bool missing_ = false;
};

}  // namespace

bool is_solid_history_name(std::string_view dxf_name) { return io::dxf::is_solid_history_record(dxf_name); }

std::optional<SolidHistoryRecord> solid_history_from_pairs(
    std::string_view dxf_name, const std::vector<std::pair<std::int32_t, std::string>>& pairs, DwgVersion version) {
  if (!io::dxf::is_solid_history_record(dxf_name)) return std::nullopt;
  // The same reading as a DXF file's: the pairs are those the DXF form holds.
  const io::dxf::DxfSubclassPairs grouped = io::dxf::gather_subclass_pairs(pairs);
  return io::dxf::read_solid_history_record(dxf_name, grouped, version);
}

std::optional<BlockEvaluationGraph> evaluation_graph_from_pairs(
    const std::vector<std::pair<std::int32_t, std::string>>& pairs) {
  Cursor c(pairs);
  // At the end of the pairs peek() is nullopt, which differs from every code, so this test and
  // those below also refuse a list that is cut short.
  if (c.peek() != 100) return std::nullopt;
  c.next(100);
  BlockEvaluationGraph g;
  g.first_node_id = c.integer(96);
  g.first_node_id_copy = c.integer(97);
  // Code 92 is both a node's value and an edge's start, so the fixed size of node_data sets the
  // border: in 91, 93, 95, 360, 92, 92, 92, 92, 92 the node takes eight pairs and the ninth opens
  // an edge.
  while (c.peek() == 91) {
    BlockEvaluationNode n;
    n.id = c.integer(91);
    if (c.peek() != 93) return std::nullopt;
    n.edge_flags = c.integer(93);
    if (c.peek() != 95) return std::nullopt;
    n.next_id = c.integer(95);
    if (c.peek() != 360) return std::nullopt;
    n.expression = c.handle(360);
    for (std::int32_t& v : n.node_data) {
      if (c.peek() != 92) return std::nullopt;
      v = c.integer(92);
    }
    g.nodes.push_back(n);
  }
  while (c.peek() == 92) {
    BlockEvaluationEdge e;
    // Code 91 comes twice, so the order of this list alone makes the first the source and the
    // second the destination.
    for (auto [code, field] : {std::pair{92, &e.id}, std::pair{93, &e.next_id}, std::pair{94, &e.incoming_edge},
                               std::pair{91, &e.source_node}, std::pair{91, &e.destination_node}}) {
      if (c.peek() != code) return std::nullopt;
      *field = c.integer(code);
    }
    for (std::int32_t& v : e.outgoing_edges) {
      if (c.peek() != 92) return std::nullopt;
      v = c.integer(92);
    }
    g.edges.push_back(e);
  }
  // An absent 96 or 97 shows up only here, as does a pair left over after the last edge.
  if (c.missing() || c.peek().has_value()) return std::nullopt;
  return g;
}

// A solid's history object or node, as the model holds it or from the pairs a read
// kept; none for a record whose pairs do not hold all of it.
std::optional<DynamicBlockObject> solid_history_object(const CadObject& o, DwgVersion version) {
  if (const auto* d = o.get_if<DynamicBlockObject>()) {
    if (std::holds_alternative<SolidHistory>(d->data.payload) || std::holds_alternative<SolidHistoryNode>(d->data.payload) ||
        std::holds_alternative<BlockEvaluationGraph>(d->data.payload)) {
      return *d;
    }
    return std::nullopt;
  }
  const auto* u = o.get_if<UnknownObject>();
  const bool graph = u != nullptr && ascii_upper(u->dxf_name) == "ACAD_EVALUATION_GRAPH";
  if (u == nullptr || !u->raw_dxf_codes || !(graph || is_solid_history_name(u->dxf_name))) return std::nullopt;
  std::vector<std::pair<std::int32_t, std::string>> body;
  bool started = false;
  // Codes 5, 330, 100, 96, 97, 1001, 1000 leave 100, 96, 97: the head before the first subclass
  // marker and the extended data from 1001 on would not fit the graph's grammar.
  for (const auto& [code, text] : *u->raw_dxf_codes) {
    if (code == 1001) break;
    started = started || code == 100;
    if (started) body.emplace_back(code, text);
  }
  DynamicBlockObject d;
  copy_object_head(d, *u);
  d.dxf_name = ascii_upper(u->dxf_name);
  if (graph) {
    std::optional<BlockEvaluationGraph> g = evaluation_graph_from_pairs(body);
    if (!g) return std::nullopt;
    d.data.kind = DynamicBlockKind::EvaluationGraph;
    d.data.payload = std::move(*g);
    return d;
  }
  std::optional<SolidHistoryRecord> record = solid_history_from_pairs(u->dxf_name, body, version);
  if (!record) return std::nullopt;
  if (auto* h = std::get_if<SolidHistory>(&*record)) {
    d.data.kind = DynamicBlockKind::SolidHistory;
    d.data.payload = *h;
  } else {
    d.data.kind = DynamicBlockKind::SolidHistoryNode;
    d.data.payload = std::get<SolidHistoryNode>(std::move(*record));
  }
  return d;
}

}  // namespace dwgforge::io::dwg
