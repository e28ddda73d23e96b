// The document of the DWG/DXF library: header variables, the ten symbol tables, the
// class table, the entities (shared records with a handle index) and the objects by
// handle. Copying a document shares the entity records and copies everything else
// deeply; entity_mut copies a shared entity before handing it out for change.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "classes/class_table.h"
#include "document/header_variables.h"
#include "document/notification_log.h"
#include "document/preview_image.h"
#include "document/summary_info.h"
#include "entities/entity_common.h"
#include "xdata/extended_data.h"
#include "model/dwg_version.h"
#include "model/handle.h"
#include "objects/cad_object.h"
#include "objects/stub_views.h"
#include "tables/symbol_table.h"
#include "tables/table_records.h"

namespace dwgforge {

// The ten tables, instantiated once in cad_document.cpp.
extern template class SymbolTable<LayerRecord>;
extern template class SymbolTable<LineTypeRecord>;
extern template class SymbolTable<TextStyleRecord>;
extern template class SymbolTable<BlockRecord>;
extern template class SymbolTable<DimStyleRecord>;
extern template class SymbolTable<AppIdRecord>;
extern template class SymbolTable<ViewRecord>;
extern template class SymbolTable<VPortRecord>;
extern template class SymbolTable<UcsRecord>;
extern template class SymbolTable<VxRecord>;

class Entity;  // entities/entity.h

// A table style with copies of its cell styles and of the text style of each of its
// data, header and title rows (the name with the handle it was read with).
struct TableStyleSummary {
  Handle handle = kNoHandle;
  std::vector<TableStyleEntry> cell_styles;
  std::array<std::pair<std::string, std::optional<Handle>>, 3> row_text_styles;
  bool operator==(const TableStyleSummary&) const = default;
};

class CadDocument {
 public:
  // Defined once in cad_document.cpp: copying or dropping a document goes through
  // every table, entity and object kind, which is costly to compile in each file.
  CadDocument();
  CadDocument(const CadDocument&);
  CadDocument(CadDocument&&) noexcept;
  CadDocument& operator=(const CadDocument&);
  CadDocument& operator=(CadDocument&&) noexcept;
  ~CadDocument();

  HeaderVariables header;
  DwgVersion version = DwgVersion::AC1032;
  // The version of the DWG file the document was read from; Unknown when it was not.
  DwgVersion source_version = DwgVersion::Unknown;

  SymbolTable<LayerRecord> layers;
  SymbolTable<LineTypeRecord> line_types;
  SymbolTable<TextStyleRecord> text_styles;
  SymbolTable<BlockRecord> block_records;
  SymbolTable<DimStyleRecord> dim_styles;
  SymbolTable<AppIdRecord> app_ids;
  SymbolTable<ViewRecord> views;
  SymbolTable<VPortRecord> vports;
  SymbolTable<UcsRecord> ucss;
  SymbolTable<VxRecord> vx_table;

  ClassTable classes;

  // Object, entity or table record handle -> its extension dictionary.
  std::unordered_map<Handle, Handle> xdictionary_map;
  // Annotation-scale context data: the scale each context object stands for.
  std::unordered_map<Handle, Handle> context_data_scales;
  // Every FIELD object read, by its handle: a summary beside the object itself.
  std::unordered_map<Handle, FieldSummary> fields;
  // The line styles built from parts that a DWG read found, by handle, beside their
  // objects: each definition and each component with its lengths.
  std::unordered_map<Handle, LsDefinitionSummary> line_style_definitions;
  std::unordered_map<Handle, LsComponentSummary> line_style_components;
  // Ordered (name, value) properties; the converter keeps its provenance stamp here.
  std::vector<std::pair<std::string, std::string>> properties;
  // What the readers tolerated or skipped: kind 0 content kept as unknown, kind 3
  // read failures.
  NotificationLog notifications;
  // Owner handle -> its reactor handles.
  std::unordered_map<Handle, std::vector<Handle>> reactors;
  // Owner handle -> the extended data of a table record or object.
  std::unordered_map<Handle, ExtendedData> extended_data;
  std::optional<std::string> source_text;
  std::uint8_t maintenance_version = 0;
  // What a DWG file keeps outside its objects: its drawing properties and thumbnail.
  SummaryInfo summary_info;
  std::optional<PreviewImage> preview;
  // Bytes the caller of a DWG read asked to keep with the document, as given.
  std::optional<std::vector<std::uint8_t>> retained_bytes;
  // The data-storage section of the DWG file read ("AcDb:AcDsPrototype_1b"): its
  // bytes, the file's version and a fingerprint of each record as read (by id), so
  // that a section whose records did not change is written back as it was.
  struct DataStorageFingerprint {
    Handle id = kNoHandle;
    std::uint64_t length = 0;
    std::uint64_t hash = 0;
    bool operator==(const DataStorageFingerprint&) const = default;
  };
  struct StoredDataStorage {
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;  // shared by the document's copies
    DwgVersion version = DwgVersion::Unknown;
    std::vector<DataStorageFingerprint> fingerprints;
  };
  std::optional<StoredDataStorage> stored_data_storage;
  // The handles of the solids, regions, bodies and surfaces whose modeler data the
  // DWG file read keeps in its data-storage section, ascending, repeats kept; every
  // DWG read sets it, and attaching the section's blobs to them empties it.
  std::vector<Handle> acis_order;
  // Block record handle -> the handles of its entities in the order the DWG file read
  // listed them, for a block whose entities are held in another order (its sort
  // table's); the DWG writer lists them so again while the block holds just those.
  std::unordered_map<Handle, std::vector<Handle>> block_entity_order;
  // The document's own next free handle, beside the header's seed.
  std::uint64_t next_handle = 0;
  // The settings of the drawing's section view style, as the read took them.
  std::optional<SectionViewStyleSettings> section_view_settings;
  // Every visibility parameter read, by its handle; a second copy beside the document
  // object of the same handle (readers store both, each holder owns its record).
  std::unordered_map<Handle, BlockVisibilityParameter> visibility_parameters;
  // Raw round trips: kept only when DWGFORGE_RAW_ALL was set while a DWG file was
  // read. Each record's bytes by handle with its DWG object type, for the DWG writer
  // to copy back unchanged; which records own which (vertices, attributes and
  // sequence ends by their owner); and copies of the objects with raw bytes as they
  // stood after the read.
  std::map<Handle, std::pair<std::int16_t, std::shared_ptr<const RawRecord>>> raw_records;
  std::map<Handle, Handle> raw_owners;
  std::unordered_map<Handle, CadObject> baseline_objects;

  // --- entities ---------------------------------------------------------------
  // Appends the entity (a null pointer is ignored); a handle already indexed now
  // points at the new entity. The next handle and the header's seed stay above the
  // entity's handle; an entity without one gets the larger of the two, and both move
  // past it.
  void add_entity(Entity entity);
  void add_entity(std::shared_ptr<Entity> entity);
  // Room for this many entities in the list and the handle index, so that a reader
  // that knows about how many are coming does not grow them step by step. A count
  // above kEntityReserveLimit reserves that many: the rest grows as entities come.
  static constexpr std::size_t kEntityReserveLimit = std::size_t{1} << 24;
  void reserve_entities(std::uint64_t count);
  std::size_t entity_capacity() const { return entities_.capacity(); }
  std::size_t entity_count() const { return entities_.size(); }
  // The entity at a list position (< entity_count()), in document order.
  const Entity& entity_at(std::size_t position) const { return *entities_[position]; }
  // The entity under the handle, read only; nullptr when none.
  const Entity* entity(Handle handle) const;
  // The shared record under the handle, for holders that keep it.
  std::shared_ptr<const Entity> shared_entity(Handle handle) const;
  // The entity under the handle, ready for change: copied first when another holder
  // shares it, and stripped of its raw record. nullptr when none.
  Entity* entity_mut(Handle handle);
  // The same by list position (< entity_count()), for entities that share a handle.
  Entity* entity_mut_at(std::size_t position);
  // The same for a change the raw record still holds, such as a layer or line type
  // name the record refers to by handle: copied first when shared, the raw record kept.
  Entity* entity_mut_keeping_record_at(std::size_t position);

  // --- objects ----------------------------------------------------------------
  const CadObject* object(Handle handle) const;
  CadObject* object_mut(Handle handle);
  // Stores the object under the handle; returns the object stored there before.
  std::optional<CadObject> set_object(Handle handle, CadObject object);
  // Removes the object filed under the handle and returns it; nothing when none.
  std::optional<CadObject> take_object(Handle handle);
  const std::unordered_map<Handle, CadObject>& objects() const { return objects_; }

  // --- handles ----------------------------------------------------------------
  // A handle not handed out before: the larger of the seed and the counter; both
  // then move one above it (saturating). Once they stand at the last handle (a file
  // may claim it), that one goes once and then the lowest handles nothing holds.
  Handle allocate_handle();
  // Raises the counter above every handle held and the seed to at least that;
  // returns the seed.
  Handle compute_handle_seed();

  // --- extension dictionaries -------------------------------------------------
  // The extension dictionary of an entity or object, first match wins: the entity's
  // own reference when it has one (none when it is 0); the map above (none for 0);
  // the object's own non-zero reference; none for a dictionary; else the dictionary
  // the owned-dictionary map gives for the handle.
  std::optional<Handle> xdictionary_of(Handle handle, const std::unordered_map<Handle, Handle>& owned) const;
  // The same with the owned dictionaries looked up in the object map on the spot.
  std::optional<Handle> xdictionary_of(Handle handle) const;
  // Each owner that is not itself a dictionary (and not 0) to the dictionary it owns,
  // the lowest-numbered one where it owns several: the extension dictionaries the
  // drawing implies without filing them.
  std::unordered_map<Handle, Handle> owned_dictionaries() const;
  Handle ensure_xdictionary(Handle handle);
  // The XRecord "ACAD_XREC_ROUNDTRIP" in the extension dictionary of the handle,
  // created (with the dictionary) when missing.
  Handle ensure_roundtrip_xrecord(Handle handle);
  // One summary per table style, in no particular order (sort by handle for one).
  std::vector<TableStyleSummary> table_style_summaries() const;
  // The viewports among the entities of the block record under the handle, in the
  // block's own order; nothing when no block record has that handle.
  std::optional<std::vector<Handle>> block_viewports(Handle block_record) const;
  // Gives every layout whose block record is in the table the viewports of that
  // block, replacing the list it had; a layout of another block keeps its own.
  void refresh_layout_viewports();

  // --- classes ----------------------------------------------------------------
  // The DXF names of what the entities (block markers aside, in drawing order) and
  // then the objects (in handle order) are, then from AC1018 the field classes: the
  // names that may need a class, repeats included.
  std::vector<std::string> class_names_in_use() const;
  // Copies of the class rows the entities and objects use, in order of first use,
  // each DXF name once.
  std::vector<ClassDefinition> class_definitions_in_use() const;

 private:
  // The list position indexed under the handle; entity_count() when none.
  std::size_t position_of(Handle handle) const;
  std::vector<std::shared_ptr<Entity>> entities_;
  std::unordered_map<Handle, std::size_t> entity_index_;
  std::unordered_map<Handle, CadObject> objects_;
  // Calls f(handle) for every handle a table, record, block boundary, entity or
  // object holds (zeros included).
  template <typename F>
  void for_each_held_handle(F&& f) const;
  // The handles taken once the counters reached the top, and where the search for a
  // free one goes on; empty until then.
  std::unordered_set<Handle> top_taken_;
  Handle top_cursor_ = 1;
};

// The records of the ten tables together.
std::uint64_t table_record_count(const CadDocument& d);
// The entities but for the begin and end markers of blocks.
std::uint64_t entities_without_block_markers(const CadDocument& d);

}  // namespace dwgforge
