// The data block of an extended record as a DWG file stores it: where the values of
// a record kept as pairs begin, the fingerprint that tells whether those values are
// still the ones a read made of the block, and the block moved between the code-page
// texts of files before AC1021 and the UTF-16 texts of the later ones.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "io/dxf/code_page.h"
#include "objects/unknown_object.h"

namespace dwgforge::io::dwg {

using XRecordPairs = std::vector<std::pair<std::int32_t, std::string>>;

// The index of the first value pair: after the subclass marker "AcDbXrecord" and the
// cloning flag (280) right after it; past the end when there is no value.
std::size_t xrecord_values_begin(const XRecordPairs& pairs);

// A fingerprint of the value pairs (codes and texts, in order).
std::uint64_t xrecord_values_hash(const XRecordPairs& pairs);

// Whether an extended record a DWG read kept still holds the pairs that read made of
// its block; false once they were changed, and for a record not read from DWG.
bool xrecord_unchanged(const UnknownObject& u);

// A text value as the block holds it (after its group code): the count of UTF-16
// units and the units, or the byte length, the code-page number and the code-page
// bytes; either cut to 65535.
void append_xrecord_text(std::vector<std::uint8_t>& block, const std::string& text, bool utf16,
                         dxf::code_page::CodePage page, std::uint8_t page_number);

// The block with each text moved from the source form to the target form (code page
// to UTF-16 or back); every other value is copied as it stands. The walk stops at an
// item of a code that has no value layout, or whose value runs past the end: the rest
// of the block, from that item's group code on, is kept unchanged.
std::vector<std::uint8_t> convert_xrecord_data(const std::vector<std::uint8_t>& data, bool source_is_utf16,
                                               bool target_is_utf16, dxf::code_page::CodePage target_page,
                                               std::uint8_t target_page_number);

}  // namespace dwgforge::io::dwg
