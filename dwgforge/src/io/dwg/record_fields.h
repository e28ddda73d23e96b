// The field steps a record's DWG layout is written in, so that one layout serves both
// directions: a layout calls one step per field, which `Put` writes to the streams
// and `Take` reads back into the field. Put's layouts see the record as const; a
// layout that must tell the two apart asks `Io::kReading`.
#pragma once
#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "io/dwg/bit_reader.h"
#include "io/dwg/bit_writer.h"
#include "io/dwg/object_readers.h"
#include "model/handle.h"
#include "model/vector.h"

namespace dwgforge::io::dwg {

// Where a record's body is written: its data and handle streams, and a reference as
// the file can hold it (the handle when the file holds that record, else none, 0).
struct BodyStreams {
  BitWriter& data;
  BitWriter& handles;
  std::function<Handle(Handle)> reference;
};

struct Put {
  static constexpr bool kReading = false;
  BodyStreams& out;

  DwgVersion version() const { return out.data.version(); }

  template <typename T>
  void bl(T v) { out.data.write_bit_long(static_cast<std::int32_t>(v)); }
  template <typename T>
  void bs(T v) { out.data.write_bit_short(static_cast<std::int16_t>(v)); }
  void bll(std::uint64_t v) { out.data.write_bit_long_long(v); }
  void bd(double v) { out.data.write_bit_double(v); }
  void rd(double v) { out.data.write_raw_double(v); }
  void bit(bool v) { out.data.write_bit(v); }
  // The value's low two bits.
  void bb(std::uint8_t v) { out.data.write_2bits(v & 3); }
  void byte(std::uint8_t v) { out.data.write_byte(v); }
  template <std::size_t N>
  void bytes(const std::array<std::uint8_t, N>& v) { out.data.write_bytes(v.data(), N); }
  void point(const Vector3& v) { out.data.write_3bit_double(v); }
  void rd2(const Vector2& v) { out.data.write_2raw_double(v); }
  void text(const std::string& v) { out.data.write_text(v); }
  void color(const Color& v) { out.data.write_color(v); }
  void reference(std::uint8_t code, Handle h) { out.handles.write_handle(code, out.reference(h)); }
  // A reference that may name no record: none goes out as 0, and a 0 reads as none.
  void maybe_reference(std::uint8_t code, const std::optional<Handle>& h) {
    out.handles.write_handle(code, h ? out.reference(*h) : kNoHandle);
  }
  // A reference the record keeps on its data stream.
  void data_reference(std::uint8_t code, Handle h) { out.data.write_handle(code, out.reference(h)); }
  // A sub-record with a writer (`write(out, v)`) and a reader (`read(in)`) of its own.
  template <typename T, typename Write, typename Read>
  void record(const T& v, Write&& write, Read&&) {
    write(out, v);
  }
};

struct Take {
  static constexpr bool kReading = true;
  ObjectBody& in;

  DwgVersion version() const { return in.version; }

  template <typename T>
  void bl(T& v) { v = static_cast<T>(in.data.read_bitlong()); }
  template <typename T>
  void bs(T& v) { v = static_cast<T>(in.data.read_bitshort()); }
  void bll(std::uint64_t& v) { v = in.data.read_bitlonglong(); }
  void bd(double& v) { v = in.data.read_bitdouble(); }
  void rd(double& v) { v = in.data.read_raw_double(); }
  template <typename T>
  void bit(T& v) { v = in.data.read_bit(); }
  void bb(std::uint8_t& v) { v = in.data.read_2bits(); }
  template <typename T>
  void byte(T& v) { v = in.data.read_byte(); }
  template <std::size_t N>
  void bytes(std::array<std::uint8_t, N>& v) {
    std::array<std::uint8_t, N> b{};
    in.data.read_bytes(b.data(), N);
    v = b;
  }
  void point(Vector3& v) { v = in.data.read_3bd(); }
  void rd2(Vector2& v) { v = in.data.read_2rd(); }
  void text(std::string& v) { v = in.data.read_text(); }
  void color(Color& v) { v = read_cmc(in); }
  void reference(std::uint8_t, Handle& h) { h = read_reference(in); }
  void maybe_reference(std::uint8_t, std::optional<Handle>& h) {
    const Handle read = read_reference(in);
    h = read == kNoHandle ? std::nullopt : std::optional<Handle>(read);
  }
  void data_reference(std::uint8_t, Handle& h) { h = in.data.read_handle().absolute(in.self); }
  template <typename T, typename Write, typename Read>
  void record(T& v, Write&&, Read&& read) {
    v = read(in);
  }
};

// A record as a layout over `Io` sees it, for layouts that overload on the record's
// type: const when written.
template <typename Io, typename T>
using Of = std::conditional_t<Io::kReading, T, const T>&;

// How a counted list is stored and bounded: its count a BL, or a BS (a longer list
// is written cut at 32767 entries); the least an entry takes of the stream that
// holds it (the handle stream for references), so a count the record cannot hold
// fails that stream instead of being taken; whether entries that read both streams
// end the list when either fails; and the most entries read.
struct Entries {
  std::uint64_t bits;
  bool short_count = false;
  bool in_handles = false;
  bool both_streams = false;
  std::int64_t most = INT64_MAX;
};

// A reference is at least a byte of the handle stream.
inline constexpr Entries kReferences{8, false, true};

// The count of a list of `size` entries: written as the list holds it, read as the
// entries that will be taken.
inline std::int64_t list_count(Put& io, std::size_t size, Entries how) {
  if (how.short_count) {
    const std::size_t cut = std::min<std::size_t>(size, INT16_MAX);
    io.out.data.write_bit_short(static_cast<std::int16_t>(cut));
    return static_cast<std::int64_t>(cut);
  }
  io.out.data.write_bit_long(static_cast<std::int32_t>(size));
  return static_cast<std::int64_t>(size);
}
inline std::int64_t list_count(Take& io, std::size_t, Entries how) {
  BitReader& r = io.in.data;
  BitReader& holder = how.in_handles ? io.in.handles : r;
  const std::int64_t given = how.short_count ? r.read_bitshort() : r.read_bitlong();
  return std::min(count_or_note(io.in, holder, given, how.bits), how.most);
}

// The first `count` entries of a list, each through `each(io, entry)`; read until a
// stream the entries need fails.
template <typename T, typename Each>
void list_entries(Put& io, const std::vector<T>& v, std::int64_t count, Entries, Each each) {
  for (std::int64_t i = 0; i < count; ++i) each(io, v[static_cast<std::size_t>(i)]);
}
template <typename T, typename Each>
void list_entries(Take& io, std::vector<T>& v, std::int64_t count, Entries how, Each each) {
  BitReader& holder = how.in_handles ? io.in.handles : io.in.data;
  BitReader& other = how.in_handles ? io.in.data : io.in.handles;
  for (std::int64_t i = 0; i < count && !holder.failed() && !(how.both_streams && other.failed()); ++i) {
    T e{};
    each(io, e);
    v.push_back(std::move(e));
  }
}

// A counted list: its count, then its entries.
template <typename Io, typename L, typename Each>
void list(Io& io, L& v, Entries how, Each each) {
  list_entries(io, v, list_count(io, v.size(), how), how, each);
}

}  // namespace dwgforge::io::dwg
