// Modeler (ACIS) data as a document: the header and a flat list of records, each a
// type name and its values. Solids, regions, bodies and surfaces keep their modeler
// data opaque (AcisData); these types are built only where the library must look
// inside it: to move a body, or to turn SAB into SAT and back.
//
// Every reader here takes outside data: counts and lengths are checked against the
// bytes present before anything is allocated, and nothing reads past the end.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "entities/modeler_entities.h"

namespace dwgforge::acis {

struct AcisValue {
  enum class Kind : std::uint8_t { Word, Pointer, Integer, Double, Text, Triple, True, False, Terminator, Keyword, Raw };
  Kind kind = Kind::Word;
  std::string text;                  // Word, Text, Keyword
  std::int64_t integer = 0;          // Pointer (32-bit), Integer
  double number = 0.0;               // Double
  std::array<double, 3> triple{};    // Triple
  std::uint8_t tag = 0;              // Raw: the SAB tag
  std::vector<std::uint8_t> bytes;   // Raw: the payload as stored, a length field included

  static AcisValue of(Kind k) {
    AcisValue v;
    v.kind = k;
    return v;
  }
  static AcisValue with_text(Kind k, std::string t) {
    AcisValue v = of(k);
    v.text = std::move(t);
    return v;
  }
  static AcisValue word(std::string t) { return with_text(Kind::Word, std::move(t)); }
  static AcisValue keyword(std::string t) { return with_text(Kind::Keyword, std::move(t)); }
  static AcisValue text_value(std::string t) { return with_text(Kind::Text, std::move(t)); }
  static AcisValue pointer(std::int32_t p) { AcisValue v = of(Kind::Pointer); v.integer = p; return v; }
  static AcisValue integer_value_of(std::int64_t i) { AcisValue v = of(Kind::Integer); v.integer = i; return v; }
  static AcisValue real(double d) { AcisValue v = of(Kind::Double); v.number = d; return v; }
  static AcisValue logical(bool b) { return of(b ? Kind::True : Kind::False); }
  static AcisValue raw(std::uint8_t tag, std::vector<std::uint8_t> payload) {
    AcisValue v = of(Kind::Raw);
    v.tag = tag;
    v.bytes = std::move(payload);
    return v;
  }

  // Integer, Double and the numeric SAB tokens (2, 3, 4, 5, 6, 21, 23) of exact size.
  std::optional<double> numeric_value() const;
  // Integer; a finite integral Double (or tag 5/6 token) of magnitude at most 2^63;
  // SAB integer tokens 2, 3, 4, 21, 23.
  std::optional<std::int64_t> integer_value() const;
  // A SAB string token's bytes after its length field (tags 7, 8, 9, 13, 14, 18).
  std::optional<std::string_view> raw_text() const;
  // How the value reads where words matter: Word and Keyword text, a UTF-8 string
  // token's text, "{" and "}" for SAB subtype marks.
  std::optional<std::string_view> read_text() const;
  bool is_logical_letter() const;
  std::string to_text() const;
  bool operator==(const AcisValue&) const = default;
};

struct AcisRecord {
  std::string type_name;
  std::vector<AcisValue> values;
  std::optional<std::string> name_prefix;  // SAB only
  std::optional<std::string> source_text;  // SAT only
  std::uint32_t index = 0;
  std::int32_t attribute = -1;
  std::int32_t lead_int = -1;

  // Brings the values of a record of format 6 or older to the format 7 layout.
  static void upgrade_legacy(std::string_view type_name, std::vector<AcisValue>& values);
  // The trailing values that format 7 writers expect and the record lacks.
  std::optional<std::vector<AcisValue>> missing_trailing_values() const;
  bool operator==(const AcisRecord&) const = default;
};

// The part of a type name after its last '-' (the whole name without one).
std::string_view base_name(std::string_view type_name);
std::vector<AcisValue> surface_filler_values(std::string_view word);

// 3 x 3 matrix as stored (row i is the image of axis i), translation, scale.
struct AcisTransform {
  std::array<double, 9> matrix{1, 0, 0, 0, 1, 0, 0, 0, 1};
  std::array<double, 3> translation{};
  double scale = 1.0;
  bool operator==(const AcisTransform&) const = default;
};

struct AcisDocument {
  std::optional<double> header_number_3;
  std::string product;
  std::string acis_version;
  std::string date;
  std::uint64_t record_count = 0;
  std::uint64_t body_count = 0;
  double header_number_1 = 1e-6;
  double header_number_2 = 1e-10;
  std::uint32_t version_major = 7;
  std::uint32_t version_minor = 0;
  std::uint32_t version_point = 0;
  bool has_history = false;
  std::vector<AcisRecord> records;

  std::uint32_t version_number() const { return version_major * 100 + version_minor * 10 + version_point; }
  void set_version_number(std::uint32_t n) {
    version_major = n / 100;
    version_minor = (n % 100) / 10;
    version_point = n % 10;
  }
  // A copy with missing trailing values added and bodies first, or none when the
  // document can be written as it is.
  std::optional<AcisDocument> normalized_for_write() const;
  // The first "transform" record's numbers; the identity when there is none or it
  // holds fewer than 13 numbers.
  static AcisTransform first_transform(const std::vector<AcisRecord>& records);
  // Keeps only the topology and geometry records (by the last part of the type
  // name: body, lump, shell, subshell, face, loop, coedge, edge, vertex, wire,
  // point, pcurve, curve, surface, transform, asmheader) and renumbers every
  // reference; a reference to a dropped record becomes -1. When a record goes,
  // the record count follows and the unit scale becomes 1. A document of only
  // such records is left as it is.
  void retain_geometry_records();
  bool operator==(const AcisDocument&) const = default;
};

struct SatParseError {
  enum class Kind : std::uint8_t { EmptyInput, BadHeader, MissingSecondLine, MissingThirdLine, BadRecord };
  Kind kind = Kind::EmptyInput;
  std::string message;
  std::uint32_t position = 0;
};

struct SabParseError {
  enum class Kind : std::uint8_t { Truncated, NotBinary, UnexpectedTag, BadText };
  Kind kind = Kind::Truncated;
  std::uint8_t tag = 0;
  std::size_t offset = 0;
  std::string describe() const;
};

namespace parser {
std::variant<AcisDocument, SatParseError> parse_sat(std::string_view text);
std::variant<AcisRecord, SatParseError> parse_record(std::string_view text, std::uint32_t version_major,
                                                     std::uint32_t& counter);
struct ValueCursor {
  std::string_view text;
  std::size_t position = 0;
  bool format7 = true;
};
std::optional<AcisValue> next_value(ValueCursor& cursor);
struct LineCursor {
  std::string_view text;
  std::size_t position = 0;
};
std::optional<std::string_view> next_line(LineCursor& cursor);
}  // namespace parser

namespace sab {
struct Parsed {
  AcisDocument document;
  std::size_t end_offset = 0;  // just after the end record's name, or the end of the data
};
std::variant<Parsed, SabParseError> parse_sab(std::span<const std::uint8_t> data);
// The header items, each read at `pos`, which moves past it when it reads: a 32-bit
// little-endian number without a tag; a counted text (tag 7, 8, 9 or 18) that must be
// UTF-8; a double (tag 6).
std::variant<std::uint32_t, SabParseError> read_int(std::span<const std::uint8_t> data, std::size_t& pos);
std::variant<std::string, SabParseError> read_string(std::span<const std::uint8_t> data, std::size_t& pos);
std::variant<double, SabParseError> read_double(std::span<const std::uint8_t> data, std::size_t& pos);
// One record from `start`, numbered `index`, and the position after it.
std::variant<std::pair<AcisRecord, std::size_t>, SabParseError> read_record(std::span<const std::uint8_t> data,
                                                                            std::size_t start, std::uint32_t index);
std::vector<std::uint8_t> write_sab(const AcisDocument& document);
// The header date a modeler file carries for a drawing day number (Julian day with the
// day's fraction), as "Sat Jan  1 12:00:00 2000".
std::string header_date_text(double julian_day);
// SAB of a document read from SAT: a document without a header date takes the
// drawing's last update as its date when that is set (above 0).
std::vector<std::uint8_t> sab_from_sat_document(double update_date, const AcisDocument& document);
void write_record(std::vector<std::uint8_t>& out, const AcisRecord& record);
void write_value(std::vector<std::uint8_t>& out, const AcisValue& value, bool integers_as_doubles);
void write_string(std::vector<std::uint8_t>& out, std::string_view text);
enum class Sense : std::uint8_t { NotLogical, TrueLike, FalseLike };
Sense logical_sense(std::string_view text);
std::vector<std::size_t> find_logical_values(const std::vector<AcisValue>& values);
std::vector<std::size_t> counted_groups(const std::vector<AcisValue>& values, std::size_t start, std::size_t groups);
}  // namespace sab

namespace writer {
std::string write_sat(const AcisDocument& document);
std::string format_number(double x);
void write_value(std::string& out, const AcisValue& value, std::uint32_t version_major);
}  // namespace writer

// The modeler text of a DXF body written in the older encoding (its 70 is 1): tab,
// line feed, carriage return, space and characters from 128 on stay; a character
// from 64 to 95 becomes 159 minus it, any other below 128 its exclusive or with 95.
// The transform is its own inverse on printable ASCII.
std::string decode_dxf_sat_text(std::string_view text);

// SAT text with line-feed line ends, each line ended by one, and no end-marker line
// ("End-of-ACIS-data", "End-of-ASM-data") nor anything after it.
std::string normalize_sat_text(std::string_view text);

// The text up to the line feed before its first end-marker line, its lines as they
// stand: the model keeps no marker and the writers add one.
std::string without_end_marker(std::string text);

// Rows r_i0 r_i1 r_i2 t_i: p -> R p + t.
using Transform3x4 = std::array<std::array<double, 4>, 3>;
// Composes the transform into the body's "transform" record; data that does not
// parse is left unchanged.
void apply_transform(AcisData& data, const Transform3x4& m);

// The centre of the box of the body's points (each coordinate the middle of its least
// and greatest value) with the body's first transform applied; none when the data is
// empty, does not parse or holds no point.
std::optional<Vector3> body_points_centre(const AcisData& data);
// The translation of the body's first "transform" record; none when the data is empty,
// does not parse or has no such record.
std::optional<Vector3> body_transform_point(const AcisData& data);
// Where a body that stores no reference point of its own is placed: the centre of its
// points, else its transform's translation; none when the data gives neither.
std::optional<Vector3> derived_reference_point(const AcisData& data);

}  // namespace dwgforge::acis
