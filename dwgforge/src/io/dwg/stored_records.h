// Object records kept as the bytes a DWG file stored them in: the objects of classes
// the model has no record for. The reader keeps such a record whole; the writer sends
// it back unchanged into a file of the same version, its class number set to the one
// the written file gives the class.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "classes/class_table.h"
#include "entities/entity.h"
#include "entities/entity_common.h"
#include "entities/extended_entity.h"
#include "model/dwg_version.h"
#include "model/handle.h"
#include "objects/unknown_object.h"

namespace dwgforge::io::dwg {

// The bytes of one record between its size fields and its checksum, with the size of
// its handle stream in bits (from AC1024 the record says it; before, the data size
// inside the record does).
std::shared_ptr<const RawRecord> stored_record_of(const std::uint8_t* body, std::size_t size,
                                                  std::uint64_t handle_bits, DwgVersion version);

// What an object record says of itself: its type, handle, owner, reactors and
// extension dictionary, and every further reference of its handle stream (absolute,
// null ones left out). `type_bits` is how many bits the type takes at the record's start.
struct StoredRecordHead {
  std::uint16_t type = 0;
  std::uint64_t type_bits = 0;
  Handle handle = kNoHandle;
  Handle owner = kNoHandle;
  std::vector<Handle> reactors;
  std::optional<Handle> xdictionary;
  std::vector<Handle> references;
  // The first reference after the head's own, a null one included; none when the
  // handle stream holds no more.
  std::optional<Handle> first_reference;
};

// None, with the reason in `failure`, when the bytes do not hold an object record of
// the version they were read from.
std::optional<StoredRecordHead> read_stored_record_head(const RawRecord& raw, std::string& failure);

// What an entity record from AC1015 on says of its place and of what it names: its
// type, handle and entity mode, the owner a mode of 0 names, and every other handle it
// refers to (its extended data's applications and each reference of its handle
// stream after the owner, absolute, null ones left out).
struct StoredEntityHead {
  std::uint16_t type = 0;
  Handle handle = kNoHandle;
  std::uint8_t mode = 0;
  Handle owner = kNoHandle;
  std::vector<Handle> references;
};

// Whether an entity of this kind can go into a file of `version` (from AC1018 on) as
// the record a read of that version kept: its type is a fixed code rather than a class
// number of the file read, it has no companion records, and it is no modeler body of
// AC1027 or later (whose body belongs to the data-storage section).
bool entity_record_copyable(const Entity& e, DwgVersion version);

// None, with the reason in `failure`, when the bytes do not hold an entity record of
// the version they were read from (from AC1015 on).
std::optional<StoredEntityHead> read_stored_entity_head(const RawRecord& raw, std::string& failure);

// The name an object of the type code goes by: its class's DXF name as the file
// stored it, or "DWG_OBJ_" and the code when the class table has no such number.
std::string stored_object_name(const ClassTable& classes, std::uint16_t type);

// The object a stored record of no modelled class becomes; none, with the reason, when
// its bytes do not read as an object record.
std::optional<UnknownObject> unknown_object_of_record(std::shared_ptr<const RawRecord> raw, const ClassTable& classes,
                                                      std::string& failure);

// Why a stored object cannot go into a file of version `target` as it was read; none
// when it can. The class must be one the drawing's class table holds.
std::optional<std::string> stored_record_refusal(const UnknownObject& u, DwgVersion target, const ClassTable& classes);

// The record's bytes with its type set to `type`; none when the new type would take a
// different number of bits than the stored one (the rest of the record would move).
std::optional<std::vector<std::uint8_t>> retyped_stored_record(const RawRecord& raw, std::uint16_t type);

// The same for an entity of a class no reader knows, kept with its record's bytes.
// Before AC1018 an entity's record links it to the entities beside it, which a
// written file need not keep, so such records go back from AC1018 on only.
std::optional<std::string> stored_entity_refusal(const UnknownEntity& u, DwgVersion target, const ClassTable& classes);

// Why the stored record of a format entity or a layout's print settings cannot go into
// a file of version `target` under `handle`; none when it can. Its class must be one
// the drawing's class table holds.
std::optional<std::string> stored_extended_refusal(const RawRecord& raw, Handle handle, const std::string& dxf_name,
                                                   DwgVersion target, const ClassTable& classes);

// The name of an entity of a fixed type code no reader takes ("DWG_TYPE_9"), or of a
// class that has no record name: "DWG_TYPE_" and the code in decimal. A stored record
// of such a fixed code goes back under its code, without a class.
std::string stored_fixed_code_name(std::uint16_t type);
// Whether the entity is such a record: of a fixed code below the class numbers, named
// by that code.
bool stored_under_fixed_code(const UnknownEntity& u);

// An unknown entity's bytes as a stored record; none when it keeps none.
std::optional<RawRecord> stored_record_of_entity(const UnknownEntity& u);

}  // namespace dwgforge::io::dwg
