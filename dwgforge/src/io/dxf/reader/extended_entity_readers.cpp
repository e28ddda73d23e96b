/*
 * Reads the entity kinds that share the ExtendedEntity type, from their group-code pairs into one
 * typed payload. The upper-cased record name picks an ExtendedReaderKind, and a single loop offers
 * each pair first to that kind's own rules and then, when refused, to the common entity codes.
 * Larger kinds keep their state in small reader structs with a `take` for pairs and a `finish`
 * that hands over the result; the others use locals of the loop's function. Since the same code
 * means different things under different subclass markers or at a second occurrence, the order of
 * the pairs matters throughout. Proxy entities skip the loop and go to their own reader.
 */
#include "io/dxf/reader/extended_entity_readers.h"

#include <string>
#include <vector>

#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/reader/entity_common_reader.h"
#include "io/dxf/reader/point_builder.h"
#include "io/dxf/reader/shape_entity_readers.h"
#include "io/dxf/reader/subclass_pairs.h"
#include "model/angles.h"

namespace dwgforge::io::dxf {
namespace {


// Changes only the letters a to z and does not depend on the locale; other bytes, such as those of
// UTF-8 text, pass through as they are.
std::string upper(std::string_view name) {
  std::string out(name);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The value rules of the extended entities: the wrong kind gives the fallback.
double real_of(const DxfPair& p, double fallback = 0.0) { return p.as_real().value_or(fallback); }
// A bad value overwrites what an earlier pair of the same code gave: 70 with 3 and then 70 with an
// unreadable text leaves 0. The common codes differ here, as they keep the earlier value.
std::int16_t short_of(const DxfPair& p) { return p.as_i16().value_or(0); }
std::int32_t long_of(const DxfPair& p) { return p.as_i32().value_or(0); }
bool bool_of(const DxfPair& p) { return short_of(p) != 0; }
// Text that is no handle gives kNoHandle, so it also clears a handle read earlier from the same
// code.
Handle handle_of(const DxfPair& p) { return parse_handle_text(p.text).value_or(kNoHandle); }

enum class ExtendedReaderKind {
  Proxy, Camera, RemoteText, Legacy, Format, LayoutPrintConfig, OleFrame, SectionObject, ArcAlignedText, Coordination, PositionMarker,
  PointCloud, PointCloudEx, AngularConstraint, DynamicBlockEntity
};

// Expects the name already in upper case. Several names may share a kind, so code that must tell
// them apart, as the Legacy kind does, has to look at the name again. The dynamic block lookup
// comes last, which lets a name listed above it keep its own reader.
std::optional<ExtendedReaderKind> extended_kind_of(const std::string& n) {
  if (n == "ACAD_PROXY_ENTITY") return ExtendedReaderKind::Proxy;
  if (n == "CAMERA") return ExtendedReaderKind::Camera;
  if (n == "RTEXT") return ExtendedReaderKind::RemoteText;
  if (n == "REPEAT" || n == "ENDREP" || n == "LOAD" || n == "JUMP") return ExtendedReaderKind::Legacy;
  if (n == "FORMAT") return ExtendedReaderKind::Format;
  if (n == "LAYOUTPRINTCONFIG") return ExtendedReaderKind::LayoutPrintConfig;
  if (n == "OLEFRAME") return ExtendedReaderKind::OleFrame;
  if (n == "SECTIONOBJECT") return ExtendedReaderKind::SectionObject;
  if (n == "ARCALIGNEDTEXT") return ExtendedReaderKind::ArcAlignedText;
  if (n == "COORDINATION_MODEL" || n == "NAVISWORKSMODEL") return ExtendedReaderKind::Coordination;
  if (n == "GEOPOSITIONMARKER" || n == "POSITIONMARKER") return ExtendedReaderKind::PositionMarker;
  if (n == "POINTCLOUD" || n == "ACDBPOINTCLOUD") return ExtendedReaderKind::PointCloud;
  if (n == "POINTCLOUDEX" || n == "ACDBPOINTCLOUDEX") return ExtendedReaderKind::PointCloudEx;
  if (n == "BLOCKANGULARCONSTRAINTPARAMETERENTITY") return ExtendedReaderKind::AngularConstraint;
  if (dynamic_block_entity_kind(n)) return ExtendedReaderKind::DynamicBlockEntity;
  return std::nullopt;
}

// A vertex list of a section plane: x, y and z marks; 31 always ends a vertex.
struct VertexList {
  std::optional<double> c[3];
  std::vector<Vector3>* out = nullptr;
  void take(const DxfPair& p, int axis) {
    // A new x after a complete x and y means the earlier vertex had no z. It has to be stored
    // before the new x overwrites it: x 1, y 2, x 3, y 4 gives (1, 2, 0) here and leaves (3, 4)
    // open.
    if (axis == 0 && c[0] && c[1]) flush();
    const auto v = p.as_real();
    if (v) c[axis] = *v;
    if (axis == 2) {
      // A z mark always adds an entry, a zero vector when x or y is missing, so later vertices
      // keep their position in the list.
      out->push_back(c[0] && c[1] ? Vector3{*c[0], *c[1], c[2].value_or(0.0)} : Vector3{});
      c[0] = c[1] = c[2] = std::nullopt;
    }
  }
  // Stores an open vertex that has x and y, with z as 0 when none came; anything less is dropped
  // without an entry. Calling it with nothing open does nothing.
  void flush() {
    if (c[0] && c[1]) out->push_back(Vector3{*c[0], *c[1], c[2].value_or(0.0)});
    c[0] = c[1] = c[2] = std::nullopt;
  }
};


// The extents and the coordinate system that both kinds of point cloud hold.
struct CloudFrame {
  PointBuilder extents_min, extents_max, ucs_origin, x_axis, y_axis, z_axis;
  // A template because the two data types are distinct and merely use the same field names.
  template <typename Data>
  void finish(Data& d) const {
    extents_min.finish(d.extents_min);
    extents_max.finish(d.extents_max);
    ucs_origin.finish(d.ucs_origin);
    x_axis.finish(d.ucs_x_direction);
    y_axis.finish(d.ucs_y_direction);
    z_axis.finish(d.ucs_z_direction);
  }
};

// An attached point cloud of the older kind. Its file names, origin, class version and
// handles count only under its own subclass marker; the other codes wherever they come.
struct PointCloudReader {
  PointCloudData d;
  std::string marker;
  PointBuilder origin;
  CloudFrame frame;

  // Returns false for a pair it leaves to the common codes. That refusal matters for codes with
  // two meanings: a 330 before the AcDbPointCloud marker is the entity's owner, while under it 330
  // is the cloud's definition.
  bool take(const DxfPair& p) {
    const bool own_marker = marker == "AcDbPointCloud";
    switch (p.code) {
      case 1: if (!own_marker) return false; d.saved_filename = p.text; return true;
      case 2: if (!own_marker) return false; d.source_files.push_back(p.text); return true;
      case 3: if (!own_marker) return false; d.ucs_name = p.text; return true;
      case 10: case 20: case 30: return own_marker && origin.take(p);
      case 11: case 21: case 31: return frame.extents_min.take(p);
      case 12: case 22: case 32: return frame.extents_max.take(p);
      case 13: case 23: case 33: return frame.ucs_origin.take(p);
      case 40: d.minimum_intensity = real_of(p); return true;
      case 41: d.maximum_intensity = real_of(p); return true;
      case 42: d.low_intensity_threshold = real_of(p); return true;
      case 43: d.high_intensity_threshold = real_of(p); return true;
      case 70:
        if (!own_marker) return false;
        d.class_version = short_of(p);
        return true;
      case 71: d.intensity_scheme = short_of(p); return true;
      // Taken so that it does not reach the common codes, but its value is not kept.
      case 90: return true;
      case 92:
        // Uses the full integer instead of as_i32, so a count above 2147483647 is kept; a value of
        // another kind gives 0.
        d.point_count = p.kind == DxfValueKind::Integer ? static_cast<std::uint64_t>(p.integer) : 0;
        return true;
      case 100: marker = p.text; return true;
      case 210: case 220: case 230: return frame.x_axis.take(p);
      case 211: case 221: case 231: return frame.y_axis.take(p);
      case 212: case 222: case 232: return frame.z_axis.take(p);
      case 290: d.show_intensity = bool_of(p); return true;
      case 330: if (!own_marker) return false; d.definition_handle = handle_of(p); return true;
      case 360: if (!own_marker) return false; d.reactor_handle = handle_of(p); return true;
      default: return false;
    }
  }
  // Moves the data out, so it can be called only once, after the last pair.
  PointCloudData finish() {
    origin.finish(d.origin);
    frame.finish(d);
    return std::move(d);
  }
};

// A point cloud of the newer kind. Its texts come in one group: the name, then the
// hidden scans (counted by the first 93), then the colour schemes. The second 93
// counts the hidden regions that follow it. Crop boundaries open at 280 and hold a
// plane, two directions and, after their 93 count, that many points.
struct PointCloudExReader {
  struct Crop {
    PointCloudExCrop c;
    PointBuilder plane, x_direction, y_direction, pending;
    bool points_phase = false;
    std::int32_t declared = 0;
    int flags_290 = 0;
  };
  PointCloudExData d;
  std::string marker;
  CloudFrame frame;
  int codes_71 = 0;
  // What a 93 outside a crop means next. None waits for the scan count, Scans for the region
  // count, and in Regions each 93 is itself a region until `remaining` reaches 0.
  enum class ListMode { None, Scans, Regions } mode = ListMode::None;
  std::int32_t remaining = 0;
  bool named = false;  // the first text outside the scan list is the name, even an empty one
  std::vector<std::string> extra_texts;
  std::optional<Crop> crop;

  // A count may arrive as a Bool value, which stands for 1 or 0. Negative and unreadable counts
  // become 0, so `remaining` and `declared` are never below 0.
  static std::int32_t count_of(const DxfPair& p) {
    if (p.kind == DxfValueKind::Bool) return p.boolean ? 1 : 0;
    const auto v = p.as_i32();
    return v && *v > 0 ? *v : 0;
  }
  // Without an open crop this does nothing, so callers need not check. Once the crop is reset,
  // codes 93 and 290 mean the cloud's own values again. The builders must be finished before `c`
  // is moved into the list.
  void close_crop() {
    if (!crop) return;
    crop->plane.finish(crop->c.plane);
    crop->x_direction.finish(crop->c.x_direction);
    crop->y_direction.finish(crop->c.y_direction);
    d.croppings.push_back(std::move(crop->c));
    crop.reset();
  }
  // A crop direction's coordinate: the x direction's until it is complete (x and y
  // given, and its z or the next direction's x come), then the y direction's. A z
  // after the y direction has begun is the y direction's, also when the x direction
  // came without one.
  void take_direction(const DxfPair& p) {
    // An unreadable coordinate is dropped here and does not count as given, so it cannot complete
    // the x direction.
    if (!p.as_real()) return;
    PointBuilder& x = crop->x_direction;
    const PointBuilder& y = crop->y_direction;
    const int axis = *coordinate_axis_of_code(p.code);
    const bool y_begun = y.c[0] || y.c[1] || y.c[2];
    // The pairs 213, 223, 213, 223 fill x with the first two and y with the last two, since x is
    // done at the second 213. With 213, 223, 233 the z still finds x without one and y not begun,
    // so it goes to x.
    const bool x_done = x.c[0] && x.c[1] && (axis != 2 || x.c[2] || y_begun);
    (x_done ? crop->y_direction : x).take(p);
  }
  // Until the crop's 93 has come, 13, 23 and 33 describe its plane; afterwards they are boundary
  // points.
  bool take_crop_point(const DxfPair& p) {
    if (!crop->points_phase) return crop->plane.take(p);
    crop->pending.take(p);
    // The z coordinate ends a point. A point that is not complete is stored as a zero vector, so
    // the number of points still advances towards the declared count.
    if (p.code == 33) {
      crop->c.points.push_back(crop->pending.point().value_or(Vector3{}));
      crop->pending = PointBuilder{};
      // `declared` is above 0 here, because only a positive count starts the points phase, so the
      // cast keeps its value. Closing at the last point lets the pairs after it belong to the
      // cloud again.
      if (crop->c.points.size() >= static_cast<std::size_t>(crop->declared)) close_crop();
    }
    return true;
  }

  bool take(const DxfPair& p) {
    switch (p.code) {
      case 1:
        // Trace: text "cloud", 93 with 2, texts "a" and "b", text "ramp". The first becomes the
        // name, "a" and "b" become hidden scans, and "ramp" is kept as the first colour scheme
        // because `remaining` is then 0.
        if (mode == ListMode::Scans && remaining > 0) {
          d.hidden_scans.push_back(p.text);
          --remaining;
        } else if (!named) {
          d.name = p.text;
          named = true;
        } else {
          extra_texts.push_back(p.text);
        }
        return true;
      case 10: case 20: case 30: return frame.extents_min.take(p);
      case 11: case 21: case 31: return frame.extents_max.take(p);
      case 12: case 22: case 32: return frame.ucs_origin.take(p);
      // Without an open crop these codes have no meaning here and are left to the common codes.
      case 13: case 23: case 33: return crop && take_crop_point(p);
      case 40: d.elevation_min = real_of(p); return true;
      case 41: d.elevation_max = real_of(p); return true;
      case 70: d.class_version = short_of(p); return true;
      // Told apart by order alone: the first 71 is the stylization, and any later one sets the
      // out-of-range behaviour.
      case 71:
        (codes_71++ == 0 ? d.stylization_type : d.intensity_out_of_range_behavior) = short_of(p);
        return true;
      case 72: d.elevation_out_of_range_behavior = short_of(p); return true;
      case 90: d.intensity_min = long_of(p); return true;
      case 91: d.intensity_max = long_of(p); return true;
      case 92: return true;
      case 93:
        // An open crop claims the 93 before the scan and region lists do; a crop that was not
        // closed would swallow their counts.
        if (crop) {
          if (crop->points_phase) return false;
          crop->declared = count_of(p);
          // A crop with no points is complete at once, so no point is awaited for it.
          if (crop->declared > 0) crop->points_phase = true;
          else close_crop();
          return true;
        }
        // Continuing outside a crop: 93 with 2 opens the scans, the next 93 with 1 opens the
        // regions, and a third 93 with 7 stores region 7. Further ones are taken and ignored, as
        // `remaining` is back to 0.
        if (mode == ListMode::None) {
          remaining = count_of(p);
          mode = ListMode::Scans;
        } else if (mode == ListMode::Scans) {
          remaining = count_of(p);
          mode = ListMode::Regions;
        } else if (remaining > 0) {
          d.hidden_regions.push_back(long_of(p));
          --remaining;
        }
        return true;
      case 100: marker = p.text; return true;
      case 210: case 220: case 230: return frame.x_axis.take(p);
      case 211: case 221: case 231: return frame.y_axis.take(p);
      case 212: case 222: case 232: return frame.z_axis.take(p);
      case 213: case 223: case 233:
        if (!crop) return false;
        take_direction(p);
        return true;
      case 280:
        // A new 280 also ends a crop whose points fell short of its count; that crop is stored
        // with the points it has.
        close_crop();
        crop.emplace();
        crop->c.crop_type = static_cast<std::uint16_t>(short_of(p));
        return true;
      // Outside a crop, 290 is the lock flag. Inside one, the first is `inside` and later ones are
      // `inverted`, which is why a crop must be closed promptly.
      case 290:
        if (!crop) d.locked = bool_of(p);
        else (crop->flags_290++ == 0 ? crop->c.inside : crop->c.inverted) = bool_of(p);
        return true;
      case 291: d.show_intensity = bool_of(p); return true;
      case 292: d.elevation_apply_to_fixed_range = bool_of(p); return true;
      case 293: d.intensity_as_gradient = bool_of(p); return true;
      case 294: d.elevation_as_gradient = bool_of(p); return true;
      case 295: d.show_cropping = bool_of(p); return true;
      case 330: case 340: case 360:
        // Before one of these markers the 330 is the entity's owner and has to reach the common
        // codes. Under them 330 and 340 both set the definition, the later one counting.
        if (marker != "AcDbPointCloud" && marker != "AcDbPointCloudEx") return false;
        (p.code == 360 ? d.reactor_handle : d.definition_handle) = handle_of(p);
        return true;
      default: return false;
    }
  }
  // A crop still open is kept when a code 0 ended the entity, dropped when the data ran out.
  PointCloudExData finish(bool ended_by_code_0) {
    // Must come before `d` is moved out, since closing adds the crop to it.
    if (ended_by_code_0) close_crop();
    frame.finish(d);
    std::string* schemes[] = {&d.intensity_color_scheme, &d.current_color_scheme, &d.classification_color_scheme};
    // The leftover texts are assigned by position: the first is the intensity scheme, the second
    // the current one, the third the classification one. With fewer texts the remaining schemes
    // keep their defaults, and texts beyond the third are dropped.
    for (std::size_t i = 0; i < 3 && i < extra_texts.size(); ++i) *schemes[i] = std::move(extra_texts[i]);
    return std::move(d);
  }
};

// The angular constraint parameter of a dynamic block kept as an entity: its nested
// records filled subclass by subclass, the last value of a group counting. The
// expression's real comes under 140 (40 in older files); an expression of a 16-bit
// value gives it as a second 70. The counts before the lists (170 to 175) are taken
// and not needed: each list is as long as its entries.
struct AngularConstraintReader {
  BlockAngularConstraintParameterEntity d;
  std::string marker;
  std::optional<double> eval_x;
  PointBuilder base_point, end_point, center_point, label_point;
  int states_91 = 0;
  bool eval_code_seen = false;

  // None of the pairs taken below sets the parent id, so it keeps this -1.
  AngularConstraintReader() { d.constraint.parameter.parameter.element.eval.parent_id = -1; }

  // The marker decides the meaning of a code: 1011 is the end point under AcDbBlock2PtParameter
  // but the centre point under AcDbBlockAngularConstraintParameterEntity. Pairs under a marker not
  // listed, AcDbEntity among them, go to the common codes.
  bool take(const DxfPair& p) {
    if (p.code == 100) {
      marker = p.text;
      return true;
    }
    BlockTwoPointParameter& two = d.constraint.parameter;
    BlockElement& element = two.parameter.element;
    BlockEvalExpression& eval = element.eval;
    if (marker == "AcDbEvalExpr") {
      switch (p.code) {
        case 1:
          // A text before the value code stands in its place; the value follows the code.
          if (eval_code_seen) eval.value.emplace<std::string>(p.text);
          return true;
        // The x waits in `eval_x` until its y comes; the y writes the whole point, with 0 for an x
        // that was never given.
        case 10: case 11: eval_x = real_of(p); return true;
        case 20: case 21: eval.value.emplace<BlockEvalPoint>(BlockEvalPoint{eval_x.value_or(0.0), real_of(p)}); return true;
        case 40: case 140: eval.value.emplace<double>(real_of(p)); return true;
        case 70:
          // The pairs 70 with 70, then 70 with 5, give value code 70 and the 16-bit value 5. After
          // any other value code, a second 70 replaces the code instead.
          if (eval_code_seen && eval.value_code == 70) {
            eval.value.emplace<std::int16_t>(short_of(p));
          } else {
            eval.value_code = short_of(p);
            eval_code_seen = true;
          }
          return true;
        case 90:
          // The same code holds the node id or the value, so the order counts: a 90 following a 70
          // that holds 90 is the value, and it leaves the node id alone.
          if (eval.value_code == 90) eval.value.emplace<std::int32_t>(long_of(p));
          else eval.node_id = long_of(p);
          return true;
        case 91: eval.value.emplace<Handle>(parse_integer_handle(p.text)); return true;
        case 98: eval.major = long_of(p); return true;
        case 99: eval.minor = long_of(p); return true;
        default: return false;
      }
    }
    if (marker == "AcDbBlockElement") {
      switch (p.code) {
        case 98: element.major = long_of(p); return true;
        case 99: element.minor = long_of(p); return true;
        case 300: element.name = p.text; return true;
        case 1071: element.eed_1071 = long_of(p); return true;
        default: return false;
      }
    }
    if (marker == "AcDbBlockParameter") {
      switch (p.code) {
        case 280: two.parameter.show_properties = bool_of(p); return true;
        case 281: two.parameter.chain_actions = bool_of(p); return true;
        default: return false;
      }
    }
    if (marker == "AcDbBlock2PtParameter") {
      switch (p.code) {
        case 1010: case 1020: case 1030: return base_point.take(p);
        case 1011: case 1021: case 1031: return end_point.take(p);
        case 91:
          // The index stops at 3; further states are counted but not stored.
          if (states_91 < 4) two.property_states[static_cast<std::size_t>(states_91)] = long_of(p);
          ++states_91;
          return true;
        case 92: case 93: case 94: case 95:
          // Codes 92 to 95 select property lists 0 to 3, as 301 to 304 do for the names. Each id
          // opens a connection with an empty name, to be filled by the name that follows.
          two.properties[static_cast<std::size_t>(p.code - 92)].connections.push_back(BlockConnection{long_of(p), {}});
          return true;
        case 177: two.parameter_base_location = short_of(p); return true;
        case 170: case 171: case 172: case 173: case 174: return true;
        case 301: case 302: case 303: case 304: {
          auto& connections = two.properties[static_cast<std::size_t>(p.code - 301)].connections;
          // A name belongs to the newest connection of its list: 93 with 7, then 302 with "Tip",
          // gives list 1 the connection 7 named "Tip". A name before any id in its list is taken
          // and dropped.
          if (!connections.empty()) connections.back().name = p.text;
          return true;
        }
        default: return false;
      }
    }
    if (marker == "AcDbBlockConstraintParameter") {
      // Only under this marker is a 330 the dependency; under the others it falls through to the
      // common codes as the owner.
      if (p.code != 330) return false;
      d.constraint.dependency = handle_of(p);
      return true;
    }
    if (marker == "AcDbBlockAngularConstraintParameterEntity") {
      switch (p.code) {
        case 1011: case 1021: case 1031: return center_point.take(p);
        case 1012: case 1022: case 1032: return label_point.take(p);
        case 96: d.value_set.flags = long_of(p); return true;
        case 128: d.value_set.minimum = real_of(p); return true;
        case 129: d.value_set.maximum = real_of(p); return true;
        case 130: d.value_set.increment = real_of(p); return true;
        case 131: d.value_set.values.push_back(real_of(p)); return true;
        case 175: return true;
        case 140: d.angle = real_of(p); return true;
        case 280: d.orientation_on_both_grips = bool_of(p); return true;
        case 305: d.expression_name = p.text; return true;
        case 306: d.expression_description = p.text; return true;
        case 307: d.value_set.description = p.text; return true;
        default: return false;
      }
    }
    return false;
  }
  // Moves `d` into the payload, so it can be called only once. The kind set here must match the
  // payload's type.
  DynamicBlockData finish() {
    base_point.finish(d.constraint.parameter.definition_base_point);
    end_point.finish(d.constraint.parameter.definition_end_point);
    center_point.finish(d.center_point);
    label_point.finish(d.label_point);
    DynamicBlockData out;
    out.kind = DynamicBlockKind::AngularConstraintParameterEntity;
    out.payload = std::move(d);
    return out;
  }
};

}  // namespace

// Uses the same lookup as the reader below, so a name accepted here, in upper or lower case, never
// gets an empty optional from read_extended_entity.
bool is_extended_entity_name(std::string_view name) { return extended_kind_of(upper(name)).has_value(); }

// The code 0 pair holding the name must already have been read, because the loop ends at the first
// code 0 it meets. A name of no known kind gives an empty optional before any pair is read; a
// failed read gives the error, and the partly filled entity is dropped.
std::variant<std::optional<ExtendedEntity>, CadError> read_extended_entity(DxfStreamReader& reader,
                                                                           std::string_view name) {
  const std::string n = upper(name);
  const auto kind = extended_kind_of(n);
  if (!kind) return std::optional<ExtendedEntity>{};
  if (*kind == ExtendedReaderKind::Proxy) {
    auto proxy = read_acad_proxy_entity(reader);
    if (auto* failed = std::get_if<CadError>(&proxy)) return *failed;
    return std::optional<ExtendedEntity>(std::move(std::get<ExtendedEntity>(proxy)));
  }
  ExtendedEntity e;
  // The current subclass marker for the section and position marker kinds; the reader structs
  // track their own.
  std::string marker;
  bool ended_by_code_0 = false;

  CameraData camera;
  RemoteTextData rtext;
  // One call reads one kind, so the kinds can share these builders: `p0` takes the 10, 20, 30
  // point of whichever kind runs, and `p200` its 210, 220, 230 direction.
  PointBuilder p0, p1, p200;
  std::string filename;
  double column_spacing = 0, row_spacing = 0;
  std::int16_t columns = 0, rows = 0;
  std::int32_t address = 0;
  FormatData format;
  // Filled before the loop because the pairs are appended through it; an entity without pairs
  // keeps an empty list, not an absent one.
  format.raw_dxf_codes.emplace();
  LayoutPrintConfigData print;
  OleFrameData ole;
  std::vector<std::uint8_t> ole_bytes;  // the chunks of the frame's storage, joined
  SectionObjectData section;
  // Both lists write straight into `section`, so it may be moved only after their final flush.
  VertexList front{{}, &section.vertices}, back{{}, &section.back_line_vertices};
  ArcAlignedTextData arc;
  CoordinationModelData coordination;
  std::vector<double> values40;
  // A position marker: its own codes under "AcDbGeoPositionMarker", those of its text
  // under "AcDbMTextObjectEmbedded"; the first 40 and 290 there are the radius and
  // the text's visibility, later ones the landing gap and the frame.
  GeoPositionMarkerData marker_data;
  MText marker_text;
  PointBuilder text_point, text_normal;
  bool has_marker_text = false;
  int marker_40s = 0, marker_290s = 0;
  PointCloudReader point_cloud;
  PointCloudExReader point_cloud_ex;
  AngularConstraintReader angular;
  // A parameter or grip entity: its own pairs, from its first subclass marker after
  // AcDbEntity on (application groups and extended data go to the common reader).
  std::vector<std::pair<std::int32_t, std::string>> own_pairs;
  bool in_own_data = false;

  // True means the pair is used up; false sends it to the common codes. A code must therefore be
  // refused wherever its common meaning is the one that applies.
  auto own = [&](const DxfPair& p) -> bool {
    switch (*kind) {
      case ExtendedReaderKind::Proxy: return false;
      case ExtendedReaderKind::DynamicBlockEntity:
        // Set before the test below, so the marker that opens the entity's own data is itself the
        // first pair kept. An AcDbEntity marker is taken but not kept.
        if (p.code == 100 && p.text != "AcDbEntity") in_own_data = true;
        // Before the own data only markers are taken, so layer, colour and the like reach the
        // common codes. A 102 or 1001 is refused even later, and the common reader then consumes
        // the group or extended data that it opens, keeping those pairs out of the list.
        if (!in_own_data || p.code == 102 || p.code == 1001) return p.code == 100;
        own_pairs.emplace_back(p.code, p.text);
        return true;
      case ExtendedReaderKind::PointCloud: return point_cloud.take(p);
      case ExtendedReaderKind::PointCloudEx: return point_cloud_ex.take(p);
      case ExtendedReaderKind::AngularConstraint: return angular.take(p);
      case ExtendedReaderKind::Camera:
        if (p.code != 340) return false;
        camera.view_handle = handle_of(p);
        return true;
      case ExtendedReaderKind::RemoteText:
        switch (p.code) {
          case 1: rtext.text = p.text; return true;
          case 7: rtext.style_name = p.text; return true;
          case 10: case 20: case 30: return p0.take(p);
          case 40: rtext.height = real_of(p); return true;
          case 50: rtext.rotation = real_of(p); return true;
          case 70: rtext.flags = short_of(p); return true;
          case 100: return true;
          case 210: case 220: case 230: return p200.take(p);
          default: return false;
        }
      case ExtendedReaderKind::Legacy:
        switch (p.code) {
          case 1: filename = p.text; return true;
          case 40: column_spacing = real_of(p); return true;
          case 41: row_spacing = real_of(p); return true;
          case 70: columns = short_of(p); return true;
          case 71: rows = short_of(p); return true;
          case 90:
            // A Bool value counts as 1 or 0; a negative number or one that does not fit 32 bits
            // gives 0.
            address = p.kind == DxfValueKind::Bool ? (p.boolean ? 1 : 0)
                                                    : std::max<std::int32_t>(0, p.as_i32().value_or(0));
            return true;
          case 100: return true;
          default: return false;
        }
      case ExtendedReaderKind::Format:
        // Every pair is recorded, but only markers are taken. A layer pair thus ends up both in
        // the raw list and in the common data.
        format.raw_dxf_codes->emplace_back(p.code, p.text);
        return p.code == 100;
      case ExtendedReaderKind::LayoutPrintConfig:
        if (p.code == 93) print.flag = short_of(p);
        else if (p.code != 100) return false;
        return true;
      case ExtendedReaderKind::OleFrame:
        // The 310 to 319 chunks are joined in the order they come, as one chunk need not end where
        // a structure of the storage ends. A 90 is taken without being used.
        if (p.code == 70) ole.flag = short_of(p);
        else if (p.code == 71) ole.mode = short_of(p);
        else if (p.code >= 310 && p.code <= 319) append_hex_bytes(p.text, ole_bytes);
        else if (p.code != 90 && p.code != 100) return false;
        return true;
      case ExtendedReaderKind::SectionObject: {
        if (p.code == 100) {
          marker = p.text;
          return true;
        }
        switch (p.code) {
          // The vertex codes are handled ahead of the marker test, so they count under any
          // subclass.
          case 11: front.take(p, 0); return true;
          case 21: front.take(p, 1); return true;
          case 31: front.take(p, 2); return true;
          case 12: back.take(p, 0); return true;
          case 22: back.take(p, 1); return true;
          case 32: back.take(p, 2); return true;
          // Taken without being used: the vertices that arrive set the length of both lists.
          case 92: case 93: return true;
          default: break;
        }
        // Above the AcDbSection marker the remaining codes keep their common meaning: a 62 there
        // colours the entity, and one below it sets the indicator colour.
        if (marker != "AcDbSection") return false;
        switch (p.code) {
          case 1: section.name = p.text; return true;
          case 10: case 20: case 30: return p0.take(p);
          case 40: section.top_height = real_of(p); return true;
          case 41: section.bottom_height = real_of(p); return true;
          case 62:
            // Unlike the common 62, a value that does not fit 16 bits is not ignored: it resets
            // the colour to by-layer.
            section.indicator_color = p.as_i16() ? Color::from_aci(*p.as_i16()) : Color::by_layer();
            return true;
          case 70: section.indicator_alpha = short_of(p); return true;
          case 90: section.state = long_of(p); return true;
          case 91: section.flags = long_of(p); return true;
          case 360: section.settings_handle = handle_of(p); return true;
          default: return false;
        }
      }
      case ExtendedReaderKind::ArcAlignedText:
        switch (p.code) {
          case 1: arc.text = p.text; return true;
          case 2: arc.font_name = p.text; return true;
          case 3: arc.big_font_name = p.text; return true;
          case 7: arc.style_name = p.text; return true;
          case 10: case 20: case 30: return p0.take(p);
          case 40: arc.radius = real_of(p); return true;
          // An unreadable scale becomes the neutral factor 1, where the other reals of this kind
          // become 0.
          case 41: arc.x_scale = real_of(p, 1.0); return true;
          case 42: arc.text_size = real_of(p); return true;
          case 43: arc.character_spacing = real_of(p); return true;
          case 44: arc.offset_from_arc = real_of(p); return true;
          case 45: arc.right_offset = real_of(p); return true;
          case 46: arc.left_offset = real_of(p); return true;
          // The pairs hold degrees and the data holds radians: 90 is stored as about 1.5708.
          case 50: arc.start_angle = real_of(p) * kRadiansPerDegree; return true;
          case 51: arc.end_angle = real_of(p) * kRadiansPerDegree; return true;
          case 70: arc.reverse = bool_of(p); return true;
          case 71: arc.text_direction = short_of(p); return true;
          case 72: arc.alignment = short_of(p); return true;
          case 73: arc.text_position = short_of(p); return true;
          case 74: arc.bold = bool_of(p); return true;
          case 75: arc.italic = bool_of(p); return true;
          case 76: arc.underlined = bool_of(p); return true;
          case 77: arc.character_set = short_of(p); return true;
          case 78: arc.pitch_and_family = short_of(p); return true;
          case 79: arc.is_shx = bool_of(p); return true;
          case 90:
            // The colour may be written signed or unsigned: -1 and 4294967295 both become -1
            // through the unsigned step. A number outside both ranges, such as 4294967296, gives
            // 0.
            arc.text_color = p.kind == DxfValueKind::Integer && p.integer >= INT32_MIN && p.integer <= UINT32_MAX
                                 ? static_cast<std::int32_t>(static_cast<std::uint32_t>(p.integer))
                                 : 0;
            return true;
          case 100: return true;
          case 210: case 220: case 230: return p200.take(p);
          case 280: arc.wizard_flag = bool_of(p); return true;
          case 330: arc.arc_handle = handle_of(p); return true;
          default: return false;
        }
      case ExtendedReaderKind::PositionMarker:
        if (p.code == 100) {
          marker = p.text;
          // The marker alone is enough for a text to be attached, even when none of its pairs
          // follow.
          if (marker == "AcDbMTextObjectEmbedded") has_marker_text = true;
          return true;
        }
        if (marker == "AcDbGeoPositionMarker") {
          switch (p.code) {
            case 1: marker_data.notes = p.text; return true;
            case 10: case 20: case 30: return p0.take(p);
            case 40: (marker_40s++ == 0 ? marker_data.radius : marker_data.landing_gap) = real_of(p); return true;
            case 90: marker_data.class_version = long_of(p); return true;
            case 280: marker_data.text_alignment = static_cast<std::uint8_t>(short_of(p)); return true;
            case 290: (marker_290s++ == 0 ? marker_data.mtext_visible : marker_data.enable_frame_text) = bool_of(p); return true;
            default: return false;
          }
        }
        if (marker == "AcDbMTextObjectEmbedded") {
          switch (p.code) {
            case 1: marker_text.value = p.text; return true;
            case 7: marker_text.style = p.text; return true;
            case 10: case 20: case 30: return text_point.take(p);
            case 40: marker_text.height = real_of(p); return true;
            case 41: marker_text.rectangle_width = real_of(p); return true;
            case 210: case 220: case 230: return text_normal.take(p);
            default: return false;
          }
        }
        return false;
      case ExtendedReaderKind::Coordination:
        switch (p.code) {
          // Only collected here; the roles depend on the position in the sequence and are given
          // out after the loop.
          case 40: values40.push_back(real_of(p)); return true;
          case 70: coordination.flags = static_cast<std::uint16_t>(short_of(p)); return true;
          case 100: return true;
          case 340: coordination.definition_handle = handle_of(p); return true;
          default: return false;
        }
    }
    return false;
  };
  // The loop of the entity readers, told whether a code 0 ended the record.
  for (;;) {
    PairRead r = reader.read_pair();
    if (r.error) return *r.error;
    if (!r.pair) break;
    DxfPair& p = *r.pair;
    // This pair starts the next record, so it is given back for the caller to read. The flag lets
    // the section and the newer point cloud tell a finished record from data that ran out.
    if (p.code == 0) {
      reader.push_back(std::move(p));
      ended_by_code_0 = true;
      break;
    }
    // The kind's rules come first, so its meaning of a code wins over the common one. The pair may
    // be moved only after it has been refused, since `own` just looks at it.
    if (own(p)) continue;
    auto taken = read_common_entity_code(reader, std::move(p), e.common);
    if (auto* err = std::get_if<CadError>(&taken)) return *err;
  }

  switch (*kind) {
    case ExtendedReaderKind::Proxy: break;  // read above
    case ExtendedReaderKind::Camera: e.data = camera; break;
    case ExtendedReaderKind::RemoteText:
      p0.finish(rtext.position);
      p200.finish(rtext.normal);
      e.data = std::move(rtext);
      break;
    case ExtendedReaderKind::Legacy:
      if (n == "REPEAT") e.data = LegacyEntity(LegacyRepeat{});
      else if (n == "ENDREP")
        e.data = LegacyEntity(LegacyEndRepeat{static_cast<std::uint16_t>(columns), static_cast<std::uint16_t>(rows),
                                              column_spacing, row_spacing});
      else if (n == "LOAD") e.data = LegacyEntity(LegacyLoad{std::move(filename)});
      else e.data = LegacyEntity(LegacyJump{address});
      break;
    case ExtendedReaderKind::Format: e.data = std::move(format); break;
    case ExtendedReaderKind::LayoutPrintConfig: e.data = print; break;
    case ExtendedReaderKind::OleFrame:
      // Built after the loop, when all the chunks have been joined.
      ole.storage = CompoundFile::from_bytes(ole_bytes);
      e.data = std::move(ole);
      break;
    case ExtendedReaderKind::SectionObject:
      // A last vertex with x and y but no z is still open here. It is kept when a code 0 ended the
      // record and dropped when the data ran out. The flush has to precede the move of `section`.
      if (ended_by_code_0) {
        front.flush();
        back.flush();
      }
      p0.finish(section.vertical_direction);
      e.data = std::move(section);
      break;
    case ExtendedReaderKind::ArcAlignedText:
      p0.finish(arc.center);
      p200.finish(arc.normal);
      e.data = std::move(arc);
      break;
    case ExtendedReaderKind::Coordination:
      // The first 16 reals are the transform and the 17th is the unit factor, 1 when fewer came. A
      // shorter list sets only the leading transform entries, and reals after the 17th are
      // ignored.
      coordination.unit_factor = values40.size() >= 17 ? values40[16] : 1.0;
      for (std::size_t i = 0; i < 16 && i < values40.size(); ++i) coordination.transform[i] = values40[i];
      e.data = coordination;
      break;
    case ExtendedReaderKind::PositionMarker:
      p0.finish(marker_data.position);
      if (has_marker_text) {
        // A text without a complete point of its own sits at the marker's point, or at the origin
        // when that is incomplete too.
        marker_text.insertion_point = text_point.point().value_or(p0.point().value_or(Vector3{}));
        marker_text.normal = text_normal.point().value_or(kZAxis);
        marker_data.embedded_mtext = std::move(marker_text);
      }
      e.data = std::move(marker_data);
      break;
    case ExtendedReaderKind::PointCloud: e.data = point_cloud.finish(); break;
    case ExtendedReaderKind::PointCloudEx: e.data = point_cloud_ex.finish(ended_by_code_0); break;
    case ExtendedReaderKind::AngularConstraint: e.data = angular.finish(); break;
    case ExtendedReaderKind::DynamicBlockEntity: {
      DynamicBlockData d;
      // The lookup succeeded when the kind was chosen, so it has a value here. The kind must be
      // set before entity_subclass() is asked below.
      d.kind = *dynamic_block_entity_kind(n);
      DynamicBlockNoData kept;
      // Its subclass marker alone is what the writer gives an entity without pairs.
      const bool marker_only = own_pairs.size() == 1 && own_pairs[0].first == 100 && own_pairs[0].second == d.entity_subclass();
      // A list holding just that marker is left out, so an entity written without pairs reads back
      // as one without pairs. Any further pair keeps the whole list, the marker included.
      if (!own_pairs.empty() && !marker_only) kept.raw_dxf_codes = std::move(own_pairs);
      d.payload = std::move(kept);
      e.data = std::move(d);
      break;
    }
  }
  return std::optional<ExtendedEntity>(std::move(e));
}

}  // namespace dwgforge::io::dxf
