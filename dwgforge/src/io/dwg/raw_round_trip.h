// Raw round trips of DWG records. With DWGFORGE_RAW_ALL in the environment (any value)
// the reader keeps every record's bytes in the document and the DWG writer copies them
// back unchanged before it encodes anything else, so records the model does not hold
// in full survive a DWG to DWG trip. DWGFORGE_RAW_EXCLUDE (comma-separated: type codes,
// ENTITIES / TABLES / OBJECTS, class DXF names) keeps chosen records out of the copy;
// the owner links carry an exclusion to the records owned and their owners.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "classes/class_table.h"
#include "document/cad_document.h"
#include "model/dwg_version.h"

namespace dwgforge::io::dwg {

inline constexpr const char* kRawAllVariable = "DWGFORGE_RAW_ALL";
inline constexpr const char* kRawExcludeVariable = "DWGFORGE_RAW_EXCLUDE";

// DWGFORGE_RAW_ALL present, the empty value included.
bool raw_all_requested();

// The exclusion tokens of a DWGFORGE_RAW_EXCLUDE value: split at ",", trimmed of
// white space, ASCII letters upper-cased, empty pieces dropped, order and duplicates
// kept. No value, or one that is not valid UTF-8, gives none.
std::vector<std::string> raw_exclusion_tokens(const char* value);

// "ENTITIES", "TABLES" or "OBJECTS" for a record of that DWG object type.
std::string_view raw_record_category(std::int16_t type, const ClassTable& classes);

// The handles kept out of the copy into a file of version `target`, after the owner
// links have passed the exclusions on.
std::unordered_set<Handle> raw_excluded_handles(const CadDocument& doc, DwgVersion target,
                                                const std::vector<std::string>& tokens);

struct RawCopyCounts {
  std::uint64_t registered = 0;
  std::uint64_t excluded = 0;
  std::uint64_t version_skipped = 0;
};

// "[dwgforge raw-all] registered=R excluded=E version-skipped=V exclude=[\"A\", \"B\"]\n"
std::string raw_summary_line(const RawCopyCounts& counts, const std::vector<std::string>& tokens);

}  // namespace dwgforge::io::dwg
