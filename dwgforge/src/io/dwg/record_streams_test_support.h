// Test support: the data, text and handle streams of one record body, written by a
// writer under test and read back the way the object reader sees them (from AC1021
// the texts in a string stream after the data).
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"

namespace dwgforge::io::dwg::testing {

struct SplitStreams {
  explicit SplitStreams(DwgVersion v) : version(v), data(v), handles(v), text(v) {
    if (v >= DwgVersion::AC1021) data.set_text_stream(&text);
  }
  DwgVersion version;
  BitWriter data, handles, text;
  std::uint64_t data_bits = 0;    // the body's own bits, without the string stream
  std::uint64_t handle_bits = 0;
  std::vector<std::uint8_t> data_bytes, handle_bytes;
  std::optional<BitReader> d, h;

  // Closes the writing and opens the readers.
  void read() {
    data_bits = data.position_in_bits();
    handle_bits = handles.position_in_bits();
    std::uint64_t data_end = 0;
    if (version >= DwgVersion::AC1021) {
      const std::uint64_t bits = text.position_in_bits();
      data.append_bits(text.bytes(), bits);
      data.write_raw_short(static_cast<std::uint16_t>(bits));
      data.write_bit(true);
      data_end = data.position_in_bits();
    }
    data_bytes = data.take();
    handle_bytes = handles.take();
    d.emplace(data_bytes.data(), data_bytes.size(), version);
    if (data_end != 0) d->set_string_stream(data_end);
    h.emplace(handle_bytes.data(), handle_bytes.size(), version);
  }
};

// The pairs of the record body `s` holds (read once), read as the kind `kind` with a
// place for notes, as the loader reads the records that read on past a count they
// cannot hold.
struct NotedBody {
  std::vector<std::string> notes;
  DxfPairs pairs;
  bool not_kept = false;
};
inline NotedBody read_noted_body(SplitStreams& s, std::string_view kind) {
  NotedBody out;
  ObjectBody body{*s.d, *s.h, s.version, 0x100, s.data_bits, nullptr};
  body.notes = &out.notes;
  read_object_body(kind, body, out.pairs);
  out.not_kept = body.not_kept;
  return out;
}

}  // namespace dwgforge::io::dwg::testing
