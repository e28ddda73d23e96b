// The group codes every entity shares, and the reader that keeps an entity of a kind
// without a reader of its own.
#pragma once
#include <optional>
#include <string>
#include <variant>

#include "entities/entity_common.h"
#include "entities/extended_entity.h"
#include "io/dxf/reader/dxf_stream.h"

namespace dwgforge::io::dxf {

// Files one common group code (handle, layer, colours, owner, 102 groups, extended
// data ...) into `common`; true when the code is a common one. May read on.
std::variant<bool, CadError> read_common_entity_code(DxfStreamReader& reader, DxfPair pair, EntityCommon& common);

// The bytes of a binary chunk's hex text (trimmed) appended to `out`: two digits a
// byte, a pair holding another character skipped, a last single digit dropped.
void append_hex_bytes(std::string_view text, std::vector<std::uint8_t>& out);
// An entity's drawing gathered under its "AcDbEntity" marker: when a size other than 0
// or some bytes came, the bytes cut to the size (none without one) become its graphic
// data; a size beyond the bytes keeps them all.
void keep_declared_drawing(EntityCommon& common, std::optional<std::uint64_t> size, std::vector<std::uint8_t> bytes);
// The drawing size a 92 or 160 pair declares under "AcDbEntity": its integer when
// above 0, else 0.
std::uint64_t declared_drawing_size(const DxfPair& pair);
// The bytes of one chunk's hex text (trimmed) read two characters a byte, a plus sign
// before a single digit allowed; none for a text of odd length or with a pair that is
// no hexadecimal number.
std::optional<std::vector<std::uint8_t>> hex_chunk_bytes(std::string_view text);

// The reader loop: `own(pair)` says whether the record took the pair; the others go
// to the common codes. Ends at the next code 0 (given back) or the end of the data,
// or with the error `own` left in `failed`.
template <typename Own>
DxfStatus read_loop(DxfStreamReader& reader, EntityCommon& common, Own&& own, DxfStatus* failed = nullptr) {
  for (;;) {
    PairRead r = read_record_pair(reader);
    if (r.error) return r.error;
    if (!r.pair) return std::nullopt;
    DxfPair& p = *r.pair;
    if (own(p)) {
      if (failed != nullptr && *failed) return *failed;
      continue;
    }
    auto taken = read_common_entity_code(reader, std::move(p), common);
    if (auto* e = std::get_if<CadError>(&taken)) return *e;
  }
}

// The entity's common codes into `common`, every other pair kept as (code, text).
std::variant<UnknownEntity, CadError> read_unknown_entity(DxfStreamReader& reader, const std::string& name);

}  // namespace dwgforge::io::dxf
