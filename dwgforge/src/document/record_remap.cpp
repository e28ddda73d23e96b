/*
 * Rewrites, in place, the handles by which records refer to one another, following a map from old
 * handle to new. The whole-object overloads return at once on an empty map, then treat the common
 * head, their own payload and, where they have them, the kept DXF pairs. A payload is walked by
 * overload: a record calls remap_handles on its nested parts until remap_handle is given the
 * handles themselves, and a tagged union is dispatched on the kind it holds. Kept pairs hold
 * handles as hex text and go through remap_kept_pairs instead. An extended entity's payload has a
 * walker of its own, shared by the call that rewrites and the call that only asks.
 */
#include "document/record_remap.h"

#include <charconv>
#include <string_view>
#include <type_traits>
#include <variant>

#include "entities/extended_entity.h"

namespace dwgforge {

// The nested parts. Every part that holds a reference has its own overload here, so
// that the tagged unions below reach it by overload; a part without one holds none.
static void remap_handles(BlockElement& element, const HandleRemap& map);
static void remap_handles(BlockEvalExpression& expression, const HandleRemap& map);
static void remap_handles(BlockGripExpression& expression, const HandleRemap& map);
static void remap_handles(BlockGrip& grip, const HandleRemap& map);
static void remap_handles(BlockOrientedGrip& grip, const HandleRemap& map);
static void remap_handles(BlockFlipGrip& grip, const HandleRemap& map);
static void remap_handles(BlockRepresentationData& data, const HandleRemap& map);
static void remap_handles(SolidHistory& history, const HandleRemap& map);
static void remap_handles(BlockParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockOnePointParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockTwoPointParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockAlignmentParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockBasePointParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockFlipParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockLinearParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockLookupParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockPointParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockPolarParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockRotationParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockUserParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockXYParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockConstraintParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockLinearConstraintParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockDistanceConstraintParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockAngularConstraintParameter& parameter, const HandleRemap& map);
static void remap_handles(BlockMoveAction& action, const HandleRemap& map);
static void remap_handles(BlockFlipAction& action, const HandleRemap& map);
static void remap_handles(BlockArrayAction& action, const HandleRemap& map);
static void remap_handles(BlockBasePointAction& action, const HandleRemap& map);
static void remap_handles(BlockLookupAction& action, const HandleRemap& map);
static void remap_handles(BlockStretchAction& action, const HandleRemap& map);
static void remap_handles(BlockPolarStretchAction& action, const HandleRemap& map);
static void remap_handles(BlockEvaluationGraph& graph, const HandleRemap& map);
static void remap_handles(DynamicBlockNoData& data, const HandleRemap& map);
static void remap_handles(SolidHistoryNodeBase& base, const HandleRemap& map);

static void remap_handles(AssocValueDependency& dependency, const HandleRemap& map);
static void remap_handles(AssocGeomDependency& dependency, const HandleRemap& map);
static void remap_handles(AssocNetwork& network, const HandleRemap& map);
static void remap_handles(AssocVariable& variable, const HandleRemap& map);
static void remap_handles(AssocSingleDependencyParam& param, const HandleRemap& map);
static void remap_handles(AssocEdgeActionParam& param, const HandleRemap& map);
static void remap_handles(AssocOsnapPointRefActionParam& param, const HandleRemap& map);
static void remap_handles(AssocObjectActionParam& param, const HandleRemap& map);
static void remap_handles(AssocPathActionParam& param, const HandleRemap& map);
static void remap_handles(AssocFaceActionParam& param, const HandleRemap& map);
static void remap_handles(AssocVertexActionParam& param, const HandleRemap& map);
static void remap_handles(AssocAsmBodyActionParam& param, const HandleRemap& map);
static void remap_handles(AssocViewActionParam& param, const HandleRemap& map);
static void remap_handles(AssocViewRepHatchActionParam& param, const HandleRemap& map);
static void remap_handles(AssocViewLabelActionParam& param, const HandleRemap& map);
static void remap_handles(AssocViewRepHatchManager& manager, const HandleRemap& map);
static void remap_handles(DimAssociation& association, const HandleRemap& map);
static void remap_handles(AssocSurfaceActionBody& body, const HandleRemap& map);
static void remap_handles(AssocActionBody& body, const HandleRemap& map);
static void remap_handles(AssocArrayParameters& parameters, const HandleRemap& map);
static void remap_handles(AssocArrayActionBody& body, const HandleRemap& map);
static void remap_handles(AssocArrayModifyActionBody& body, const HandleRemap& map);
static void remap_handles(AssocViewRepActionBody& body, const HandleRemap& map);
static void remap_handles(AssocSmartCenterActionBody& body, const HandleRemap& map);
static void remap_handles(AssocConstraintGroup& group, const HandleRemap& map);
static void remap_handles(ConstraintDimensional& node, const HandleRemap& map);
static void remap_handles(ConstraintDistance& node, const HandleRemap& map);
static void remap_handles(ConstrainedImplicitPoint& node, const HandleRemap& map);
static void remap_handles(ConstrainedPoint& node, const HandleRemap& map);
static void remap_handles(ConstrainedRigidSet& node, const HandleRemap& map);
static void remap_handles(ConstrainedLine& node, const HandleRemap& map);
static void remap_handles(ConstrainedBoundedLine& node, const HandleRemap& map);
static void remap_handles(ConstrainedCircle& node, const HandleRemap& map);
static void remap_handles(ConstrainedArc& node, const HandleRemap& map);
static void remap_handles(ConstrainedEllipse& node, const HandleRemap& map);
static void remap_handles(ConstrainedBoundedEllipse& node, const HandleRemap& map);
static void remap_handles(ConstrainedSpline& node, const HandleRemap& map);

// Nothing in this file calls the overloads of this group by name on a member; they are reached
// through the check in remap_alternative. Dropping one, or changing its parameter type, can
// therefore still compile, and the references of that kind would simply stay as they were.
static void remap_handles(SpatialIndex& data, const HandleRemap& map);
static void remap_handles(PartialViewingIndex& data, const HandleRemap& map);
static void remap_handles(SectionManager& data, const HandleRemap& map);
static void remap_handles(SectionSettings& data, const HandleRemap& map);
static void remap_handles(LightList& data, const HandleRemap& map);
static void remap_handles(SkylightBackground& data, const HandleRemap& map);
static void remap_handles(CurvePath& data, const HandleRemap& map);
static void remap_handles(ViewRepSourceManager& data, const HandleRemap& map);
static void remap_handles(ModelSpaceViewSelectionSet& data, const HandleRemap& map);
static void remap_handles(ViewRepModelSpaceSource& data, const HandleRemap& map);
static void remap_handles(MotionPath& data, const HandleRemap& map);
static void remap_handles(ContextDataManager& data, const HandleRemap& map);
static void remap_handles(DataTable& data, const HandleRemap& map);
static void remap_handles(DataLink& data, const HandleRemap& map);
static void remap_handles(RapidRtRenderEnvironment& data, const HandleRemap& map);
static void remap_handles(SunStudy& data, const HandleRemap& map);
static void remap_handles(DetailViewStyle& data, const HandleRemap& map);
static void remap_handles(SectionViewStyle& data, const HandleRemap& map);
static void remap_handles(ViewRep& data, const HandleRemap& map);

static void remap_handles(DimensionContext& part, const HandleRemap& map);
static void remap_handles(MTextAttributeContext& part, const HandleRemap& map);
static void remap_handles(HatchViewContext& part, const HandleRemap& map);
static void remap_handles(MultiLeaderAnnotContext& part, const HandleRemap& map);
static void remap_handles(IdBufferData& data, const HandleRemap& map);
static void remap_handles(LayerIndexData& data, const HandleRemap& map);
static void remap_handles(BreakData& data, const HandleRemap& map);
static void remap_handles(CellStyleMapData& data, const HandleRemap& map);
static void remap_handles(TableGeometryData& data, const HandleRemap& map);
static void remap_handles(LsDefinition& body, const HandleRemap& map);
static void remap_handles(LsComponent& body, const HandleRemap& map);
// These two value types are the exception in this group: records further down call them directly
// on their members.
static void remap_handles(CellValue& value, const HandleRemap& map);
static void remap_handles(SemanticValue& value, const HandleRemap& map);

namespace {

// The alternative a tagged union holds, when its kind has references.
template <typename... Kinds>
void remap_alternative(std::variant<Kinds...>& value, const HandleRemap& map) {
  // The requires test is settled at compile time for each kind in the union. A kind without a
  // matching overload is skipped with no error, so a new kind that holds a reference needs an
  // overload declared above and defined below. The overloads take non-const references, so a kind
  // cannot slip into another kind's overload through a converted temporary.
  std::visit(
      [&map](auto& part) {
        if constexpr (requires { remap_handles(part, map); }) remap_handles(part, map);
      },
      value);
}

template <typename T>
void remap_each(std::vector<T>& list, const HandleRemap& map) {
  // The loop takes each element by reference, as the new handles have to land in the list and not
  // in a copy. Unlike remap_alternative, this has no fallback: an element type without an overload
  // does not compile.
  for (T& element : list) remap_handles(element, map);
}

template <typename T>
void remap_present(std::optional<T>& part, const HandleRemap& map) {
  if (part) remap_handles(*part, map);
}

// The common object data: owner, reactors and extension dictionary.
template <typename Record>
void remap_object_head(Record& r, const HandleRemap& map) {
  // Works for a record of any type that has these three members. The record's own handle is not
  // among them and stays as it is.
  remap_handle(r.owner_handle, map);
  remap_handle(r.reactors, map);
  remap_handle(r.xdictionary_handle, map);
}

}  // namespace

// --- kept pairs ---------------------------------------------------------------------

bool is_reference_group_code(std::int32_t code) {
  // In DXF, 320 to 369 hold handles and soft or hard pointers and owners, 390 to 399 plot style
  // handles, and 480 and 481 further hard pointers. So 330 passes, while 370, a lineweight, does
  // not: its digits could read as a handle by chance and must not be rewritten. Code 5, an
  // object's own handle, is outside the ranges too.
  return (code >= 320 && code <= 369) || (code >= 390 && code <= 399) || code == 480 || code == 481;
}

// Rewrites handles kept as text and tells whether any pair was rewritten. With a map of 2F to 1A0,
// the pair 330 and " 2f" becomes 330 and "1A0", while the same text under code 1 is left alone.
// Each text is looked up once, so with 10 to 20 and 20 to 30 in the map a 10 ends as 20. Running
// the same map over the record again would carry it on to 30.
bool remap_kept_pairs(std::vector<std::pair<std::int32_t, std::string>>& pairs, const HandleRemap& map) {
  if (map.empty()) return false;
  bool changed = false;
  for (auto& [code, text] : pairs) {
    if (!is_reference_group_code(code)) continue;
    // The view is trimmed, not the text itself: a pair that ends up not rewritten keeps its blanks
    // and line ending exactly.
    std::string_view digits = text;
    while (!digits.empty() && (digits.front() == ' ' || digits.front() == '\t')) digits.remove_prefix(1);
    // A carriage return is taken off at the back only, where a line ending of two characters would
    // leave one.
    while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t' || digits.back() == '\r'))
      digits.remove_suffix(1);
    Handle h = 0;
    // Parses base 16 in either letter case. from_chars takes no 0x prefix: of "0x2F" it would read
    // the 0 and stop at the x, which the next test turns away.
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), h, 16);
    // The whole text has to be one number that fits a Handle. Blank text, trailing characters and
    // overflow leave the pair as it was, and the loop goes on with the next one.
    if (error != std::errc() || end != digits.data() + digits.size() || digits.empty()) continue;
    const auto it = map.find(h);
    if (it == map.end()) continue;
    // The new text is written by handle_hex, so blanks around the old digits are gone and
    // lower-case digits come back as capitals. The view in digits pointed into this string and
    // must not be used after this line.
    text = handle_hex(it->second);
    changed = true;
  }
  return changed;
}

bool remap_kept_pairs(std::optional<std::vector<std::pair<std::int32_t, std::string>>>& pairs,
                      const HandleRemap& map) {
  // An absent list counts as unchanged and stays absent; it is not turned into an empty one.
  return pairs ? remap_kept_pairs(*pairs, map) : false;
}

// --- dynamic-block and solid-history elements ----------------------------------------

void remap_handles(BlockEvalValue& value, const HandleRemap& map) {
  // get_if gives null unless the value holds its Handle alternative, so a number or text in the
  // same variant is never taken for a reference.
  if (Handle* h = std::get_if<Handle>(&value)) remap_handle(*h, map);
}
static void remap_handles(BlockEvalExpression& e, const HandleRemap& map) { remap_handles(e.value, map); }
// From here on each wrapper hands over the part it wraps, down to the expression's value. Each
// level must pass its inner part on exactly once: a second visit would look up a handle that is
// already new, and could move it again if the new number is itself a key of the map.
static void remap_handles(BlockElement& e, const HandleRemap& map) { remap_handles(e.eval, map); }
static void remap_handles(BlockGripExpression& e, const HandleRemap& map) { remap_handles(e.eval, map); }
static void remap_handles(BlockGrip& g, const HandleRemap& map) { remap_handles(g.element, map); }
static void remap_handles(BlockOrientedGrip& g, const HandleRemap& map) { remap_handles(g.grip, map); }
static void remap_handles(BlockFlipGrip& g, const HandleRemap& map) { remap_handles(g.grip, map); }
static void remap_handles(BlockRepresentationData& d, const HandleRemap& map) { remap_handle(d.block, map); }
static void remap_handles(SolidHistory& h, const HandleRemap& map) { remap_handle(h.owner, map); }
static void remap_handles(BlockParameter& p, const HandleRemap& map) { remap_handles(p.element, map); }
static void remap_handles(BlockOnePointParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockTwoPointParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockAlignmentParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockBasePointParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockFlipParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockLinearParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockLookupParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockPointParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockPolarParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockRotationParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
static void remap_handles(BlockXYParameter& p, const HandleRemap& map) { remap_handles(p.parameter, map); }
// Besides the common parameter part, the user parameter has a handle of its own and a second
// value, apart from the one inside the common part. That value may hold a handle too.
static void remap_handles(BlockUserParameter& p, const HandleRemap& map) {
  remap_handles(p.parameter, map);
  remap_handle(p.associated_variable, map);
  remap_handles(p.value, map);
}
// The dependency is remapped here once for the linear, distance and angular constraint parameters,
// which forward to their constraint part and add nothing.
static void remap_handles(BlockConstraintParameter& p, const HandleRemap& map) {
  remap_handles(p.parameter, map);
  remap_handle(p.dependency, map);
}
static void remap_handles(BlockLinearConstraintParameter& p, const HandleRemap& map) {
  remap_handles(p.constraint, map);
}
static void remap_handles(BlockDistanceConstraintParameter& p, const HandleRemap& map) {
  remap_handles(p.constraint, map);
}
static void remap_handles(BlockAngularConstraintParameter& p, const HandleRemap& map) {
  remap_handles(p.constraint, map);
}
void remap_handles(BlockAngularConstraintParameterEntity& p, const HandleRemap& map) {
  remap_handles(p.constraint, map);
}
// The common part of the actions below. It treats the dependencies along with the element, so an
// action kind adds only what it holds beyond these.
void remap_handles(BlockAction& a, const HandleRemap& map) {
  remap_handles(a.element, map);
  remap_handle(a.dependencies, map);
}
static void remap_handles(BlockMoveAction& a, const HandleRemap& map) { remap_handles(a.action, map); }
static void remap_handles(BlockFlipAction& a, const HandleRemap& map) { remap_handles(a.action, map); }
static void remap_handles(BlockArrayAction& a, const HandleRemap& map) { remap_handles(a.action, map); }
// The common action sits one level deeper here than in the neighbouring kinds, hence the double
// step.
static void remap_handles(BlockBasePointAction& a, const HandleRemap& map) { remap_handles(a.action.action, map); }
static void remap_handles(BlockLookupAction& a, const HandleRemap& map) { remap_handles(a.action, map); }
// The handles here are structures with a handle inside, so they are walked one by one. The other
// fields of a binding are not touched.
static void remap_handles(BlockStretchAction& a, const HandleRemap& map) {
  remap_handles(a.action, map);
  for (BlockStretchHandle& h : a.handles) remap_handle(h.handle, map);
}
// Two separate lists: handles goes to remap_handle as a whole, while bindings is a list of
// structures like the one of the plain stretch action.
static void remap_handles(BlockPolarStretchAction& a, const HandleRemap& map) {
  remap_handles(a.action, map);
  remap_handle(a.handles, map);
  for (BlockStretchHandle& h : a.bindings) remap_handle(h.handle, map);
}
// Only a node's expression is remapped; whatever else the graph holds is left as it was.
static void remap_handles(BlockEvaluationGraph& g, const HandleRemap& map) {
  for (BlockEvaluationNode& n : g.nodes) remap_handle(n.expression, map);
}
// This kind has no decoded fields to walk, only its kept pairs. Whether one of them changed is not
// reported.
static void remap_handles(DynamicBlockNoData& d, const HandleRemap& map) { remap_kept_pairs(d.raw_dxf_codes, map); }

// Stands apart from the other parameters: its handle, owner and value are members of the record
// itself, so nothing is forwarded to a common part. It checks for an empty map on its own, as the
// whole-object overloads do.
void remap_handles(BlockVisibilityParameter& p, const HandleRemap& map) {
  if (map.empty()) return;
  remap_handle(p.handle, map);
  remap_handle(p.owner, map);
  remap_handles(p.eval_value, map);
  remap_handle(p.all_blocks, map);
  // Each visibility state has its own two lists, apart from the list of all blocks above. The
  // three have to move together, or a state would name blocks by numbers that the full list no
  // longer has.
  for (BlockVisibilityState& state : p.states) {
    remap_handle(state.visible_blocks, map);
    remap_handle(state.visible_params, map);
  }
}

// The part shared by the solid-history kinds: the expression value, which may hold a handle, and
// the material.
static void remap_handles(SolidHistoryNodeBase& b, const HandleRemap& map) {
  remap_handles(b.eval, map);
  remap_handle(b.material, map);
}

void remap_handles(SolidHistoryNode& node, const HandleRemap& map) {
  if (map.empty()) return;
  // The common part sits at the head of every kind but the empty one.
  std::visit(
      [&map](auto& record) {
        // The test asks for the member path head.base, not for a type. A kind that names its
        // common part otherwise would be skipped without an error, and only the common part is
        // followed here.
        if constexpr (requires { record.head.base; }) remap_handles(record.head.base, map);
      },
      node.record);
}

void remap_handles(DynamicBlockData& data, const HandleRemap& map) {
  if (map.empty()) return;
  remap_alternative(data.payload, map);
}

// --- associative records --------------------------------------------------------------

void remap_handles(AssocValue& v, const HandleRemap& map) {
  // The same rule as for BlockEvalValue, with the variant one member deeper.
  if (Handle* h = std::get_if<Handle>(&v.value)) remap_handle(*h, map);
}

// An entry can refer twice, once through a value of the handle kind and once through its own
// handle field. Both are treated, and the parameter's own handle comes after the list.
void remap_handles(AssocValueParam& p, const HandleRemap& map) {
  for (AssocValueEntry& e : p.values) {
    remap_handles(e.value, map);
    remap_handle(e.handle, map);
  }
  remap_handle(p.handle, map);
}

// The common part of the value and geometry dependencies, which forward to it.
void remap_handles(AssocDependency& d, const HandleRemap& map) {
  remap_handle(d.dependent_on_handle, map);
  remap_handle(d.handle_2, map);
  remap_handle(d.handle_3, map);
  remap_handle(d.body_handle, map);
}
static void remap_handles(AssocValueDependency& d, const HandleRemap& map) {
  remap_handles(d.dependency, map);
  remap_handles(d.value, map);
}
static void remap_handles(AssocGeomDependency& d, const HandleRemap& map) { remap_handles(d.dependency, map); }

// The common part of networks, variables and constraint groups, which call this first and then
// treat what they add. Dependencies are structures around a handle, whereas the owned parameters
// are a plain member for remap_handle. The value parameters are stored inside the action, so their
// contents are walked rather than a handle to them.
void remap_handles(AssocAction& a, const HandleRemap& map) {
  remap_handle(a.owning_network_handle, map);
  remap_handle(a.action_body_handle, map);
  for (AssocDependencyRef& d : a.dependencies) remap_handle(d.handle, map);
  remap_handle(a.owned_param_handles, map);
  remap_each(a.value_params, map);
}
// A network's own actions are a second list of the same kind of structure as the dependencies in
// its common part; treating the one does not cover the other.
static void remap_handles(AssocNetwork& n, const HandleRemap& map) {
  remap_handles(n.action, map);
  for (AssocDependencyRef& d : n.actions) remap_handle(d.handle, map);
  remap_handle(n.evaluation_handles, map);
}
static void remap_handles(AssocVariable& v, const HandleRemap& map) {
  remap_handles(v.action, map);
  remap_handles(v.value, map);
  remap_handle(v.extra_handle, map);
}

// The common head of several action bodies below. Like an action, it has parameters held by handle
// and parameters stored in place.
void remap_handles(AssocParamBasedActionBody& b, const HandleRemap& map) {
  remap_handle(b.owned_param_handles, map);
  remap_each(b.value_params, map);
  remap_handle(b.head_handle, map);
}

void remap_handles(AssocCompoundActionParam& p, const HandleRemap& map) {
  remap_handle(p.owned_params, map);
  // The reference is optional, and its three handles exist only when it is present.
  if (p.reference) {
    remap_handle(p.reference->handle_1, map);
    remap_handle(p.reference->handle_2, map);
    remap_handle(p.reference->handle_3, map);
  }
}
static void remap_handles(AssocSingleDependencyParam& p, const HandleRemap& map) {
  remap_handle(p.dependency_handle, map);
}
static void remap_handles(AssocEdgeActionParam& p, const HandleRemap& map) {
  remap_handles(p.head, map);
  remap_handle(p.edge_handle, map);
}
// From here to the view label parameter, each kind has references only in its head. They still
// need an overload apiece, because remap_alternative looks for one that accepts the kind itself
// and does not search its members.
static void remap_handles(AssocOsnapPointRefActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
static void remap_handles(AssocObjectActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
static void remap_handles(AssocPathActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
static void remap_handles(AssocFaceActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
static void remap_handles(AssocVertexActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
static void remap_handles(AssocAsmBodyActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
static void remap_handles(AssocViewActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
static void remap_handles(AssocViewRepHatchActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
static void remap_handles(AssocViewLabelActionParam& p, const HandleRemap& map) { remap_handles(p.head, map); }
// Each hatch entry has a handle to remap, in addition to those in the head.
static void remap_handles(AssocViewRepHatchManager& m, const HandleRemap& map) {
  remap_handles(m.head, map);
  for (HatchManagerEntry& e : m.hatches) remap_handle(e.hatch_handle, map);
}
static void remap_handles(DimAssociation& a, const HandleRemap& map) {
  remap_handle(a.dimension_handle, map);
  // The point references are a list of lists, and each one names its objects in two places: the
  // objects themselves and those it intersects.
  for (auto& refs : a.point_refs) {
    for (OsnapPointRef& r : refs) {
      remap_handle(r.object_handles, map);
      remap_handle(r.intersect_handles, map);
    }
  }
}

// Shared by the array parameters and the array action body, whose items have the same form. It is
// not static, unlike most helpers here, so it can be called from other source files.
void remap_array_item_handles(std::vector<AssocArrayItem>& items, const HandleRemap& map) {
  for (AssocArrayItem& item : items) {
    remap_handle(item.handle_1, map);
    remap_handle(item.handle_2, map);
  }
}
static void remap_handles(AssocSurfaceActionBody& b, const HandleRemap& map) {
  remap_handles(b.head, map);
  remap_handle(b.surface.surface_handle, map);
}
// The head comes first, then the fields specific to this body. Only the leader entries need a
// loop, as each wraps its handle in a structure.
static void remap_handles(AssocActionBody& b, const HandleRemap& map) {
  remap_handles(b.head, map);
  remap_handle(b.anchor_handle, map);
  for (AssocLeaderEntry& e : b.leader_entries) remap_handle(e.handle, map);
  remap_handle(b.restore_handle, map);
  remap_handle(b.handle_1, map);
  remap_handle(b.handle_2, map);
  remap_handle(b.handle_3, map);
}
static void remap_handles(AssocArrayParameters& p, const HandleRemap& map) { remap_array_item_handles(p.items, map); }
static void remap_handles(AssocArrayActionBody& b, const HandleRemap& map) {
  remap_handles(b.head, map);
  remap_array_item_handles(b.items, map);
}
// Has no references beyond those of the body it wraps, whose overload does the work.
static void remap_handles(AssocArrayModifyActionBody& b, const HandleRemap& map) { remap_handles(b.body, map); }
// The one action body here without a common head to pass on; its single reference is the view
// representation.
static void remap_handles(AssocViewRepActionBody& b, const HandleRemap& map) { remap_handle(b.view_rep_handle, map); }
static void remap_handles(AssocSmartCenterActionBody& b, const HandleRemap& map) { remap_handles(b.head, map); }

// From here to the spline come the kinds of constraint node, reached through the node list of
// AssocConstraintGroup. A kind without an overload is passed over there.
static void remap_handles(ConstraintDimensional& n, const HandleRemap& map) {
  remap_handle(n.handle_1, map);
  remap_handle(n.handle_2, map);
}
static void remap_handles(ConstraintDistance& n, const HandleRemap& map) {
  remap_handle(n.handle_1, map);
  remap_handle(n.handle_2, map);
}
static void remap_handles(ConstrainedImplicitPoint& n, const HandleRemap& map) { remap_handle(n.geometry_handle, map); }
static void remap_handles(ConstrainedPoint& n, const HandleRemap& map) { remap_handle(n.geometry_handle, map); }
static void remap_handles(ConstrainedRigidSet& n, const HandleRemap& map) { remap_handle(n.geometry_handle, map); }
static void remap_handles(ConstrainedLine& n, const HandleRemap& map) { remap_handle(n.geometry_handle, map); }
static void remap_handles(ConstrainedBoundedLine& n, const HandleRemap& map) { remap_handle(n.geometry_handle, map); }
static void remap_handles(ConstrainedCircle& n, const HandleRemap& map) { remap_handle(n.geometry_handle, map); }
// An arc contains a circle and a bounded ellipse an ellipse, so the geometry handle is remapped
// through the inner part and must not be treated here a second time.
static void remap_handles(ConstrainedArc& n, const HandleRemap& map) { remap_handles(n.circle, map); }
static void remap_handles(ConstrainedEllipse& n, const HandleRemap& map) { remap_handle(n.geometry_handle, map); }
static void remap_handles(ConstrainedBoundedEllipse& n, const HandleRemap& map) { remap_handles(n.ellipse, map); }
static void remap_handles(ConstrainedSpline& n, const HandleRemap& map) { remap_handle(n.geometry_handle, map); }
static void remap_handles(AssocConstraintGroup& g, const HandleRemap& map) {
  remap_handles(g.action, map);
  remap_handle(g.owned_object_handle, map);
  remap_handle(g.owned_handles, map);
  // Each node holds one of several kinds, so the kind is chosen node by node.
  for (AssocConstraintNode& n : g.nodes) remap_alternative(n.data, map);
}

// Entry point for the data without its object. The AssocObject overload calls it as well, where
// the empty-map check has already been made and merely repeats.
void remap_handles(AssocObjectData& data, const HandleRemap& map) {
  if (map.empty()) return;
  remap_alternative(data, map);
}

// --- table cell styles -------------------------------------------------------------------

void remap_handles(TableStyleCellStyle& s, const HandleRemap& map) {
  // A cell style refers to its text style once and to a linetype for each border. CellStyleMapData
  // reaches this through remap_each.
  remap_handle(s.content_format.text_style_handle, map);
  for (TableStyleBorder& b : s.borders) remap_handle(b.linetype_handle, map);
}

// --- stub objects ---------------------------------------------------------------------------

static void remap_handles(SpatialIndex& d, const HandleRemap& map) { remap_handle(d.entries, map); }
static void remap_handles(PartialViewingIndex& d, const HandleRemap& map) {
  for (PartialViewingEntry& e : d.entries) remap_handle(e.object, map);
}
static void remap_handles(SectionManager& d, const HandleRemap& map) { remap_handle(d.sections, map); }
// Each section type has its own sources and destination block, so both are remapped per type.
static void remap_handles(SectionSettings& d, const HandleRemap& map) {
  for (SectionTypeSettings& t : d.types) {
    remap_handle(t.sources, map);
    remap_handle(t.destination_block, map);
  }
}
static void remap_handles(LightList& d, const HandleRemap& map) {
  for (LightListEntry& e : d.lights) remap_handle(e.light, map);
}
static void remap_handles(SkylightBackground& d, const HandleRemap& map) { remap_handle(d.sun, map); }
static void remap_handles(CurvePath& d, const HandleRemap& map) { remap_handle(d.curve, map); }
static void remap_handles(ViewRepSourceManager& d, const HandleRemap& map) { remap_handle(d.source, map); }
static void remap_handles(ModelSpaceViewSelectionSet& d, const HandleRemap& map) { remap_handle(d.entities, map); }
static void remap_handles(ViewRepModelSpaceSource& d, const HandleRemap& map) {
  // The list holds the addresses of the members. A list of the handles themselves would be a copy,
  // and the record would keep its old numbers. The same form is used below wherever a record has
  // several single handles.
  for (Handle* h : {&d.reference, &d.pointer_a, &d.pointer_b, &d.owner}) remap_handle(*h, map);
}
static void remap_handles(MotionPath& d, const HandleRemap& map) {
  for (Handle* h : {&d.camera_path, &d.target_path, &d.view_table}) remap_handle(*h, map);
}
// References sit at three depths: on the record, on each sub-manager and on each of its entries.
static void remap_handles(ContextDataManager& d, const HandleRemap& map) {
  remap_handle(d.context_object, map);
  for (ContextSubManager& s : d.sub_managers) {
    remap_handle(s.handle, map);
    for (ContextSubManagerEntry& e : s.entries) remap_handle(e.item, map);
  }
}
static void remap_handles(DataTable& d, const HandleRemap& map) {
  for (DataTableColumn& c : d.columns) {
    // Each cell's handle is passed on without a look at the column's type.
    for (DataTableCell& cell : c.cells) remap_handle(cell.handle, map);
  }
}
static void remap_handles(DataLink& d, const HandleRemap& map) {
  // The handle is the first half of each custom data pair; the second half stays as it is.
  for (auto& entry : d.custom_data) remap_handle(entry.first, map);
  remap_handle(d.data_owner, map);
}
static void remap_handles(RapidRtRenderEnvironment& d, const HandleRemap& map) { remap_handle(d.background, map); }
static void remap_handles(SunStudy& d, const HandleRemap& map) {
  for (Handle* h : {&d.page_setup_wizard, &d.view, &d.visual_style, &d.text_style}) remap_handle(*h, map);
}
static void remap_handles(DetailViewStyle& d, const HandleRemap& map) {
  for (Handle* h : {&d.identifier_style, &d.arrow_symbol, &d.boundary_linetype, &d.view_label_text_style,
                    &d.connection_linetype, &d.border_linetype})
    remap_handle(*h, map);
}
static void remap_handles(SectionViewStyle& d, const HandleRemap& map) {
  for (Handle* h : {&d.identifier_style, &d.arrow_start_symbol, &d.arrow_end_symbol, &d.plane_linetype,
                    &d.bend_linetype, &d.view_label_text_style})
    remap_handle(*h, map);
}
// References are spread over the geometry, a row of single members, the handle sets and an
// optional section. The members are listed by name, so a handle added to the record has to be
// added here too.
static void remap_handles(ViewRep& d, const HandleRemap& map) {
  for (ViewRepGeometry& g : d.geometry) {
    // Only the first half of a source is a handle to remap; the second is left alone.
    for (auto& source : g.sources) remap_handle(source.first, map);
  }
  for (Handle* h : {&d.reference_a, &d.reference_b, &d.reference_c, &d.owned_a, &d.owned_b, &d.reference_d,
                    &d.reference_e, &d.reference_f, &d.reference_g, &d.reference_h, &d.reference_i, &d.reference_j})
    remap_handle(*h, map);
  for (ViewRepHandleSet& s : d.handle_sets) remap_handle(s.handles, map);
  remap_handle(d.owned_c, map);
  if (d.section) {
    for (ViewRepSectionEntry& e : d.section->entries) remap_handle(e.reference, map);
  }
}

// --- context data, auxiliary objects, line styles, values -------------------------------

static void remap_handles(DimensionContext& p, const HandleRemap& map) { remap_handle(p.block_handle, map); }
// The embedded part may be absent. When present it has the same owner, reactors and extension
// dictionary as a whole object, here named one by one, and a scale handle besides.
static void remap_handles(MTextAttributeContext& p, const HandleRemap& map) {
  if (!p.embedded) return;
  remap_handle(p.embedded->owner_handle, map);
  remap_handle(p.embedded->reactors, map);
  remap_handle(p.embedded->xdictionary_handle, map);
  remap_handle(p.embedded->scale_handle, map);
}
static void remap_handles(HatchViewContext& p, const HandleRemap& map) { remap_handle(p.view_handle, map); }
static void remap_handles(MultiLeaderAnnotContext& p, const HandleRemap& map) {
  // Linetype and arrowhead belong to the single leader line, so the walk goes through each root to
  // its lines. The three handles after the loops belong to the context as a whole.
  for (LeaderRoot& root : p.leader_roots) {
    for (LeaderLine& line : root.lines) {
      remap_handle(line.line_type_handle, map);
      remap_handle(line.arrowhead_handle, map);
    }
  }
  remap_handle(p.text_style_handle, map);
  remap_handle(p.block_content_handle, map);
  remap_handle(p.scale_handle, map);
}
static void remap_handles(IdBufferData& d, const HandleRemap& map) { remap_handle(d.ids, map); }
static void remap_handles(LayerIndexData& d, const HandleRemap& map) {
  for (LayerIndexEntry& e : d.entries) remap_handle(e.id_buffer_handle, map);
}
static void remap_handles(BreakData& d, const HandleRemap& map) {
  remap_handle(d.associated_handle, map);
  remap_handle(d.second_handle, map);
}
static void remap_handles(CellStyleMapData& d, const HandleRemap& map) { remap_each(d.styles, map); }
static void remap_handles(TableGeometryData& d, const HandleRemap& map) {
  for (TableGeometryCell& c : d.cells) remap_handle(c.geometry_handle, map);
}
static void remap_handles(LsDefinition& b, const HandleRemap& map) { remap_handle(b.handle_340, map); }
static void remap_handles(LsComponent& b, const HandleRemap& map) {
  std::visit(
      [&map](auto& data) {
        using D = std::decay_t<decltype(data)>;
        // Here the kind is picked by its exact type instead of by overload: the visitor sees a
        // reference, and D is that type with the reference taken off. Only the symbol, compound
        // and point kinds have handles to remap; another kind falls through with nothing done.
        if constexpr (std::is_same_v<D, LsSymbolData>) {
          remap_handle(data.handle_340, map);
        } else if constexpr (std::is_same_v<D, LsCompoundData>) {
          for (LsCompoundEntry& e : data.entries) remap_handle(e.handle_340, map);
        } else if constexpr (std::is_same_v<D, LsPointData>) {
          for (LsPointSymbol& s : data.symbols) remap_handle(s.handle_341, map);
          remap_handle(data.handle_340, map);
        }
      },
      b.data);
}
// The handle field is passed on whatever the value holds, as no kind is tested here, unlike in the
// next overload.
static void remap_handles(CellValue& v, const HandleRemap& map) { remap_handle(v.handle_value, map); }
static void remap_handles(SemanticValue& v, const HandleRemap& map) {
  // The handle field counts only when the kind says so. For a value of another kind it is left as
  // it is, the same rule as in for_each_extended_reference.
  if (v.kind == SemanticValue::Kind::Handle) remap_handle(v.handle, map);
}

// --- whole objects ---------------------------------------------------------------------------

void remap_handles(StubObject& o, const HandleRemap& map) {
  // The early return spares the walk and the parsing of kept pairs when nothing was renumbered.
  // The overloads for whole objects all start this way and then treat the head.
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_alternative(o.data, map);
  remap_kept_pairs(o.raw_dxf_codes, map);
}

void remap_handles(AssocObject& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_handles(o.data, map);
  remap_kept_pairs(o.raw_dxf_codes, map);
}

void remap_handles(DynamicBlockObject& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_handles(o.data, map);
  remap_kept_pairs(o.raw_dxf_codes, map);
}

void remap_handles(ProxyObject& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  // The object references are structures around a handle; their other fields stay as they are.
  for (ProxyObjectReference& r : o.object_ids) remap_handle(r.handle, map);
  remap_kept_pairs(o.raw_dxf_codes, map);
}

// Its values of the handle kind, its references and its kept pairs.
void remap_handles(RegisteredClassObject& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  for (SemanticProperty& p : o.properties) remap_handles(p.value, map);
  for (ProxyObjectReference& r : o.object_ids) remap_handle(r.handle, map);
  remap_kept_pairs(o.raw_dxf_codes, map);
}

void remap_handles(GeoData& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_handle(o.host_block, map);
}

void remap_handles(Field& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_handle(o.child_handles, map);
  remap_handle(o.object_handles, map);
  // The field's own value and the values in its data are of a value type with its own overload. In
  // a data entry only the second half is walked, so the first is never changed.
  remap_handles(o.value, map);
  for (auto& entry : o.data) remap_handles(entry.second, map);
}

void remap_handles(FieldList& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_handle(o.fields, map);
}

void remap_handles(ContextData& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_handle(o.scale_handle, map);
  // The scale is common to the context records and is treated above; only what depends on the kind
  // held in part goes through the dispatch.
  remap_alternative(o.part, map);
}

void remap_handles(Auxiliary& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_alternative(o.data, map);
}

void remap_handles(LsObject& o, const HandleRemap& map) {
  if (map.empty()) return;
  remap_object_head(o, map);
  remap_alternative(o.body, map);
  // The remaining pairs are typed values here, not text, so the kind of each value decides whether
  // it is a reference, and no group code or hex text is looked at.
  for (SemanticProperty& p : o.remaining_pairs) remap_handles(p.value, map);
}

namespace {

// Calls `follow` with each reference of an extended entity's payload (read only for a
// const one).
template <typename E, typename Follow>
void for_each_extended_reference(E& e, Follow follow) {
  // One walk serves both callers. For a const entity get_if gives pointers to const, so the
  // callback can read the handles but not write them; otherwise it gets the stored handle itself.
  // A payload of any other kind makes no calls.
  if (auto* proxy = std::get_if<ProxyEntityData>(&e.data)) {
    for (auto& r : proxy->object_ids) follow(r.handle);
  } else if (auto* registered = std::get_if<RegisteredClassEntityData>(&e.data)) {
    for (auto& p : registered->properties) {
      // The kind is tested here because the callback receives a bare handle and cannot tell
      // whether the value really is one.
      if (p.value.kind == SemanticValue::Kind::Handle) follow(p.value.handle);
    }
    for (auto& r : registered->object_ids) follow(r.handle);
  }
}

}  // namespace

// Rewrites the payload's references and tells whether a number really changed. The entity's common
// data, such as its owner, is not treated here.
bool remap_extended_entity_handles(ExtendedEntity& e, const HandleRemap& map) {
  if (map.empty()) return false;
  bool changed = false;
  // The callback is passed by value, so it captures changed by reference; a copy of the flag would
  // lose the result. The handle comes by reference so that the new number is stored in the entity.
  for_each_extended_reference(e, [&map, &changed](Handle& h) {
    const Handle before = h;
    remap_handle(h, map);
    // Compares the numbers before and after, so a handle that the map gives back unchanged does
    // not count.
    changed = changed || h != before;
  });
  return changed;
}

// Asks, without writing, whether the map has an entry for one of the payload's references. It
// tests for the key alone: a map of 2F to 2F makes this true, though remap_extended_entity_handles
// would report no change.
bool extended_entity_names_moved(const ExtendedEntity& e, const HandleRemap& map) {
  bool moved = false;
  // Once one reference is found, the rest are still visited but no longer looked up. With an empty
  // map the payload is not walked at all.
  if (!map.empty()) for_each_extended_reference(e, [&](Handle h) { moved = moved || map.count(h) != 0; });
  return moved;
}

}  // namespace dwgforge
