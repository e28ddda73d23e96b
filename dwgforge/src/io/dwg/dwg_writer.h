// Writing a document as a DWG file: R2000 (AC1015) with its section
// locators, and the paged container of AC1018. The objects are the ten
// symbol tables with their records, the named-object dictionary, every block with
// its BLOCK and ENDBLK and the entities it owns. Entities and objects the writer
// does not encode are left out and named in the summary, each with its handle,
// never silently.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "document/cad_document.h"
#include "model/cad_error.h"

namespace dwgforge::io::dwg {

// One record of the document the file does not hold.
struct DwgLeftOut {
  bool entity = false;
  std::string kind;  // the record's DXF name ("ACAD_TABLE", "DATATABLE")
  Handle handle = kNoHandle;
  std::string reason;
};

struct DwgWriteSummary {
  std::uint64_t entities = 0;  // entity records written (BLOCK, ENDBLK, vertices and the like not counted)
  std::uint64_t objects = 0;   // every record in the object map
  std::map<std::string, std::uint64_t> skipped;          // entities left out, by kind
  std::map<std::string, std::uint64_t> skipped_objects;  // objects left out, by DXF name
  std::vector<DwgLeftOut> left_out;                      // each of them, in the order met
};

// The versions with a file layout this writer builds.
bool dwg_version_written(DwgVersion version);

// How a block's long runs of simple entities are written from AC1018 on: in chunks
// on `threads` threads (0, the default: every core), or with `chunked` off one by one
// on the calling thread. The file is the same either way.
void set_dwg_entity_runs(bool chunked, unsigned threads);

// The whole file for the document's `version`.
std::variant<std::vector<std::uint8_t>, CadError> write_dwg_document(const CadDocument& document,
                                                                     DwgWriteSummary* summary = nullptr);

}  // namespace dwgforge::io::dwg
