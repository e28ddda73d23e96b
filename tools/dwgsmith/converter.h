// The converter's commands: dxf2dwg, dwg2dxf, dxf2dxf, info and --version. Each runs in
// phases; a failure names its phase, carries a reason and the process exit code.
// The program entry prints the success text, or one "ERROR phase=... reason=..."
// line (for a usage failure: what was wrong and the usage text), and exits
// with the code.
#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "document/cad_document.h"
#include "model/cad_error.h"

namespace dwgsmith {

struct ConversionFailure {
  std::string reason;
  std::string phase;  // "usage", "read_dxf", "read", "write_dwg", "write_dxf", "verify", "version"
  int exit_code = 0;  // 2 usage, 3 read, 4 write, 5 verify, 6 internal fault, 7 version
};

using Outcome = std::variant<std::string, ConversionFailure>;

// The command chosen from the arguments (program name first), run to its end.
Outcome run_converter(const std::vector<std::string>& args);

// The one-line usage text (the reason of the plain usage failure).
std::string_view usage_text();
// The usage line of dxf2dxf, which --help prints after the one above.
std::string_view dxf_usage_text();

// Model-space entity counts by kind name, Block and BlockEnd left out; names in
// byte order.
using KindCounts = std::map<std::string, std::uint64_t>;
KindCounts count_entity_kinds(const dwgforge::CadDocument& document);
// The same under the names the records have in a DXF file of the document's version
// ("DIMENSION", "HATCH", "LWPOLYLINE" for a plain 2D polyline from R2000 on...).
KindCounts count_dxf_records(const dwgforge::CadDocument& document);
std::uint64_t total(const KindCounts& counts);
// "Line=2,Point=1"; empty for no entities.
std::string format_kind_counts(const KindCounts& counts);

// Whether the properties hold the provenance stamp under its exact name and value.
bool has_provenance_property(const std::vector<std::pair<std::string, std::string>>& properties,
                             std::string_view stamp);

// The "AKP1;" comment that opens a DXF (its first group a 999 comment), if any.
std::optional<std::string> find_provenance_stamp(std::string_view bytes);
inline constexpr std::string_view kProvenanceProperty = "ALVENTOKITS_PROVENANCE";

// The DWG or DXF file at the path (by its extension) as a document.
std::variant<dwgforge::CadDocument, ConversionFailure> read_drawing_file(const std::string& path);
// DWG bytes in memory as a document; faults inside the reader come back as failures.
// With `checksum_failures`, the count of check values that did not match is left there.
std::variant<dwgforge::CadDocument, ConversionFailure> read_dwg_bytes(std::string bytes,
                                                                      std::uint64_t* checksum_failures = nullptr);
// The same over bytes the caller keeps: they are lent to the reader and are back in
// `data`, unchanged, when it returns.
std::variant<dwgforge::CadDocument, ConversionFailure> read_dwg_data(std::vector<std::uint8_t>& data,
                                                                     std::uint64_t* checksum_failures = nullptr);
// DXF bytes in memory as a document.
std::variant<dwgforge::CadDocument, dwgforge::CadError> read_dxf_bytes(std::string_view bytes);

// The summary lines of `info`.
std::string summarize(const dwgforge::CadDocument& document);

// Writes the bytes to path + ".tmp", then moves them onto the path.
std::optional<ConversionFailure> replace_target(const std::string& path, std::string_view bytes, const char* phase);

}  // namespace dwgsmith
