// A DWG read starts from a new document's standard records, objects and classes, as
// a DXF read does. The file's records replace the standard ones of the same name; the
// standard objects meet the file's as on the DXF side (a file with a named-object
// dictionary of its own keeps only its own, but for those its dictionaries list and it
// does not hold); the file's classes keep their numbers, the standard ones follow.
#pragma once
#include "classes/class_table.h"
#include "document/cad_document.h"
#include "io/dwg/read_repairs.h"
#include "io/dxf/reader/default_objects.h"
#include "io/dxf/reader/read_completion.h"

namespace dwgforge::io::dwg {

struct StartingDocument {
  io::dxf::RecordHandleMap records;
  io::dxf::DefaultObjects objects;
  ClassTable classes;
};

// A new document with its standard content, but for its classes, which `start` keeps
// until the file's are read.
CadDocument start_dwg_document(StartingDocument& start);

// After the records are built: the standard objects the file did not replace settled,
// records of the symbol tables on a handle the file gives to another record moved
// (`move_records_off_file_handles`; standard block records and viewport entity
// headers as a DXF read moves them), and the standard classes the file does not list
// added after its own, numbered above them.
void settle_starting_document(CadDocument& doc, const StartingDocument& start, const FileRecordHandles& file);

// Before the standard objects are settled: a file whose records did not give the
// dictionary its header names as the named-object dictionary (no record, one that did
// not read, or one of another kind) would keep the standard root under that handle,
// its own dictionaries orphaned. The root is then found among the file's dictionaries
// or rebuilt from them (`repair_named_object_dictionary`), with the standard objects
// the file did not give out of the way while it is. True when the root was mended.
bool repair_lost_root_dictionary(CadDocument& doc, const StartingDocument& start, const FileRecordHandles& file);

}  // namespace dwgforge::io::dwg
