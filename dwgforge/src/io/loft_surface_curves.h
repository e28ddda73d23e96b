// Loft and surface-history data kept in XRECORDs of extension dictionaries, so that a
// DWG file carries what its own records have no place for: the loft parameters of a
// loft history node, the curves a lofted surface was made from (as handles and as
// embedded copies), the link between a surface and its solid history, and the
// evaluation graph a solid's history hangs from. The write side prepares a document
// copy before a DWG write; the read side restores the fields after a read.
#pragma once
#include <optional>
#include <string_view>
#include <vector>

#include "document/cad_document.h"
#include "entities/embedded_entity.h"
#include "entities/surface_entities.h"
#include "objects/dictionary.h"
#include "objects/solid_history.h"

namespace dwgforge::io {

inline constexpr std::string_view kLoftOptionsRecord = "VUZIZOVE_LOFT_OPTIONS_V1";
inline constexpr std::string_view kLoftReferencesRecord = "VUZIZOVE_LOFT_REFERENCES_V1";
inline constexpr std::string_view kLoftCurvesRecord = "VUZIZOVE_LOFT_CURVES_V1";
inline constexpr std::string_view kSurfaceHistoryRecord = "VUZIZOVE_SURFACE_HISTORY_V1";

// --- document queries ---------------------------------------------------------

// Whether the handle names a dictionary with an entry of that name (ASCII case aside).
bool dictionary_has_entry(const CadDocument& doc, std::optional<Handle> dictionary, std::string_view name);
// The owner an object records; none for an unknown handle and for underlay
// definitions, which record none.
std::optional<Handle> object_owner(const CadDocument& doc, Handle handle);
// Whether `start` is `target` or reaches it within 16 owner links.
bool is_owned_within(const CadDocument& doc, Handle start, Handle target);
// Removes every entry of the name from `dictionary` (a working copy) and its mark,
// and deletes the record the entry named when it is an XRECORD the dictionary owns
// that no dictionary names any more.
void remove_payload_entry(CadDocument& doc, Dictionary& dictionary, std::string_view name);
// The history object handle of a solid, region, body or surface; none for any other
// entity and for a zero handle.
std::optional<Handle> history_handle_of(const CadDocument& doc, Handle entity);
// A solid's history as a DWG write sees it: the history object, the handle its
// `owner` gives for the evaluation graph and whether that names one, and the nodes the
// history owns directly or through other nodes (within 16 owner links), ordered by
// step (unknown nodes last), then by handle.
struct HistoryNodes {
  bool graph_present = false;
  Handle graph = kNoHandle;
  std::vector<Handle> nodes;
  Handle history = kNoHandle;
};
// None when the entity has no history handle or it names no history object.
std::optional<HistoryNodes> history_nodes_of(const CadDocument& doc, Handle entity);
// The first of the handles that names a history node of a known kind whose id is
// `id` (its evaluation id when positive, else its step); none when no handle does.
std::optional<Handle> find_node_handle_by_id(const CadDocument& doc, const std::vector<Handle>& nodes,
                                             std::int32_t id);
// A copy of the entity under the handle as an embedded curve, for the kinds a loft
// takes: point, line, circle, arc, ellipse, lightweight polyline, spline, ray, xline
// and region. None for any other kind or an unknown handle.
std::optional<EmbeddedEntity> embedded_curve_of_entity(const CadDocument& doc, Handle handle);

// --- records ------------------------------------------------------------------

XRecord encode_loft_options(const SolidHistoryLoftParameters& parameters);
XRecord encode_loft_references(const LoftedSurfaceData& loft);
XRecord encode_loft_curves(const LoftedSurfaceData& loft);
XRecord encode_surface_history(Handle history);

// The decoded records; none for a record that breaks any rule of its layout.
std::optional<SolidHistoryLoftParameters> decode_loft_options(const std::vector<XRecordValue>& values);
struct LoftReferences {
  std::vector<Handle> cross_sections, guide_curves;
  std::optional<Handle> path_curve;
};
std::optional<LoftReferences> decode_loft_references(const std::vector<XRecordValue>& values);
struct LoftCurves {
  std::vector<EmbeddedEntity> cross_sections, guides;
  std::optional<EmbeddedEntity> path;
};
std::optional<LoftCurves> decode_loft_curves(const std::vector<XRecordValue>& values);

// --- scans --------------------------------------------------------------------

// A lofted surface whose curves are to be stored: its extension dictionary, copies of
// its embedded curves and its handle.
struct LoftCurvesItem {
  std::optional<Handle> xdictionary;
  std::vector<EmbeddedEntity> cross_sections, guides;
  Handle surface = kNoHandle;
  std::optional<EmbeddedEntity> path;
};

// The lofted surfaces of the entity list, in order, that hold embedded curves, or
// whose dictionary holds a curves record for curves that are gone.
class LoftCurveSurfaces {
 public:
  explicit LoftCurveSurfaces(const CadDocument& doc) : doc_(doc) {}
  std::optional<LoftCurvesItem> next();

 private:
  const CadDocument& doc_;
  std::size_t at_ = 0;
};

// A surface whose history link is to be stored or removed.
struct SurfaceHistoryItem {
  std::optional<Handle> xdictionary;
  Handle surface = kNoHandle;
  bool valid = false;             // the history handle names a history the surface owns
  Handle history = kNoHandle;     // meaningful when valid
};

// The surfaces of the entity list, in order, of any kind, that own their history or
// whose dictionary holds a history record.
class HistorySurfaces {
 public:
  explicit HistorySurfaces(const CadDocument& doc) : doc_(doc) {}
  std::optional<SurfaceHistoryItem> next();

 private:
  const CadDocument& doc_;
  std::size_t at_ = 0;
};

// --- passes -------------------------------------------------------------------

// The document ready for a DWG write: evaluation graphs added to histories that lack
// one, and the four records stored (or stale ones removed). None when there is
// nothing to do; the given document is never changed.
std::optional<CadDocument> prepare_loft_surface_records(const CadDocument& doc);

// After a read: fills the loft handles, loft curves and surface history links that
// the file left empty from their records, and replaces loft node parameters by the
// record's. Records that break their layout are passed over.
void restore_loft_surface_codecs(CadDocument& doc);

}  // namespace dwgforge::io
