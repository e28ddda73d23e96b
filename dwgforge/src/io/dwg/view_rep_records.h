// The drawing view generated from model space ("ACDBVIEWREP") in its DWG form: a long
// body with three nested lists (the view's curves with their source links, named
// groups of references and an optional block of flagged references), read into the
// `ViewRep` record and written back from it. The values are kept as they stand; the
// reader gives them no meaning beyond their types.
#pragma once
#include <cstdint>
#include <functional>

#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "io/dwg/record_fields.h"
#include "objects/stub_views.h"

namespace dwgforge::io::dwg {

// An identifier in GUID layout as the view-representation records store it: a 32-bit
// part, two 16-bit parts and eight bytes (kept with the first byte least significant).
struct GuidParts {
  std::uint32_t first = 0;
  std::uint16_t second = 0, third = 0;
  std::uint64_t bytes = 0;
};
GuidParts read_guid(BitReader& r);
void write_guid(BitWriter& w, const GuidParts& guid);

// The same as a field step of record_fields.h, its parts kept in four fields of a
// record.
template <typename Io, typename L, typename S, typename B>
void guid(Io& io, L& first, S& second, S& third, B& bytes) {
  GuidParts id{first, second, third, bytes};
  io.record(
      id, [](BodyStreams& out, const GuidParts& g) { write_guid(out.data, g); },
      [](ObjectBody& in) { return read_guid(in.data); });
  if constexpr (Io::kReading) {
    first = id.first;
    second = id.second;
    third = id.third;
    bytes = id.bytes;
  }
}

// The body after the object's common data. A damaged body leaves its failure in the
// streams and comes back with what was read.
ViewRep read_view_rep(ObjectBody& in);

// The body of a view representation; `kept` gives the handle to write for a reference
// (none for a record not written).
void write_view_rep_body(BitWriter& data, BitWriter& handles, const ViewRep& v,
                         const std::function<Handle(Handle)>& kept);

}  // namespace dwgforge::io::dwg
