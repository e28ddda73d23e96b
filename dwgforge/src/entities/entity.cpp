/*
 * Finds an entity's kind and common data by visiting its variant, and derives its names from the
 * kind. A compile-time map leads from each boxed record type to its enum value, and the type name
 * comes from a switch on that value. The DXF record name settles its special cases first and
 * leaves the rest to the type name. A new kind therefore needs an entry in the variant, the enum,
 * the map, the switch and the name table.
 */
#include "entities/entity.h"

#include <iterator>
#include <type_traits>

#include "model/rebuild.h"

namespace dwgforge {
namespace {

// Left undefined on purpose of lookup: a variant alternative without a DWGFORGE_KIND line below
// stops kind() from compiling.
template <typename T>
struct KindOf;
// Record and enumerator are passed separately because they can differ, as with ExtendedEntity and
// Extended.
#define DWGFORGE_KIND(Record, Name) \
  template <>                       \
  struct KindOf<Record> {           \
    static constexpr EntityKind kind = EntityKind::Name; \
  };
// The order of these lines is free, since the lookup goes by type and not by position.
DWGFORGE_KIND(Boxed<Point>, Point)
DWGFORGE_KIND(Boxed<Line>, Line)
DWGFORGE_KIND(Boxed<Circle>, Circle)
DWGFORGE_KIND(Boxed<Arc>, Arc)
DWGFORGE_KIND(Boxed<Polyline>, Polyline)
DWGFORGE_KIND(Boxed<Polyline2D>, Polyline2D)
DWGFORGE_KIND(Boxed<Polyline3D>, Polyline3D)
DWGFORGE_KIND(Boxed<LwPolyline>, LwPolyline)
DWGFORGE_KIND(Boxed<Solid>, Solid)
DWGFORGE_KIND(Boxed<Face3D>, Face3D)
DWGFORGE_KIND(Boxed<BlockEnd>, BlockEnd)
DWGFORGE_KIND(Boxed<Ray>, Ray)
DWGFORGE_KIND(Boxed<XLine>, XLine)
DWGFORGE_KIND(Boxed<Mesh>, Mesh)
DWGFORGE_KIND(Boxed<PolyfaceMesh>, PolyfaceMesh)
DWGFORGE_KIND(Boxed<Seqend>, Seqend)
DWGFORGE_KIND(Boxed<Ole2Frame>, Ole2Frame)
DWGFORGE_KIND(Boxed<PolygonMesh>, PolygonMesh)
DWGFORGE_KIND(Boxed<Ellipse>, Ellipse)
DWGFORGE_KIND(Boxed<Text>, Text)
DWGFORGE_KIND(Boxed<MText>, MText)
DWGFORGE_KIND(Boxed<Spline>, Spline)
DWGFORGE_KIND(Boxed<Helix>, Helix)
DWGFORGE_KIND(Boxed<Dimension>, Dimension)
DWGFORGE_KIND(Boxed<Insert>, Insert)
DWGFORGE_KIND(Boxed<Block>, Block)
DWGFORGE_KIND(Boxed<AttributeDefinition>, AttributeDefinition)
DWGFORGE_KIND(Boxed<AttributeEntity>, AttributeEntity)
DWGFORGE_KIND(Boxed<Leader>, Leader)
DWGFORGE_KIND(Boxed<MLine>, MLine)
DWGFORGE_KIND(Boxed<Tolerance>, Tolerance)
DWGFORGE_KIND(Boxed<Shape>, Shape)
DWGFORGE_KIND(Boxed<Solid3D>, Solid3D)
DWGFORGE_KIND(Boxed<Region>, Region)
DWGFORGE_KIND(Boxed<Body>, Body)
DWGFORGE_KIND(Boxed<Surface>, Surface)
DWGFORGE_KIND(Boxed<Hatch>, Hatch)
DWGFORGE_KIND(Boxed<ExtendedEntity>, Extended)
DWGFORGE_KIND(Boxed<UnknownEntity>, Unknown)
DWGFORGE_KIND(Boxed<Table>, Table)
DWGFORGE_KIND(Boxed<MultiLeader>, MultiLeader)
DWGFORGE_KIND(Boxed<Viewport>, Viewport)
DWGFORGE_KIND(Boxed<RasterImage>, RasterImage)
DWGFORGE_KIND(Boxed<Wipeout>, Wipeout)
DWGFORGE_KIND(Boxed<Underlay>, Underlay)
DWGFORGE_KIND(Boxed<Light>, Light)
DWGFORGE_KIND(Boxed<SectionSymbol>, SectionSymbol)
DWGFORGE_KIND(Boxed<ViewBorder>, ViewBorder)
#undef DWGFORGE_KIND

template <typename T>
struct IsBoxed : std::false_type {};
template <typename T>
struct IsBoxed<Boxed<T>> : std::true_type {};

}  // namespace

// The kind comes from the type of the active alternative, so it does not depend on the variant's
// index matching the enum's numbering.
EntityKind Entity::kind() const {
  return std::visit([](const auto& r) { return KindOf<std::decay_t<decltype(r)>>::kind; }, value_);
}

const EntityCommon& Entity::common() const {
  // The lambda spells out its reference return type; a deduced one would return a copy, and the
  // caller would get a reference to a temporary.
  return std::visit(
      [](const auto& r) -> const EntityCommon& {
        using R = std::decay_t<decltype(r)>;
        // A dimension has no common member of its own: the data sits in the base record of
        // whichever dimension kind is active.
        if constexpr (std::is_same_v<R, Boxed<Dimension>>) {
          return r->entity_common();
        } else if constexpr (IsBoxed<R>::value) {
          return r->common;
        } else {
          return r.common;
        }
      },
      value_);
}

// Casting const away is sound here because this overload runs only on a non-const entity.
EntityCommon& Entity::common() { return const_cast<EntityCommon&>(std::as_const(*this).common()); }

std::string_view entity_type_name(const Entity& entity) {
  switch (entity.kind()) {
    case EntityKind::Point: return "POINT";
    case EntityKind::Line: return "LINE";
    case EntityKind::Circle: return "CIRCLE";
    case EntityKind::Arc: return "ARC";
    case EntityKind::Ellipse: return "ELLIPSE";
    case EntityKind::Polyline:
    case EntityKind::Polyline2D:
    case EntityKind::Polyline3D:
    case EntityKind::PolyfaceMesh:
    // Five kinds share this name, so the type name alone cannot tell them apart; use kind() for
    // that.
    case EntityKind::PolygonMesh: return "POLYLINE";
    case EntityKind::LwPolyline: return "LWPOLYLINE";
    case EntityKind::Text: return "TEXT";
    case EntityKind::MText: return "MTEXT";
    case EntityKind::Spline: return "SPLINE";
    case EntityKind::Helix: return "HELIX";
    case EntityKind::Dimension: {
      // Indexed by the position in Dimension's variant, which starts with Aligned and then Linear.
      // DimensionType numbers those two the other way round, so it must not be used as the index.
      static constexpr std::string_view kNames[] = {
          "DIMENSION_ALIGNED",        "DIMENSION_LINEAR",   "DIMENSION_RADIUS",
          "DIMENSION_DIAMETER",       "DIMENSION_ANGULAR_2LINE", "DIMENSION_ANGULAR_3POINT",
          "DIMENSION_ORDINATE",       "ARC_DIMENSION",      "LARGE_RADIAL_DIMENSION"};
      return kNames[entity.get_if<Dimension>()->kind.index()];
    }
    case EntityKind::Hatch: return "HATCH";
    case EntityKind::Solid: return "SOLID";
    case EntityKind::Face3D: return "3DFACE";
    case EntityKind::Insert: {
      const Insert& insert = *entity.get_if<Insert>();
      // Two or more rows or columns make an array, and dwg_minsert keeps the name MINSERT even for
      // a 1 by 1 insert.
      const bool array = insert.column_count >= 2 || insert.row_count >= 2 || insert.dwg_minsert;
      return array ? "MINSERT" : "INSERT";
    }
    case EntityKind::Block: return "BLOCK";
    case EntityKind::BlockEnd: return "ENDBLK";
    case EntityKind::Ray: return "RAY";
    case EntityKind::XLine: return "XLINE";
    case EntityKind::Viewport: return "VIEWPORT";
    case EntityKind::AttributeDefinition: return "ATTDEF";
    case EntityKind::AttributeEntity: return "ATTRIB";
    case EntityKind::Leader: return "LEADER";
    case EntityKind::MultiLeader: return "MULTILEADER";
    case EntityKind::MLine: return "MLINE";
    case EntityKind::Mesh: return "MESH";
    case EntityKind::RasterImage: return "IMAGE";
    case EntityKind::Solid3D: return "3DSOLID";
    case EntityKind::Region: return "REGION";
    case EntityKind::Body: return "BODY";
    case EntityKind::Surface: return "SURFACE";
    case EntityKind::Table: return "ACAD_TABLE";
    case EntityKind::Tolerance: return "TOLERANCE";
    case EntityKind::Wipeout: return "WIPEOUT";
    case EntityKind::Shape: return "SHAPE";
    case EntityKind::Underlay: {
      switch (entity.get_if<Underlay>()->underlay_type) {
        case UnderlayType::Dwf: return "DWFUNDERLAY";
        case UnderlayType::Dgn: return "DGNUNDERLAY";
        // Any underlay type other than DWF and DGN takes the PDF name.
        default: return "PDFUNDERLAY";
      }
    }
    case EntityKind::Seqend: return "SEQEND";
    case EntityKind::Ole2Frame: return "OLE2FRAME";
    case EntityKind::Light: return "LIGHT";
    case EntityKind::SectionSymbol: return "SECTIONLINE";
    case EntityKind::ViewBorder: return "DRAWINGVIEW";
    case EntityKind::Extended: return "EXTENDED_ENTITY";
    case EntityKind::Unknown: return "UNKNOWN";
  }
  // Reached only with a value outside the enum. The switch has no default label, so compilers can
  // warn when a new kind lacks a case.
  return "";
}

std::string_view entity_kind_name(EntityKind kind) {
  static constexpr std::string_view kNames[] = {
      "Point", "Line", "Circle", "Arc", "Ellipse", "Polyline", "Polyline2D", "Polyline3D", "LwPolyline", "Text",
      "MText", "Spline", "Helix", "Dimension", "Hatch", "Solid", "Face3D", "Insert", "Block", "BlockEnd", "Ray",
      "XLine", "Viewport", "AttributeDefinition", "AttributeEntity", "Leader", "MultiLeader", "MLine", "Mesh",
      "RasterImage", "Solid3D", "Region", "Body", "Surface", "Table", "Tolerance", "PolyfaceMesh", "Wipeout", "Shape",
      "Underlay", "Seqend", "Ole2Frame", "PolygonMesh", "Light", "SectionSymbol", "ViewBorder", "Extended", "Unknown",
  };
  // This proves the number of names but not their order, which must follow EntityKind exactly: a
  // swapped pair would still compile.
  static_assert(std::size(kNames) == static_cast<std::size_t>(EntityKind::Unknown) + 1);
  // There is no range check, so the kind must be one of the enumerators.
  return kNames[static_cast<std::size_t>(kind)];
}

std::string_view dxf_record_name(const Entity& entity) {
  if (const auto* d = entity.get_if<Dimension>()) {
    // Indices 0 to 6 run from Aligned to Ordinate. Arc (7) and LargeRadial (8) fall through and
    // get ARC_DIMENSION and LARGE_RADIAL_DIMENSION from the type name.
    if (d->kind.index() < 7) return "DIMENSION";
  } else if (const auto* h = entity.get_if<Hatch>()) {
    // A hatch of the ordinary form falls through to "HATCH".
    if (h->is_mpolygon) return "MPOLYGON";
  } else if (const auto* x = entity.get_if<ExtendedEntity>()) {
    return x->dxf_name();
  } else if (const auto* u = entity.get_if<UnknownEntity>()) {
    // The view may refer to text held in the entity, so do not keep it after the entity changes or
    // goes away.
    return u->dxf_name;
  }
  return entity_type_name(entity);
}

Entity::Entity(const Entity&) = default;
Entity::Entity(Entity&&) noexcept = default;
// Assignment builds the new value in place of the old one (see model/rebuild.h).
Entity& Entity::operator=(const Entity& o) {
  // The copy is complete before the old value is touched, so an exception while copying leaves
  // this entity as it was.
  if (this != &o) *this = Entity(o);
  return *this;
}
Entity& Entity::operator=(Entity&& o) noexcept {
  rebuild_from(value_, std::move(o.value_));
  return *this;
}
Entity::~Entity() = default;
// The variant compares its active alternative first, so entities of different kinds are unequal
// whatever their records hold.
bool Entity::operator==(const Entity& o) const { return value_ == o.value_; }

}  // namespace dwgforge
