// Writing a document as DXF: text or binary, in any version from AC1012 on (a
// document of AC1009 or of no known version is written as AC1012; an R12 file has
// no handles, classes or objects to hold what the model keeps).
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <variant>

#include "document/cad_document.h"
#include "model/cad_error.h"

namespace dwgforge::io::dxf {

struct DxfWriteOptions {
  bool binary = false;
  // When given: the model-space entities left out because this writer has no form
  // for them, counted by their DXF record name.
  std::map<std::string, std::uint64_t>* skipped = nullptr;
  // Leave out dictionary entries whose object is not written, the objects owned by a
  // record that is not written, and the root's dictionaries emptied that way (a
  // drawing read from DWG, whose reader keeps no record of some object kinds).
  bool leave_out_unwritten = false;
  // When given: the model-space entities that went into another record, counted the
  // same way (from R2018 the linked columns of an older MTEXT join its first column).
  std::map<std::string, std::uint64_t>* joined_columns = nullptr;
};

// The whole file as bytes, in the document's version (raised as said above).
std::variant<std::string, CadError> write_dxf_bytes(const CadDocument& document, DxfWriteOptions options = {});

// The application of the extended data record that names a lofted surface's cross
// sections, guides and path by handle.
inline constexpr const char* kLoftReferencesApplication = "VUZIZOVE_LOFT_REFERENCES";

// Whether a surface is a loft that names curves of the drawing it was made from.
bool names_loft_curves(const Surface& surface);

// The version a document is written in.
DwgVersion dxf_output_version(DwgVersion version);

// Whether a 2D polyline goes out as one LWPOLYLINE record in a file of the given
// output version: from R2000 on, when it is at most closed and linetype-generated,
// is not smoothed and has plain vertices only.
bool written_as_lightweight(const Polyline2D& polyline, DwgVersion version);

}  // namespace dwgforge::io::dxf
