/*
 * Groups the pairs of one dynamic-block object by subclass marker and turns them into a typed
 * payload. The object name is looked up in kBlockNames, which gives a kind and the marker of the
 * object's own class, and the switch in read_dynamic_block_data picks the reader for that kind.
 * The readers nest as the subclasses do: expression, element, then grip, parameter or action. Each
 * takes its fields from under a given marker, so one code can recur at several levels. Nothing is
 * kept between calls; the list readers share only a cursor passed in by the caller.
 */
#include "io/dxf/reader/block_object_reader.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/solid_history_node_reader.h"

namespace dwgforge::io::dxf {
namespace {

// Markers of subclasses shared by several kinds. They are keys into the gathered pairs, so one
// changed letter would make the reads under that marker look in another place.
constexpr std::string_view kEvalExpr = "AcDbEvalExpr";
constexpr std::string_view kBlockElement = "AcDbBlockElement";
constexpr std::string_view kBlockGrip = "AcDbBlockGrip";
constexpr std::string_view kBlockParameter = "AcDbBlockParameter";
constexpr std::string_view kOnePoint = "AcDbBlock1PtParameter";
constexpr std::string_view kTwoPoint = "AcDbBlock2PtParameter";
constexpr std::string_view kConstraint = "AcDbBlockConstraintParameter";
constexpr std::string_view kLinearConstraint = "AcDbBlockLinearConstraintParameter";
constexpr std::string_view kBlockAction = "AcDbBlockAction";
constexpr std::string_view kWithBasePoint = "AcDbBlockActionWithBasePt";
// Bound used by read_lookup_columns for columns that no list in the file describes.
constexpr std::size_t kMaxDefaultLookupColumns = 1024;

// Any nonzero value counts as set, so 2 reads as true just as 1 does.
bool block_flag(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t code) {
  return subclass_int(map, subclass, code) != 0;
}

// Keeps the low 16 bits and reads them as signed, without a range check: 40000 becomes -25536 and
// 65537 becomes 1.
std::int16_t block_low16(std::int32_t v) { return static_cast<std::int16_t>(static_cast<std::uint16_t>(v & 0xFFFF)); }

// The cursor moved on by a count from the file, held at the largest value rather than
// wrapping back to the start of its list.
std::uint64_t block_cursor_after(std::uint64_t cursor, std::uint64_t count) {
  // The test subtracts because cursor + count could itself overflow: with cursor 10 and count
  // UINT64_MAX a plain sum would wrap to 9, while this gives UINT64_MAX.
  return cursor > UINT64_MAX - count ? UINT64_MAX : cursor + count;
}

// A run of count entries from the cursor, all or nothing; the cursor moves by count.
std::vector<std::int32_t> block_pool_run(const std::vector<std::int32_t>& pool, std::uint64_t& cursor,
                                         std::uint64_t count) {
  const std::uint64_t end = block_cursor_after(cursor, count);
  std::vector<std::int32_t> run;
  // With a pool of 5, a cursor at 3 and a count of 4, end is 7 and the run stays empty. Since end
  // is never below cursor, end <= pool.size() proves that both iterators lie inside the pool.
  if (end <= pool.size()) run.assign(pool.begin() + static_cast<std::ptrdiff_t>(cursor), pool.begin() + static_cast<std::ptrdiff_t>(end));
  // The cursor moves even when the run was refused. It then stands past the end, so later runs
  // from this pool are empty too instead of picking up entries that belonged to the refused one.
  cursor = end;
  return run;
}

// Up to count hexadecimal handles from the cursor, cut short at the list's end; the
// cursor moves by the full count.
std::vector<Handle> block_handle_run(const std::vector<std::string_view>& handles, std::uint64_t& cursor,
                                     std::uint64_t count) {
  std::vector<Handle> run;
  // Testing the cursor first keeps the subtraction below from wrapping. A list of 5, a cursor at 3
  // and a count of 4 give n = 2: unlike block_pool_run, the entries that do exist are kept. The
  // reserve also sees n, not the count from the file.
  if (count != 0 && cursor < handles.size()) {
    const std::uint64_t n = std::min<std::uint64_t>(count, handles.size() - cursor);
    run.reserve(static_cast<std::size_t>(n));
    for (std::uint64_t i = 0; i < n; ++i) run.push_back(parse_handle(handles[static_cast<std::size_t>(cursor + i)]));
  }
  cursor = block_cursor_after(cursor, count);
  return run;
}

// The part that one-point and two-point parameters have in common: the element chain and the two
// flags of the parameter subclass.
BlockParameter block_parameter_head(const DxfSubclassPairs& map) {
  BlockParameter p;
  p.element = read_block_element(map);
  p.show_properties = block_flag(map, kBlockParameter, 280);
  p.chain_actions = block_flag(map, kBlockParameter, 281);
  return p;
}

// Copies by position. A shorter list leaves the remaining elements at their defaults, and a longer
// one loses its tail.
template <std::size_t N>
std::array<BlockConnection, N> block_connection_array(const std::vector<BlockConnection>& list) {
  std::array<BlockConnection, N> out;
  for (std::size_t k = 0; k < N && k < list.size(); ++k) out[k] = list[k];
  return out;
}

// An alignment grip's orientation is 140, 150, 160 in text files; binary files have no
// reals under 150 and 160 and carry it as 140, 141, 142, read when 150 and 160 are absent.
Vector3 block_alignment_orientation(const DxfSubclassPairs& map, std::string_view subclass) {
  // One of the two codes is enough to choose the text form, so a text file that leaves out just
  // one of them still reads as a point. Without this test its y and z would be sought under 141
  // and 142.
  const bool text_form = !subclass_values(map, subclass, 150).empty() || !subclass_values(map, subclass, 160).empty();
  if (text_form) return subclass_point(map, subclass, 140);
  return {subclass_real(map, subclass, 140), subclass_real(map, subclass, 141), subclass_real(map, subclass, 142)};
}

// Here 140 is the multiplier and 141 the angle; block_polar_stretch_action has the two codes the
// other way round and reads them itself. Only the low byte of 280 is kept, so 257 becomes 1.
BlockActionOffsets block_offsets(const DxfSubclassPairs& map, std::string_view subclass) {
  BlockActionOffsets o;
  o.distance_multiplier = subclass_real(map, subclass, 140);
  o.angle_offset = subclass_real(map, subclass, 141);
  o.flags = static_cast<std::uint8_t>(subclass_int(map, subclass, 280) & 0xFF);
  return o;
}

// Serves the rotate and scale actions, which differ in subclass and own_connections. The base
// point's two connections use 92, 93 and 301, 302 under kWithBasePoint. The action's own start at
// 94 and 303 under its own marker, so scale, with 3, reads 94 to 96 and 303 to 305.
BlockBasePointAction block_base_point_action(const DxfSubclassPairs& map, std::string_view subclass,
                                             std::size_t own_connections) {
  BlockBasePointAction a;
  a.action.action = read_block_action(map);
  a.action.offset = subclass_point(map, kWithBasePoint, 1011);
  a.action.connections = read_connections(map, kWithBasePoint, 92, 301, 2);
  a.action.dependent = block_flag(map, kWithBasePoint, 280);
  a.action.base_point = subclass_point(map, kWithBasePoint, 1012);
  a.connections = read_connections(map, subclass, 94, 303, own_connections);
  return a;
}

// The 32-bit product, saturating by the sign of the true product.
std::int32_t block_saturating_product(std::int32_t a, std::int32_t b) {
  // Both factors are widened first, because the product of two 32-bit values fits in 64 bits.
  // 65536 times 65536 gives 4294967296, which is then clamped to 2147483647.
  const std::int64_t p = static_cast<std::int64_t>(a) * static_cast<std::int64_t>(b);
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(p, INT32_MIN, INT32_MAX));
}

BlockLookupAction block_lookup_action(const DxfSubclassPairs& map) {
  constexpr std::string_view sub = "AcDbBlockLookupAction";
  BlockLookupAction a;
  a.row_count = subclass_int(map, sub, 92);
  a.column_count = subclass_int(map, sub, 93);
  // The seven lists have one type, so the compiler cannot notice a swap: their order must match
  // the structured binding in read_lookup_columns. A negative column count is raised to 0 before
  // the cast, which would otherwise turn it into a huge size.
  a.columns = read_lookup_columns({subclass_values(map, sub, 94), subclass_values(map, sub, 95),
                                   subclass_values(map, sub, 96), subclass_values(map, sub, 305),
                                   subclass_values(map, sub, 304), subclass_values(map, sub, 282),
                                   subclass_values(map, sub, 281)},
                                  static_cast<std::size_t>(std::max(a.column_count, 0)));
  a.action = read_block_action(map);
  // One expression text is asked for per cell, so 3 rows and 2 columns ask for 6. A product below
  // zero asks for none.
  const std::int32_t cells = block_saturating_product(a.row_count, a.column_count);
  a.expressions = take_texts(subclass_values(map, sub, 302), static_cast<std::size_t>(std::max(cells, 0)));
  a.flag_280 = block_flag(map, sub, 280);
  return a;
}

BlockStretchAction block_stretch_action(const DxfSubclassPairs& map) {
  constexpr std::string_view sub = "AcDbBlockStretchAction";
  BlockStretchAction a;
  a.connections = block_connection_array<2>(read_connections(map, sub, 92, 301, 2));
  a.points = parse_point2_list(subclass_values(map, sub, 1011), subclass_values(map, sub, 1021));
  // One pool of indexes serves two lists. With handle counts 2 and 1 under 74 and a code count of
  // 3 under 76, the handles take entries 0 to 1 and then 2, and the codes take 3 to 5. The handles
  // must therefore be read first, and both calls must use the same cursor.
  const std::vector<std::int32_t> pool = parse_int_list(subclass_values(map, sub, 94));
  std::uint64_t cursor = 0;
  a.handles = read_stretch_handles(subclass_values(map, sub, 331), parse_count_list(subclass_values(map, sub, 74)),
                                   pool, cursor);
  a.codes = read_stretch_codes(subclass_values(map, sub, 95), parse_count_list(subclass_values(map, sub, 76)), pool,
                               cursor);
  a.action = read_block_action(map);
  a.offsets = block_offsets(map, sub);
  return a;
}

std::variant<BlockPolarStretchAction, CadError> block_polar_stretch_action(const DxfSubclassPairs& map) {
  constexpr std::string_view sub = "AcDbBlockPolarStretchAction";
  // A nonzero 77 ends the read before anything is built. The error is passed on by
  // read_dynamic_block_data and read_dynamic_block_object, so no partial object comes back.
  if (subclass_int(map, sub, 77) != 0) return CadError::make(CadErrorKind::NotImplemented, "DXF polar stretch extension data");
  BlockPolarStretchAction a;
  a.connections = connections_to_array6(read_connections(map, sub, 92, 301, 6));
  a.points = parse_point2_list(subclass_values(map, sub, 1011), subclass_values(map, sub, 1021));
  // Code 76 is the index pool here, while in block_stretch_action the pool is 94 and 76 holds
  // counts. Bindings and then codes draw on it through one cursor, so their order matters here
  // too.
  const std::vector<std::int32_t> pool = parse_int_list(subclass_values(map, sub, 76));
  std::uint64_t cursor = 0;
  a.bindings = read_polar_stretch_bindings(subclass_values(map, sub, 332), subclass_values(map, sub, 75), pool, cursor);
  a.codes = read_polar_stretch_codes(subclass_values(map, sub, 98), subclass_values(map, sub, 79), pool, cursor);
  a.action = read_block_action(map);
  // A plain list without index runs, separate from the 332 handles bound above.
  a.handles = parse_handle_list(subclass_values(map, sub, 331));
  a.distance_multiplier = subclass_real(map, sub, 141);
  a.angle_offset = subclass_real(map, sub, 140);
  return a;
}

BlockUserParameter block_user_parameter(const DxfSubclassPairs& map) {
  constexpr std::string_view sub = "AcDbBlockUserParameter";
  BlockUserParameter u;
  // The value code is the first 70 and the flags the first 90; a short or long value
  // is the last pair of its code, the same pair when the file gives only one.
  u.value_code = block_low16(subclass_int_at(map, sub, 70, 0));
  // The code decides which type the value takes. Pairs 70 = 70 and then 70 = 5 give value code 70
  // and value 5; the first pair alone gives 70 for both. A code without a case leaves the value as
  // it was constructed.
  switch (u.value_code) {
    case 1: u.value.emplace<std::string>(subclass_text(map, sub, 1)); break;
    case 10: u.value.emplace<BlockEvalPoint>(BlockEvalPoint{subclass_real(map, sub, 10), subclass_real(map, sub, 20)}); break;
    case 40: u.value.emplace<double>(subclass_real(map, sub, 40)); break;
    case 70: u.value.emplace<std::int16_t>(block_low16(subclass_int(map, sub, 70))); break;
    case 90: u.value.emplace<std::int32_t>(subclass_int(map, sub, 90)); break;
    case 91: u.value.emplace<Handle>(parse_integer_handle(subclass_text(map, sub, 91))); break;
    default: break;
  }
  u.parameter = read_block_one_point_parameter(map);
  // The first 90, where case 90 above took the last: with value code 90, the pairs 90 = 1 and 90 =
  // 12 give flags 1 and value 12.
  u.flags = block_low16(subclass_int_at(map, sub, 90, 0));
  u.associated_variable = subclass_handle(map, sub, 330);
  u.expression = subclass_text(map, sub, 301);
  u.value_type = block_low16(subclass_int(map, sub, 170));
  return u;
}

BlockVisibilityParameter block_visibility_parameter(const DxfSubclassPairs& map) {
  constexpr std::string_view sub = "AcDbBlockVisibilityParameter";
  // The base chain is read once in its nested form and then copied field by field, because the
  // target record is flat. A field added to the element or the expression does not reach this
  // record until it is copied here as well.
  const BlockOnePointParameter one = read_block_one_point_parameter(map);
  const BlockElement& e = one.parameter.element;
  BlockVisibilityParameter v;
  v.handle = map.handle;
  v.owner = map.owner;
  v.eval_parent_id = e.eval.parent_id;
  v.eval_major = e.eval.major;
  v.eval_minor = e.eval.minor;
  v.eval_value_code = e.eval.value_code;
  v.eval_value = e.eval.value;
  v.eval_node_id = e.eval.node_id;
  v.element_name = e.name;
  v.element_major = e.major;
  v.element_minor = e.minor;
  v.element_eed_1071 = e.eed_1071;
  v.show_properties = one.parameter.show_properties;
  v.chain_actions = one.parameter.chain_actions;
  v.name = subclass_text(map, sub, 301);
  v.description = subclass_text(map, sub, 302);
  v.def_point = one.definition_point;
  // The bound is the size of property_info, so one.properties must have at least as many elements.
  for (std::size_t k = 0; k < v.property_info.size(); ++k) v.property_info[k].connections = one.properties[k].connections;
  v.property_info_count = one.property_count;
  v.is_initialized = block_flag(map, sub, 281);
  v.unknown_bool = block_flag(map, sub, 91);
  v.all_blocks = parse_handle_list(subclass_values(map, sub, 331));
  // 303 gives the state names, 94 and 95 the number of blocks and parameters in each state, and
  // 332 and 333 the handles that those counts divide up.
  v.states = read_visibility_states(subclass_values(map, sub, 303), subclass_values(map, sub, 94),
                                    subclass_values(map, sub, 95), subclass_values(map, sub, 332),
                                    subclass_values(map, sub, 333));
  return v;
}

// Common reader for the diametric and radial constraints. Record needs just the members assigned
// here, so another type with the same members can use it. The value set takes its reals from 128
// to 131, clear of the distance at 140.
template <typename Record>
Record block_distance_like(const DxfSubclassPairs& map, std::string_view sub) {
  Record r;
  r.constraint = read_block_constraint_parameter(map);
  r.expression_name = subclass_text(map, sub, 305);
  r.expression_description = subclass_text(map, sub, 306);
  r.distance = subclass_real(map, sub, 140);
  r.value_set = read_value_set(map, sub, 96, 128, 307);
  return r;
}

// Links a record name in the file to the kind that selects a reader and to the marker under which
// the object's own fields stand. The views refer to string literals, so they stay valid after a
// lookup returns.
struct BlockNameRow {
  std::string_view name;
  DynamicBlockKind kind;
  std::string_view class_name;
};

// The class name is stored because it cannot be derived from the record name: BLOCKROTATEACTION
// goes with AcDbBlockRotationAction. The search stops at the first equal name, so a second row
// with the same name would never be reached.
constexpr BlockNameRow kBlockNames[] = {
    {"ACDB_DYNAMICBLOCKPROXYNODE", DynamicBlockKind::ProxyNode, "AcDbDynamicBlockProxyNode"},
    {"ACAD_EVALUATION_GRAPH", DynamicBlockKind::EvaluationGraph, "AcDbEvalGraph"},
    {"BLOCKGRIPLOCATIONCOMPONENT", DynamicBlockKind::GripLocationComponent, "AcDbBlockGripExpr"},
    {"BLOCKALIGNMENTGRIP", DynamicBlockKind::AlignmentGrip, "AcDbBlockAlignmentGrip"},
    {"BLOCKFLIPGRIP", DynamicBlockKind::FlipGrip, "AcDbBlockFlipGrip"},
    {"BLOCKLINEARGRIP", DynamicBlockKind::LinearGrip, "AcDbBlockLinearGrip"},
    {"BLOCKLOOKUPGRIP", DynamicBlockKind::LookupGrip, "AcDbBlockLookupGrip"},
    {"BLOCKPOLARGRIP", DynamicBlockKind::PolarGrip, "AcDbBlockPolarGrip"},
    {"BLOCKROTATIONGRIP", DynamicBlockKind::RotationGrip, "AcDbBlockRotationGrip"},
    {"BLOCKVISIBILITYGRIP", DynamicBlockKind::VisibilityGrip, "AcDbBlockVisibilityGrip"},
    {"BLOCKXYGRIP", DynamicBlockKind::XYGrip, "AcDbBlockXYGrip"},
    {"BLOCKPROPERTIESTABLEGRIP", DynamicBlockKind::PropertiesTableGrip, "AcDbBlockPropertiesTableGrip"},
    {"BLOCKALIGNMENTPARAMETER", DynamicBlockKind::AlignmentParameter, "AcDbBlockAlignmentParameter"},
    {"BLOCKBASEPOINTPARAMETER", DynamicBlockKind::BasePointParameter, "AcDbBlockBasepointParameter"},
    {"BLOCKFLIPPARAMETER", DynamicBlockKind::FlipParameter, "AcDbBlockFlipParameter"},
    {"BLOCKLINEARPARAMETER", DynamicBlockKind::LinearParameter, "AcDbBlockLinearParameter"},
    {"BLOCKLOOKUPPARAMETER", DynamicBlockKind::LookupParameter, "AcDbBlockLookupParameter"},
    {"BLOCKPOINTPARAMETER", DynamicBlockKind::PointParameter, "AcDbBlockPointParameter"},
    {"BLOCKPOLARPARAMETER", DynamicBlockKind::PolarParameter, "AcDbBlockPolarParameter"},
    {"BLOCKROTATIONPARAMETER", DynamicBlockKind::RotationParameter, "AcDbBlockRotationParameter"},
    {"BLOCKUSERPARAMETER", DynamicBlockKind::UserParameter, "AcDbBlockUserParameter"},
    {"BLOCKVISIBILITYPARAMETER", DynamicBlockKind::VisibilityParameter, "AcDbBlockVisibilityParameter"},
    {"BLOCKXYPARAMETER", DynamicBlockKind::XYParameter, "AcDbBlockXYParameter"},
    {"BLOCKANGULARCONSTRAINTPARAMETER", DynamicBlockKind::AngularConstraintParameter,
     "AcDbBlockAngularConstraintParameter"},
    {"BLOCKDIAMETRICCONSTRAINTPARAMETER", DynamicBlockKind::DiametricConstraintParameter,
     "AcDbBlockDiametricConstraintParameter"},
    {"BLOCKRADIALCONSTRAINTPARAMETER", DynamicBlockKind::RadialConstraintParameter,
     "AcDbBlockRadialConstraintParameter"},
    {"BLOCKALIGNEDCONSTRAINTPARAMETER", DynamicBlockKind::AlignedConstraintParameter,
     "AcDbBlockAlignedConstraintParameter"},
    {"BLOCKLINEARCONSTRAINTPARAMETER", DynamicBlockKind::LinearConstraintParameter,
     "AcDbBlockLinearConstraintParameter"},
    {"BLOCKHORIZONTALCONSTRAINTPARAMETER", DynamicBlockKind::HorizontalConstraintParameter,
     "AcDbBlockHorizontalConstraintParameter"},
    {"BLOCKVERTICALCONSTRAINTPARAMETER", DynamicBlockKind::VerticalConstraintParameter,
     "AcDbBlockVerticalConstraintParameter"},
    {"BLOCKMOVEACTION", DynamicBlockKind::MoveAction, "AcDbBlockMoveAction"},
    {"BLOCKFLIPACTION", DynamicBlockKind::FlipAction, "AcDbBlockFlipAction"},
    {"BLOCKROTATEACTION", DynamicBlockKind::RotateAction, "AcDbBlockRotationAction"},
    {"BLOCKSCALEACTION", DynamicBlockKind::ScaleAction, "AcDbBlockScaleAction"},
    {"BLOCKARRAYACTION", DynamicBlockKind::ArrayAction, "AcDbBlockArrayAction"},
    {"BLOCKLOOKUPACTION", DynamicBlockKind::LookupAction, "AcDbBlockLookupAction"},
    {"BLOCKSTRETCHACTION", DynamicBlockKind::StretchAction, "AcDbBlockStretchAction"},
    {"BLOCKPOLARSTRETCHACTION", DynamicBlockKind::PolarStretchAction, "AcDbBlockPolarStretchAction"},
    {"ACDB_BLOCKREPRESENTATION_DATA", DynamicBlockKind::Representation, "AcDbBlockRepresentationData"},
    {"ACDB_DYNAMICBLOCKPURGEPREVENTER_VERSION", DynamicBlockKind::Representation, "AcDbDynamicBlockPurgePreventer"},
    {"BLOCKPARAMDEPENDENCYBODY", DynamicBlockKind::ParameterDependencyBody, "AcDbBlockParameterDependencyBody"},
    {"ACDBBLOCKPARAMDEPENDENCYBODY", DynamicBlockKind::ParameterDependencyBody, "AcDbBlockParameterDependencyBody"},
};

}  // namespace

// The marker is a parameter because two record names lead here, and each has these two fields
// under a subclass of its own.
BlockRepresentationData read_block_representation(const DxfSubclassPairs& map, std::string_view subclass) {
  return BlockRepresentationData{block_low16(subclass_int(map, subclass, 70)), subclass_handle(map, subclass, 340)};
}

// Code 90 stands for a different version in each of three subclasses, so each is read under its
// own marker and cut to its low 16 bits.
BlockParameterDependencyBody read_block_parameter_dependency_body(const DxfSubclassPairs& map) {
  constexpr std::string_view dim_base = "AcDbImpAssocDimDependencyBodyBase";
  BlockParameterDependencyBody b;
  b.dependency_body_version = block_low16(subclass_int(map, "AcDbAssocDependencyBody", 90));
  b.dimension_base_version = block_low16(subclass_int(map, dim_base, 90));
  b.name = subclass_text(map, dim_base, 1);
  b.class_version = block_low16(subclass_int(map, "AcDbBlockParameterDependencyBody", 90));
  return b;
}

BlockEvalExpression read_block_eval_expression(const DxfSubclassPairs& map) {
  BlockEvalExpression e;
  e.parent_id = -1;
  // The first 70 is the value code. When it is absent or does not parse, value_code becomes -9999
  // and no value is read, though the versions and the node id below still are.
  const std::vector<std::string_view> codes = subclass_values(map, kEvalExpr, 70);
  const std::optional<std::int16_t> value_code = codes.empty() ? std::nullopt : parse_short_text(codes.front());
  e.value_code = value_code.value_or(-9999);
  if (value_code) {
    switch (*value_code) {
      case 1: e.value.emplace<std::string>(subclass_text(map, kEvalExpr, 1)); break;
      // A point's y has the code ten above its x, so 10 goes with 20 and 11 with 21.
      case 10:
      case 11:
        e.value.emplace<BlockEvalPoint>(
            BlockEvalPoint{subclass_real(map, kEvalExpr, *value_code), subclass_real(map, kEvalExpr, *value_code + 10)});
        break;
      case 40: {
        // When both are present, a real under 140 wins over one under 40.
        const bool has_140 = !subclass_values(map, kEvalExpr, 140).empty();
        e.value.emplace<double>(subclass_real(map, kEvalExpr, has_140 ? 140 : 40));
        break;
      }
      // The first 70 was the value code, so the value is the second. With one 70 alone the value
      // is 0, whereas block_user_parameter takes that same pair again.
      case 70: e.value.emplace<std::int16_t>(codes.size() > 1 ? parse_short_text(codes[1]).value_or(0) : 0); break;
      case 90: {
        // Code 90 carries both the node id, as the first pair, and the long value, as the last.
        // Pairs 90 = 7, 70 = 90, 90 = 42 give node id 7 and value 42; a lone 90 fills both.
        const std::vector<std::string_view> longs = subclass_values(map, kEvalExpr, 90);
        e.value.emplace<std::int32_t>(longs.empty() ? 0 : parse_signed_text(longs.back()).value_or(0));
        break;
      }
      case 91: e.value.emplace<Handle>(parse_integer_handle(subclass_text(map, kEvalExpr, 91))); break;
      default: break;
    }
  }
  e.major = subclass_int(map, kEvalExpr, 98);
  e.minor = subclass_int(map, kEvalExpr, 99);
  // Taken whatever the value code was; 0 when there is no 90 or its text does not parse.
  const std::vector<std::string_view> ids = subclass_values(map, kEvalExpr, 90);
  e.node_id = ids.empty() ? 0 : parse_signed_text(ids.front()).value_or(0);
  return e;
}

BlockElement read_block_element(const DxfSubclassPairs& map) {
  BlockElement e;
  e.eval = read_block_eval_expression(map);
  e.name = subclass_text(map, kBlockElement, 300);
  // The expression has its own 98 and 99, already read into e.eval under the other marker, so the
  // two version pairs do not mix.
  e.major = subclass_int(map, kBlockElement, 98);
  e.minor = subclass_int(map, kBlockElement, 99);
  e.eed_1071 = subclass_int(map, kBlockElement, 1071);
  return e;
}

BlockGrip read_block_grip(const DxfSubclassPairs& map) {
  BlockGrip g;
  g.element = read_block_element(map);
  g.flags_91 = subclass_int(map, kBlockGrip, 91);
  g.flags_92 = subclass_int(map, kBlockGrip, 92);
  // Each coordinate is looked up by its own code, so x, y and z are read independently of one
  // another.
  g.location = {subclass_real(map, kBlockGrip, 1010), subclass_real(map, kBlockGrip, 1020),
                subclass_real(map, kBlockGrip, 1030)};
  g.insert_cycling = block_flag(map, kBlockGrip, 280);
  g.insert_cycling_weight = subclass_int(map, kBlockGrip, 93);
  return g;
}

BlockParameterProperty read_parameter_property(const DxfSubclassPairs& map, std::string_view subclass,
                                               std::int32_t code, std::int32_t name_code) {
  const std::vector<std::string_view> codes = subclass_values(map, subclass, code);
  const std::vector<std::string_view> names = subclass_values(map, subclass, name_code);
  BlockParameterProperty p;
  // Codes and names are parallel lists matched by position, and the longer one sets the length.
  // Codes 5, 6, 7 with names A, B give three connections, the last with code 7 and a default name.
  const std::size_t n = std::max(codes.size(), names.size());
  p.connections.resize(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (i < codes.size()) p.connections[i].code = parse_signed_text(codes[i]).value_or(0);
    if (i < names.size()) p.connections[i].name = std::string(names[i]);
  }
  return p;
}

// The reals sit at four consecutive codes: a real_code of 128 means minimum 128, maximum 129,
// increment 130 and the list of allowed values 131. A caller must pick a base whose four codes do
// not meet another real of the same subclass.
BlockParameterValueSet read_value_set(const DxfSubclassPairs& map, std::string_view subclass, std::int32_t flags_code,
                                      std::int32_t real_code, std::int32_t description_code) {
  BlockParameterValueSet v;
  v.description = subclass_text(map, subclass, description_code);
  v.flags = subclass_int(map, subclass, flags_code);
  v.minimum = subclass_real(map, subclass, real_code);
  v.maximum = subclass_real(map, subclass, real_code + 1);
  v.increment = subclass_real(map, subclass, real_code + 2);
  v.values = parse_real_list(subclass_values(map, subclass, real_code + 3));
  return v;
}

BlockOnePointParameter read_block_one_point_parameter(const DxfSubclassPairs& map) {
  BlockOnePointParameter p;
  p.parameter = block_parameter_head(map);
  p.definition_point = subclass_point(map, kOnePoint, 1010);
  // The two properties use neighbouring codes, 91 with 301 and 92 with 302. The count under 93 is
  // stored as the file gives it and does not steer these reads.
  p.properties[0] = read_parameter_property(map, kOnePoint, 91, 301);
  p.properties[1] = read_parameter_property(map, kOnePoint, 92, 302);
  p.property_count = subclass_int(map, kOnePoint, 93);
  return p;
}

BlockTwoPointParameter read_block_two_point_parameter(const DxfSubclassPairs& map) {
  BlockTwoPointParameter p;
  // 91 is a list here, matched to the array by position. Surplus states are ignored, and missing
  // ones keep their default.
  const std::vector<std::string_view> states = subclass_values(map, kTwoPoint, 91);
  for (std::size_t i = 0; i < p.property_states.size() && i < states.size(); ++i)
    p.property_states[i] = parse_signed_text(states[i]).value_or(0);
  p.parameter = block_parameter_head(map);
  p.definition_base_point = subclass_point(map, kTwoPoint, 1010);
  p.definition_end_point = subclass_point(map, kTwoPoint, 1011);
  // Property k uses 92 + k and 301 + k, so the four cover 92 to 95 and 301 to 304.
  for (std::int32_t k = 0; k < 4; ++k)
    p.properties[static_cast<std::size_t>(k)] = read_parameter_property(map, kTwoPoint, 92 + k, 301 + k);
  p.parameter_base_location = block_low16(subclass_int(map, kTwoPoint, 177));
  return p;
}

// Adds the dependency handle to a two-point parameter. The angular, distance and linear constraint
// readers all start from this result.
BlockConstraintParameter read_block_constraint_parameter(const DxfSubclassPairs& map) {
  BlockConstraintParameter c;
  c.parameter = read_block_two_point_parameter(map);
  c.dependency = subclass_handle(map, kConstraint, 330);
  return c;
}

// Serves the aligned, linear, horizontal and vertical kinds. Their expression and value stand
// under the linear constraint's marker, which for three of the four is not the class name in the
// table, so the marker is fixed here and not passed in.
BlockLinearConstraintParameter read_block_linear_constraint_parameter(const DxfSubclassPairs& map) {
  BlockLinearConstraintParameter c;
  c.constraint = read_block_constraint_parameter(map);
  c.expression_name = subclass_text(map, kLinearConstraint, 305);
  c.expression_description = subclass_text(map, kLinearConstraint, 306);
  c.value = subclass_real(map, kLinearConstraint, 140);
  c.value_set = read_value_set(map, kLinearConstraint, 96, 128, 307);
  return c;
}

BlockAction read_block_action(const DxfSubclassPairs& map) {
  BlockAction a;
  a.element = read_block_element(map);
  a.display_location = subclass_point(map, kBlockAction, 1010);
  // Dependencies and action ids can repeat, so every pair of their code is gathered, while the
  // location above is a single point.
  a.dependencies = parse_handle_list(subclass_values(map, kBlockAction, 330));
  a.action_ids = parse_int_list(subclass_values(map, kBlockAction, 91));
  return a;
}

std::vector<BlockConnection> read_connections(const DxfSubclassPairs& map, std::string_view subclass,
                                              std::int32_t code, std::int32_t name_code, std::size_t count) {
  // The result has exactly count entries, so callers can copy it into fixed arrays by position.
  // Entry i comes from code + i and name_code + i: 92, 301 and a count of 6 read 92 to 97 and 301
  // to 306.
  std::vector<BlockConnection> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto offset = static_cast<std::int32_t>(i);
    out[i].code = subclass_int(map, subclass, code + offset);
    out[i].name = subclass_text(map, subclass, name_code + offset);
  }
  return out;
}

std::array<BlockConnection, 4> connections_to_array4(const std::vector<BlockConnection>& list) {
  return block_connection_array<4>(list);
}

std::array<BlockConnection, 6> connections_to_array6(const std::vector<BlockConnection>& list) {
  return block_connection_array<6>(list);
}

std::vector<std::int32_t> take_from_index_pool(const std::vector<std::int32_t>& pool, std::uint64_t& cursor,
                                               std::string_view count) {
  // A count that does not parse is taken as 0, which gives an empty run and leaves a cursor inside
  // the pool where it was.
  return block_pool_run(pool, cursor, parse_unsigned_text(count).value_or(0));
}

std::vector<BlockStretchHandle> read_stretch_handles(const std::vector<std::string_view>& handles,
                                                     const std::vector<std::uint64_t>& counts,
                                                     const std::vector<std::int32_t>& pool, std::uint64_t& cursor) {
  std::vector<BlockStretchHandle> out;
  out.reserve(handles.size());
  for (std::size_t i = 0; i < handles.size(); ++i) {
    BlockStretchHandle h;
    h.handle = parse_handle(handles[i]);
    // The handles set the length of the result. From a cursor at 0, three handles with counts 2
    // and 1 take entries 0 to 1, entry 2 and nothing, and the cursor ends at 3.
    h.indexes = block_pool_run(pool, cursor, i < counts.size() ? counts[i] : 0);
    out.push_back(std::move(h));
  }
  return out;
}

std::vector<BlockStretchCode> read_stretch_codes(const std::vector<std::string_view>& codes,
                                                 const std::vector<std::uint64_t>& counts,
                                                 const std::vector<std::int32_t>& pool, std::uint64_t& cursor) {
  std::vector<BlockStretchCode> out;
  out.reserve(codes.size());
  for (std::size_t i = 0; i < codes.size(); ++i) {
    BlockStretchCode c;
    c.code = parse_signed_text(codes[i]).value_or(0);
    // Goes on from the cursor left by read_stretch_handles, so it must be given the same pool; a
    // fresh cursor would hand the handles' indexes to the codes.
    c.indexes = block_pool_run(pool, cursor, i < counts.size() ? counts[i] : 0);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<BlockStretchHandle> read_polar_stretch_bindings(const std::vector<std::string_view>& handles,
                                                            const std::vector<std::string_view>& counts,
                                                            const std::vector<std::int32_t>& pool,
                                                            std::uint64_t& cursor) {
  std::vector<BlockStretchHandle> out;
  // Here the shorter list sets the length, so a handle without a count is dropped, where
  // read_stretch_handles keeps it with no indexes.
  const std::size_t n = std::min(handles.size(), counts.size());
  out.reserve(n);
  for (std::size_t j = 0; j < n; ++j)
    out.push_back({parse_handle(handles[j]), take_from_index_pool(pool, cursor, counts[j])});
  return out;
}

std::vector<BlockStretchCode> read_polar_stretch_codes(const std::vector<std::string_view>& codes,
                                                       const std::vector<std::string_view>& counts,
                                                       const std::vector<std::int32_t>& pool, std::uint64_t& cursor) {
  std::vector<BlockStretchCode> out;
  // Cut to the shorter list as the bindings are. The loop must run in file order, because the
  // cursor position alone decides which part of the pool a code receives.
  const std::size_t n = std::min(codes.size(), counts.size());
  out.reserve(n);
  for (std::size_t j = 0; j < n; ++j)
    out.push_back({parse_signed_text(codes[j]).value_or(0), take_from_index_pool(pool, cursor, counts[j])});
  return out;
}

std::vector<BlockLookupColumn> read_lookup_columns(const std::array<std::vector<std::string_view>, 7>& lists,
                                                   std::size_t column_count) {
  // Each list holds one field for all columns, and entry i of a list belongs to column i.
  const auto& [ids, value_types, property_types, unmatched, connection, lookup, writable] = lists;
  // A list may be shorter than the number of columns: a missing or unreadable number is 0 and a
  // missing text is empty.
  auto number = [](const std::vector<std::string_view>& list, std::size_t i) {
    return i < list.size() ? parse_signed_text(list[i]).value_or(0) : 0;
  };
  auto text = [](const std::vector<std::string_view>& list, std::size_t i) {
    return i < list.size() ? std::string(list[i]) : std::string();
  };
  // The count comes from the file: columns past every list are all defaults, so a
  // count far beyond the lists is held to a bound instead of being allocated.
  std::size_t longest = 0;
  for (const auto& list : lists) longest = std::max(longest, list.size());
  // A count of 1000000 with lists of at most 3 entries gives 1024 columns, and a count of 2000
  // with a longest list of 1500 gives 1500. A count of 5 with a list of 8 gives 5, so entries past
  // the count are left out.
  const std::size_t n = std::min(column_count, std::max(longest, kMaxDefaultLookupColumns));
  std::vector<BlockLookupColumn> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    BlockLookupColumn c;
    c.node_id = number(ids, i);
    c.value_type = number(value_types, i);
    c.property_type = number(property_types, i);
    c.lookup_property = number(lookup, i) != 0;
    c.unmatched_name = text(unmatched, i);
    c.writable = number(writable, i) != 0;
    c.connection_name = text(connection, i);
    out.push_back(std::move(c));
  }
  return out;
}

std::vector<BlockVisibilityState> read_visibility_states(const std::vector<std::string_view>& names,
                                                         const std::vector<std::string_view>& block_counts,
                                                         const std::vector<std::string_view>& param_counts,
                                                         const std::vector<std::string_view>& block_handles,
                                                         const std::vector<std::string_view>& param_handles) {
  std::vector<BlockVisibilityState> out;
  out.reserve(names.size());
  // Blocks and parameters advance separately, each through its own handle list. The cursors live
  // outside the loop because a state begins where the one before it ended: block counts 2 and 1
  // give handles 0 and 1 to the first state and handle 2 to the second.
  std::uint64_t block_cursor = 0, param_cursor = 0;
  for (std::size_t j = 0; j < names.size(); ++j) {
    // The names decide how many states there are. A state whose count is missing or unreadable
    // gets no handles and does not move the cursor.
    const std::uint64_t nb = j < block_counts.size() ? parse_unsigned_text(block_counts[j]).value_or(0) : 0;
    const std::uint64_t np = j < param_counts.size() ? parse_unsigned_text(param_counts[j]).value_or(0) : 0;
    BlockVisibilityState s;
    s.visible_blocks = block_handle_run(block_handles, block_cursor, nb);
    s.visible_params = block_handle_run(param_handles, param_cursor, np);
    s.name = std::string(names[j]);
    out.push_back(std::move(s));
  }
  return out;
}

std::optional<DynamicBlockObjectName> dynamic_block_object_name(std::string_view name) {
  // The comparison is exact, so a name in lower case finds no row.
  for (const BlockNameRow& row : kBlockNames)
    if (row.name == name) return DynamicBlockObjectName{row.kind, row.class_name};
  return std::nullopt;
}

std::variant<DynamicBlockData, CadError> read_dynamic_block_data(std::string_view name, const DxfSubclassPairs& map) {
  using K = DynamicBlockKind;
  DynamicBlockData d;
  const auto row = dynamic_block_object_name(name);
  // An unlisted name is not an error: the data comes back as constructed, and
  // read_dynamic_block_object still keeps the raw pairs.
  if (!row) return d;
  d.kind = row->kind;
  // Several readers below take just the map and repeat this marker as a constant of their own, so
  // a class name changed in the table must be changed there as well.
  const std::string_view sub = row->class_name;
  switch (row->kind) {
    case K::ProxyNode: d.payload = read_block_eval_expression(map); break;
    case K::Representation: d.payload = read_block_representation(map, sub); break;
    case K::ParameterDependencyBody: d.payload = read_block_parameter_dependency_body(map); break;
    case K::EvaluationGraph: d.payload = read_block_evaluation_graph(map); break;
    case K::GripLocationComponent:
      d.payload = BlockGripExpression{read_block_eval_expression(map), subclass_int(map, sub, 91),
                                      subclass_text(map, sub, 300)};
      break;
    // The alignment grip has its own orientation reader because its codes depend on the form of
    // the file; the linear grip uses the common one.
    case K::AlignmentGrip: d.payload = BlockOrientedGrip{read_block_grip(map), block_alignment_orientation(map, sub)}; break;
    case K::LinearGrip: d.payload = BlockOrientedGrip{read_block_grip(map), subclass_orientation(map, sub)}; break;
    case K::FlipGrip: {
      BlockFlipGrip g;
      g.grip = read_block_grip(map);
      // This 93 stands under the flip grip's marker and is not the 93 that read_block_grip takes
      // as the cycling weight.
      g.combined_state = subclass_int(map, sub, 93);
      g.orientation = subclass_orientation(map, sub);
      d.payload = std::move(g);
      break;
    }
    // No field of their own is read for these six grips, so the kind is what tells their payloads
    // apart.
    case K::LookupGrip:
    case K::PolarGrip:
    case K::RotationGrip:
    case K::VisibilityGrip:
    case K::XYGrip:
    case K::PropertiesTableGrip: d.payload = read_block_grip(map); break;
    case K::AlignmentParameter:
      d.payload = BlockAlignmentParameter{read_block_two_point_parameter(map), block_flag(map, sub, 280)};
      break;
    case K::BasePointParameter:
      d.payload = BlockBasePointParameter{read_block_one_point_parameter(map), subclass_point(map, sub, 1011),
                                          subclass_point(map, sub, 1012)};
      break;
    case K::FlipParameter: {
      BlockFlipParameter p;
      p.parameter = read_block_two_point_parameter(map);
      p.flip_label = subclass_text(map, sub, 305);
      p.flip_label_description = subclass_text(map, sub, 306);
      p.base_state_label = subclass_text(map, sub, 307);
      p.flipped_state_label = subclass_text(map, sub, 308);
      p.definition_label_point = subclass_point(map, sub, 1012);
      p.flags_96 = subclass_int(map, sub, 96);
      p.tooltip = subclass_text(map, sub, 309);
      d.payload = std::move(p);
      break;
    }
    case K::LinearParameter: {
      BlockLinearParameter p;
      p.parameter = read_block_two_point_parameter(map);
      p.distance_name = subclass_text(map, sub, 305);
      p.distance_description = subclass_text(map, sub, 306);
      p.distance = subclass_real(map, sub, 140);
      // The base is 141 here, not the 128 of the constraints, so the set covers 141 to 144, just
      // after the distance at 140.
      p.value_set = read_value_set(map, sub, 96, 141, 307);
      d.payload = std::move(p);
      break;
    }
    case K::LookupParameter:
      d.payload = BlockLookupParameter{read_block_one_point_parameter(map), subclass_int(map, sub, 94),
                                       subclass_text(map, sub, 303), subclass_text(map, sub, 304)};
      break;
    case K::PointParameter:
      d.payload = BlockPointParameter{read_block_one_point_parameter(map), subclass_text(map, sub, 303),
                                      subclass_text(map, sub, 304), subclass_point(map, sub, 1011)};
      break;
    case K::PolarParameter: {
      BlockPolarParameter p;
      p.parameter = read_block_two_point_parameter(map);
      p.distance_name = subclass_text(map, sub, 305);
      p.distance_description = subclass_text(map, sub, 306);
      p.angle_name = subclass_text(map, sub, 307);
      p.angle_description = subclass_text(map, sub, 308);
      p.offset = subclass_real(map, sub, 140);
      // The angle set covers 145 to 148 and the distance set 141 to 144. The bases are four apart,
      // which is the least that keeps the two sets from sharing a code.
      p.angle_value_set = read_value_set(map, sub, 97, 145, 410);
      p.distance_value_set = read_value_set(map, sub, 96, 141, 309);
      d.payload = std::move(p);
      break;
    }
    case K::RotationParameter: {
      BlockRotationParameter p;
      p.parameter = read_block_two_point_parameter(map);
      p.definition_base_angle_point = subclass_point(map, sub, 1011);
      p.angle_name = subclass_text(map, sub, 305);
      p.angle_description = subclass_text(map, sub, 306);
      p.angle = subclass_real(map, sub, 140);
      p.value_set = read_value_set(map, sub, 96, 141, 307);
      d.payload = std::move(p);
      break;
    }
    case K::UserParameter: d.payload = block_user_parameter(map); break;
    case K::VisibilityParameter: d.payload = block_visibility_parameter(map); break;
    case K::XYParameter: {
      BlockXYParameter p;
      p.parameter = read_block_two_point_parameter(map);
      // In the labels and values y has the lower code: 305 and 307 are its label and description
      // and 140 its value, while x has 306, 308 and 141.
      p.y_label = subclass_text(map, sub, 305);
      p.x_label = subclass_text(map, sub, 306);
      p.y_label_description = subclass_text(map, sub, 307);
      p.x_label_description = subclass_text(map, sub, 308);
      p.x_value = subclass_real(map, sub, 141);
      p.y_value = subclass_real(map, sub, 140);
      // The value sets run the other way: x has flags 96 and reals 142 to 145, y has flags 97 and
      // reals 146 to 149.
      p.x_value_set = read_value_set(map, sub, 96, 142, 410);
      p.y_value_set = read_value_set(map, sub, 97, 146, 309);
      d.payload = std::move(p);
      break;
    }
    case K::AngularConstraintParameter: {
      BlockAngularConstraintParameter p;
      p.constraint = read_block_constraint_parameter(map);
      p.center_point = subclass_point(map, sub, 1011);
      p.end_point = subclass_point(map, sub, 1012);
      p.expression_name = subclass_text(map, sub, 305);
      p.expression_description = subclass_text(map, sub, 306);
      p.angle = subclass_real(map, sub, 140);
      p.orientation_on_both_grips = block_flag(map, sub, 280);
      p.value_set = read_value_set(map, sub, 96, 128, 307);
      d.payload = std::move(p);
      break;
    }
    case K::DiametricConstraintParameter:
    case K::RadialConstraintParameter:
      // Both kinds give the same payload type, so a user of the data must look at d.kind to tell a
      // diameter from a radius.
      d.payload = block_distance_like<BlockDistanceConstraintParameter>(map, sub);
      break;
    case K::AlignedConstraintParameter:
    case K::LinearConstraintParameter:
    case K::HorizontalConstraintParameter:
    case K::VerticalConstraintParameter: d.payload = read_block_linear_constraint_parameter(map); break;
    case K::MoveAction: {
      BlockMoveAction a;
      a.connections = block_connection_array<2>(read_connections(map, sub, 92, 301, 2));
      a.action = read_block_action(map);
      a.offsets = block_offsets(map, sub);
      d.payload = std::move(a);
      break;
    }
    case K::FlipAction: {
      BlockFlipAction a;
      a.connections = connections_to_array4(read_connections(map, sub, 92, 301, 4));
      a.action = read_block_action(map);
      d.payload = std::move(a);
      break;
    }
    case K::ArrayAction: {
      BlockArrayAction a;
      a.connections = connections_to_array4(read_connections(map, sub, 92, 301, 4));
      a.action = read_block_action(map);
      a.column_offset = subclass_real(map, sub, 141);
      a.row_offset = subclass_real(map, sub, 140);
      d.payload = std::move(a);
      break;
    }
    case K::RotateAction: d.payload = block_base_point_action(map, sub, 1); break;
    case K::ScaleAction: d.payload = block_base_point_action(map, sub, 3); break;
    case K::LookupAction: d.payload = block_lookup_action(map); break;
    case K::StretchAction: d.payload = block_stretch_action(map); break;
    case K::PolarStretchAction: {
      auto a = block_polar_stretch_action(map);
      // The error has to be taken out first, because std::get on the next line throws when the
      // variant holds the other type.
      if (auto* e = std::get_if<CadError>(&a)) return *e;
      d.payload = std::move(std::get<BlockPolarStretchAction>(a));
      break;
    }
    // Each kind in kBlockNames has a case above. A row added with a new kind but no case would
    // come back with its kind set and a default payload, without an error.
    default: break;
  }
  return d;
}

std::variant<DynamicBlockObject, CadError> read_dynamic_block_object(std::string_view name,
                                                                     std::vector<SubclassPair> pairs) {
  const DxfSubclassPairs map = gather_subclass_pairs(pairs);
  auto data = read_dynamic_block_data(name, map);
  if (auto* e = std::get_if<CadError>(&data)) return *e;
  DynamicBlockObject o;
  o.handle = map.handle;
  o.owner_handle = map.owner;
  o.reactors = map.reactors;
  o.xdictionary_handle = map.xdictionary;
  o.dxf_name = std::string(name);
  // Looked up again because the data carries the kind but not the class name, and Representation
  // goes with two class names. An unlisted name gets AcDbObject.
  const auto row = dynamic_block_object_name(name);
  o.class_name = row ? std::string(row->class_name) : std::string("AcDbObject");
  o.data = std::move(std::get<DynamicBlockData>(data));
  // The pairs are given away last, once nothing more is read from map, which was gathered from
  // them.
  o.raw_dxf_codes = std::move(pairs);
  return o;
}

}  // namespace dwgforge::io::dxf
