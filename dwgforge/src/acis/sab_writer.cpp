// Modeler documents written as SAB. A document read from SAT does not say which
// numbers are integers or doubles, which words are logicals or enumerations, or
// which number triples are positions or vectors; the record kinds below supply that.
// Values read from SAB are written back byte for byte.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "acis/acis.h"
#include "acis/own_sab.h"
#include "base/byte_reader.h"

namespace dwgforge::acis::sab {
namespace {

using Kind = AcisValue::Kind;
namespace lb = lumetra::base;

// The static type of the argument fixes the field width, so callers cast to the exact integer type
// before the call; an uncast size_t would put eight bytes where the format has two or four.
template <typename T>
void put(std::vector<std::uint8_t>& out, T v) {
  std::uint8_t b[sizeof(T)];
  lb::StoreLE(b, v);
  out.insert(out.end(), b, b + sizeof(T));
}

void tagged_double(std::vector<std::uint8_t>& out, std::uint8_t tag, double d) {
  out.push_back(tag);
  put(out, d);
}

// A one-byte-length identifier; the format cannot carry more than 255 bytes, so
// longer names are cut.
void identifier(std::vector<std::uint8_t>& out, std::uint8_t tag, std::string_view text) {
  const std::size_t n = std::min<std::size_t>(text.size(), 255);
  out.push_back(tag);
  out.push_back(static_cast<std::uint8_t>(n));
  out.insert(out.end(), text.begin(), text.begin() + static_cast<std::ptrdiff_t>(n));
}

// One slot of a record's fixed geometry. Position takes three numbers and goes out under tag 19,
// Vector takes three under tag 20, and Scalar takes one value written by itself. The tables below
// list slots in file order, counted from the first number of the record or from a surface word
// inside braces.
enum class Slot : std::uint8_t { Position, Vector, Scalar };
using Table = std::vector<Slot>;
const Table kPoint{Slot::Position};
const Table kLine{Slot::Position, Slot::Vector};
const Table kEllipsePlaneCone{Slot::Position, Slot::Vector, Slot::Vector};
const Table kSphere{Slot::Position, Slot::Scalar, Slot::Vector, Slot::Vector};
const Table kTorus{Slot::Position, Slot::Vector, Slot::Scalar, Slot::Scalar, Slot::Vector};

bool is_number(const AcisValue& v) { return v.kind == Kind::Integer || v.kind == Kind::Double; }
double number_of(const AcisValue& v) { return v.kind == Kind::Integer ? static_cast<double>(v.integer) : v.number; }

// Values of kind Text give nothing here, so a quoted string that happens to read "in", "F" or "{"
// is not mistaken for a logical or a bracket while the structure is being worked out.
std::optional<std::string_view> text_of(const AcisValue& v) {
  if (v.kind == Kind::Text) return std::nullopt;
  return v.read_text();
}

bool ends_with_cur(const std::optional<std::string>& t) { return t && t->size() >= 3 && t->ends_with("cur"); }

// The knots, control points and discontinuity lists of B-spline data are doubles in
// SAB, and closure words enumerations; text gives no such distinction, so the counts
// in the data decide which values they are.
void type_bspline(const std::string& name, std::vector<AcisValue>& values) {
  const std::size_t n = values.size();
  // Indexes to retype are only collected during the scan and applied at the end, because the scan
  // still has to read counts through integer_value from values in their first form.
  std::vector<std::size_t> doubles, keywords;
  std::vector<std::optional<std::string>> subtypes;
  // Runs parallel to subtypes, one entry per open brace. It holds the index just after the last
  // spline block (or "nullbs") seen at that level, and is used when the brace closes.
  std::vector<std::optional<std::size_t>> pending;
  auto text_at = [&](std::size_t i) -> std::optional<std::string> {
    if (i >= n) return std::nullopt;
    const auto t = text_of(values[i]);
    return t ? std::optional<std::string>(std::string(*t)) : std::nullopt;
  };
  auto top_is = [&](std::string_view w) { return !subtypes.empty() && subtypes.back() && *subtypes.back() == w; };
  auto append = [](std::vector<std::size_t>& to, const std::vector<std::size_t>& from) {
    to.insert(to.end(), from.begin(), from.end());
  };

  // The header of a B-spline block at p ("nubs" or "nurbs"): on success its values
  // are typed; any count that does not add up leaves the block untyped.
  auto header = [&](std::size_t p, bool rational_block) {
    // The one or two words before "nubs" or "nurbs" tell how many coordinates a control point has.
    // Inside a subtype whose name ends in "cur" the second word back is ignored and taken as
    // "exactcur".
    const auto prev = p >= 1 ? text_at(p - 1) : std::nullopt;
    auto prev2 = p >= 2 ? text_at(p - 2) : std::nullopt;
    bool nested = false;
    if (!subtypes.empty() && ends_with_cur(subtypes.back())) {
      prev2 = "exactcur";
      // Nested means a block in a "...cur" subtype that is not introduced by "full". Such blocks
      // have two coordinates per point and no extra number after the control points.
      nested = !(prev && *prev == "full");
    }
    const bool full = prev && *prev == "full";
    bool surface = false;
    std::size_t coords = 0;
    if (prev2 && *prev2 == "exactcur" && prev && prev->size() == 4) {
      if (!full && !nested) return;
      coords = full ? 3 : 2;
    } else if (prev2 && *prev2 == "exactsur" && prev && prev->size() == 4) {
      if (!full && !nested) return;
      surface = full;
      coords = full ? 3 : 2;
    } else if (prev && prev->size() == 5) {
      if (*prev != "exppc" && !nested) return;
      coords = 2;
    } else {
      if (!nested) return;
      coords = 2;
    }
    // A rational block carries one more number per control point. In a surface header it also has
    // one more value after the two degrees, which moves everything behind it by one place.
    const std::size_t rational = rational_block ? 1 : 0;
    auto count_at = [&](std::size_t i) -> std::optional<std::uint64_t> {
      if (i >= n) return std::nullopt;
      const auto v = values[i].integer_value();
      if (!v || *v < 0) return std::nullopt;
      return static_cast<std::uint64_t>(*v);
    };
    std::vector<std::pair<std::optional<std::uint64_t>, std::optional<std::uint64_t>>> directions;
    std::size_t start = 0;
    if (surface) {
      // Each pair is degree and knot count. A surface has its degrees at p+1 and p+2, four closure
      // words, then the two knot counts; a curve has degree, closure word and knot count at p+1 to
      // p+3. Knots begin right after.
      directions = {{count_at(p + 1), count_at(p + rational + 7)}, {count_at(p + 2), count_at(p + rational + 8)}};
      start = p + rational + 9;
    } else {
      directions = {{count_at(p + 1), count_at(p + 3)}};
      start = p + 4;
    }
    std::vector<std::size_t> collected;
    std::uint64_t points = 1;
    for (const auto& [degree, knots] : directions) {
      // Each knot is a value followed by its multiplicity, hence the division by two. Testing
      // start against n first keeps the unsigned subtraction from wrapping.
      if (!degree || !knots || *knots < 2 || start > n || *knots > (n - start) / 2) return;
      std::uint64_t sum = 0;
      for (std::uint64_t k = 0; k < *knots; ++k, start += 2) {
        if (!values[start].numeric_value()) return;
        const auto m = values[start + 1].integer_value();
        if (!m || *m < 0 || sum > UINT64_MAX - static_cast<std::uint64_t>(*m)) return;
        sum += static_cast<std::uint64_t>(*m);
        collected.push_back(start);
      }
      if (sum + 1 < *degree) return;
      // The number of control points follows from the multiplicities: degree 3 with two knots of
      // multiplicity 3 gives 6 + 1 - 3 = 4. For a surface the counts of both directions are
      // multiplied.
      const std::uint64_t here = sum + 1 - *degree;
      if (here != 0 && points > UINT64_MAX / here) return;
      points *= here;
    }
    // Bounding points by the number of values before multiplying keeps the next product from
    // overflowing when the counts are absurd.
    if (points > (n + 1) / (coords + rational)) return;
    // Blocks that are not nested have one further number after the control points, typed as a
    // double with them. Four points of three coordinates without weights thus make 4 * 3 + 1 = 13
    // values.
    const std::uint64_t control = points * (coords + rational) + (nested ? 0 : 1);
    if (start > n || control > n - start) return;
    for (std::uint64_t k = 0; k < control; ++k) {
      if (!values[start + k].numeric_value()) return;
      collected.push_back(start + k);
    }
    const std::size_t end = collected.empty() ? start : *std::max_element(collected.begin(), collected.end()) + 1;
    // What follows a nested block can only be typed when its brace closes, so just the end index
    // is kept; a later block at the same level replaces it. A surface has its six counted lists
    // directly behind it, and they are typed at once.
    if (nested) {
      if (!pending.empty()) pending.back() = end;
    } else if (surface) {
      append(doubles, sab::counted_groups(values, end, 6));
    }
    // Reached only when every count and number has checked out, so a block that fails halfway
    // contributes no indexes at all.
    append(doubles, collected);
    if (full) keywords.push_back(p - 1);
    if (surface) {
      for (std::size_t k = 3; k <= 6; ++k) keywords.push_back(p + rational + k);
    } else {
      keywords.push_back(p + 2);
    }
  };

  static constexpr std::string_view kAnalytic[] = {"cone", "sphere", "plane", "torus"};
  auto analytic = [](const std::optional<std::string>& t) {
    return t && std::find(std::begin(kAnalytic), std::end(kAnalytic), *t) != std::end(kAnalytic);
  };
  for (std::size_t p = 0; p < n; ++p) {
    const auto t = text_at(p);
    if (t && *t == "}") {
      if (!subtypes.empty()) {
        // This has to run before the pop, while the closing subtype and its end index are still on
        // the stacks. Behind the last spline come two logical letters and then three counted
        // lists; if the letters are absent, nothing is typed.
        if (ends_with_cur(subtypes.back()) && !pending.empty() && pending.back()) {
          const std::size_t q = *pending.back();
          if (q + 1 < n && values[q].is_logical_letter() && values[q + 1].is_logical_letter()) {
            append(doubles, sab::counted_groups(values, q + 2, 3));
          }
        }
        subtypes.pop_back();
      }
      if (!pending.empty()) pending.pop_back();
    } else if (t && *t == "{") {
      // The word right after the brace names the subtype. It is pushed before the scan reaches
      // that word, so the tests below already see the new level.
      subtypes.push_back(text_at(p + 1));
      pending.emplace_back();
    }
    // "nullbs" stands where a spline block could be but has no data, so the letters and lists
    // checked at the closing brace start directly behind it.
    if (t && *t == "nullbs" && !subtypes.empty() && ends_with_cur(subtypes.back()) && !pending.empty()) {
      pending.back() = p + 1;
    }
    if (t && (*t == "nubs" || *t == "nurbs")) header(p, *t == "nurbs");
    // The value behind an F is a double even if the text shows a bare 0. This holds at the top
    // level and in the subtypes named here; elsewhere the next value keeps its kind.
    if ((values[p].kind == Kind::False || (t && *t == "F")) && p + 1 < n) {
      if (subtypes.empty() || top_is("exppc") || top_is("exactsur") || ends_with_cur(subtypes.back())) {
        doubles.push_back(p + 1);
      }
    }
    if (t && *t == "UNEXTENDED" && !subtypes.empty()) keywords.push_back(p);
    // In a pcurve, everything after the surface word up to the closing brace is numeric data of
    // that surface. In an intcurve more data may follow in the same subtype, so the second loop
    // also stops at a new brace, a spline or another surface word.
    if (name == "pcurve" && top_is("exppc") && analytic(t)) {
      for (std::size_t k = p + 1; k < n; ++k) {
        const auto tk = text_at(k);
        if (tk && *tk == "}") break;
        doubles.push_back(k);
      }
    } else if (name == "intcurve-curve" && !subtypes.empty() && ends_with_cur(subtypes.back()) && analytic(t)) {
      for (std::size_t k = p + 1; k < n; ++k) {
        const auto tk = text_at(k);
        if (tk && (*tk == "{" || *tk == "}" || *tk == "nubs" || *tk == "spline" || analytic(tk))) break;
        doubles.push_back(k);
      }
    }
  }
  // The last two values of a pcurve are doubles whatever came before them.
  if (name == "pcurve" && n >= 2) {
    doubles.push_back(n - 2);
    doubles.push_back(n - 1);
  }
  // Only integers are changed, so an index that is out of range, listed twice or pointing at a
  // word does no harm. The collecting code above relies on this and marks generously.
  for (std::size_t i : doubles) {
    if (i < n && values[i].kind == Kind::Integer) values[i] = AcisValue::real(static_cast<double>(values[i].integer));
  }
  // A closure word must become a keyword here: write_record writes plain words inside braces as
  // identifiers, while a keyword goes out as an enumeration number.
  for (std::size_t i : keywords) {
    if (i >= n || values[i].kind != Kind::Word) continue;
    const std::string& w = values[i].text;
    if (w == "full" || w == "open" || w == "none" || w == "closed" || w == "periodic" || w == "UNEXTENDED") {
      values[i] = AcisValue::keyword(w);
    }
  }
}

}  // namespace

// Gives the general meaning of a word: TrueLike is written as tag 11 and FalseLike as tag 10. Face
// and wire records use the opposite sense for "in" and "out", so write_record turns those into
// logicals before this lookup can apply.
Sense logical_sense(std::string_view t) {
  static constexpr std::string_view kTrue[] = {"I", "in", "surf2", "single", "forward", "no_shear", "forward_v",
                                                "no_rotate", "no_reflect"};
  static constexpr std::string_view kFalse[] = {"F", "out", "shear", "surf1", "double", "rotate", "reflect", "reversed",
                                                 "reverse_v", "reversed_v"};
  for (auto w : kTrue) {
    if (t == w) return Sense::TrueLike;
  }
  for (auto w : kFalse) {
    if (t == w) return Sense::FalseLike;
  }
  return Sense::NotLogical;
}

std::vector<std::size_t> find_logical_values(const std::vector<AcisValue>& values) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    const AcisValue& v = values[i];
    if (v.kind == Kind::True || v.kind == Kind::False) {
      out.push_back(i);
      continue;
    }
    const auto t = text_of(v);
    if (t && (*t == "in" || *t == "out" || *t == "single" || *t == "double" || *t == "forward" || *t == "reversed")) {
      out.push_back(i);
    }
  }
  return out;
}

// Reads consecutive lists, each a count followed by that many numbers, and returns the indexes of
// the numbers but not of the counts, which stay integers. For 2 0 1 0 1 5 and three groups the
// result is start+1, start+2 and start+5. One bad count or non-number makes the whole result
// empty, so callers type either all groups or none.
std::vector<std::size_t> counted_groups(const std::vector<AcisValue>& values, std::size_t start, std::size_t groups) {
  const std::size_t n = values.size();
  std::vector<std::size_t> out;
  for (std::size_t g = 0; g < groups; ++g) {
    if (start >= n) return {};
    const auto c = values[start].integer_value();
    // The count is compared with what is left before the loop indexes anything; the extra one is
    // for the count itself.
    if (!c || *c < 0 || static_cast<std::uint64_t>(*c) + 1 > n - start) return {};
    for (std::size_t k = 1; k <= static_cast<std::size_t>(*c); ++k) {
      const AcisValue& v = values[start + k];
      const bool number = is_number(v) || (v.kind == Kind::Raw && v.numeric_value());
      if (!number) return {};
      out.push_back(start + k);
    }
    start += static_cast<std::size_t>(*c) + 1;
  }
  return out;
}

// Picks the shortest length field that fits: 255 bytes still use tag 7 with one length byte, 256
// need tag 8 with two, and 65536 need tag 9 with four.
void write_string(std::vector<std::uint8_t>& out, std::string_view text) {
  if (text.size() < 256) {
    out.push_back(7);
    out.push_back(static_cast<std::uint8_t>(text.size()));
  } else if (text.size() < 65536) {
    out.push_back(8);
    put(out, static_cast<std::uint16_t>(text.size()));
  } else {
    out.push_back(9);
    put(out, static_cast<std::uint32_t>(text.size()));
  }
  out.insert(out.end(), text.begin(), text.end());
}

// The flag affects values of kind Integer only; all other kinds are written the same way with or
// without it.
void write_value(std::vector<std::uint8_t>& out, const AcisValue& v, bool integers_as_doubles) {
  auto logical_or_string = [&](const std::string& t) {
    switch (logical_sense(t)) {
      case Sense::TrueLike: out.push_back(11); return;
      case Sense::FalseLike: out.push_back(10); return;
      case Sense::NotLogical: write_string(out, t); return;
    }
  };
  switch (v.kind) {
    case Kind::Pointer: out.push_back(12); put(out, static_cast<std::int32_t>(v.integer)); return;
    case Kind::Integer:
      if (integers_as_doubles) tagged_double(out, 6, static_cast<double>(v.integer));
      else { out.push_back(4); put(out, static_cast<std::int32_t>(static_cast<std::uint32_t>(v.integer))); }
      return;
    case Kind::Double: tagged_double(out, 6, v.number); return;
    case Kind::Text: logical_or_string(v.text); return;
    case Kind::Triple:
      out.push_back(19);
      for (double d : v.triple) put(out, d);
      return;
    case Kind::True: out.push_back(11); return;
    case Kind::False: out.push_back(10); return;
    case Kind::Terminator: out.push_back(17); return;
    case Kind::Keyword: {
      const std::string& t = v.text;
      if (logical_sense(t) != Sense::NotLogical) return logical_or_string(t);
      // Closure words become a 32-bit enumeration under tag 21: "closed" is 1, "periodic" is 2 and
      // the other four are 0.
      if (t == "full" || t == "open" || t == "none" || t == "UNEXTENDED" || t == "closed" || t == "periodic") {
        out.push_back(21);
        put(out, static_cast<std::int32_t>(t == "closed" ? 1 : t == "periodic" ? 2 : 0));
        return;
      }
      write_string(out, t);
      return;
    }
    case Kind::Word:
      if (v.text.size() == 1) {
        const char c = v.text[0];
        if (c == 'F') out.push_back(10);
        else if (c == 'I') out.push_back(11);
        else if (c == '{') out.push_back(15);
        else if (c == '}') out.push_back(16);
        else write_string(out, v.text);
        return;
      }
      logical_or_string(v.text);
      return;
    case Kind::Raw:
      out.push_back(v.tag);
      out.insert(out.end(), v.bytes.begin(), v.bytes.end());
      return;
  }
}

void write_record(std::vector<std::uint8_t>& out, const AcisRecord& record) {
  const std::string& name = record.type_name;
  // Each part of the name before a dash gets tag 14 and the last part tag 13, so "ellipse-curve"
  // becomes 14 "ellipse" and 13 "curve". The tag tells a reader whether more of the name follows.
  for (std::size_t at = 0;;) {
    const std::size_t dash = name.find('-', at);
    if (dash == std::string::npos) {
      identifier(out, 13, std::string_view(name).substr(at));
      break;
    }
    identifier(out, 14, std::string_view(name).substr(at, dash - at));
    at = dash + 1;
  }
  out.push_back(12);
  put(out, record.attribute);
  out.push_back(4);
  put(out, record.lead_int);

  // With as_doubles set, integers outside braces are written as doubles, since text may show 1.0
  // as a bare 1. The table additionally says how to group the leading numbers into triples.
  bool as_doubles = false;
  const Table* table = nullptr;
  if (name == "edge" || name == "tedge-edge" || name == "tcoedge-coedge") {
    as_doubles = true;
  } else if (name == "point") {
    as_doubles = true, table = &kPoint;
  } else if (name == "straight-curve") {
    as_doubles = true, table = &kLine;
  } else if (name == "ellipse-curve" || name == "plane-surface" || name == "cone-surface") {
    as_doubles = true, table = &kEllipsePlaneCone;
  } else if (name == "sphere-surface") {
    as_doubles = true, table = &kSphere;
  } else if (name == "torus-surface") {
    as_doubles = true, table = &kTorus;
  } else if (name == "transform" &&
             std::none_of(record.values.begin(), record.values.end(), [](const AcisValue& v) { return v.kind == Kind::Raw; })) {
    // A transform without raw values is regrouped as a whole: the first twelve values that are not
    // pointers form four triples under tag 20, the thirteenth is a single double, and later ones
    // are written as they are. With raw values present the general path below is taken instead.
    std::vector<const AcisValue*> rest;
    for (const AcisValue& v : record.values) {
      if (v.kind != Kind::Pointer) rest.push_back(&v);
    }
    const std::size_t first = std::min<std::size_t>(rest.size(), 12);
    for (std::size_t g = 0; g + 3 <= first; g += 3) {
      out.push_back(20);
      for (std::size_t k = 0; k < 3; ++k) put(out, rest[g + k]->numeric_value().value_or(0.0));
    }
    if (rest.size() >= 13) tagged_double(out, 6, rest[12]->numeric_value().value_or(1.0));
    for (std::size_t i = 13; i < rest.size(); ++i) write_value(out, *rest[i], false);
    out.push_back(17);
    return;
  }

  // Retyping works on a copy, so the caller's record stays as it was.
  std::vector<AcisValue> values = record.values;
  const std::string_view base = base_name(name);
  if (base == "face") {
    const auto at = find_logical_values(values);
    // The words wanted are the last three logicals of the face; with five found, counting starts
    // at the third. With fewer than three, slot 0 is the first one found.
    const std::size_t from = at.size() > 3 ? at.size() - 3 : 0;
    for (std::size_t k = from, slot = 0; k < at.size(); ++k, ++slot) {
      AcisValue& v = values[at[k]];
      const auto t = text_of(v);
      if (!t) continue;
      if (slot == 0 && (*t == "forward" || *t == "reversed")) v = AcisValue::logical(*t == "forward");
      else if (slot == 1 && (*t == "single" || *t == "double")) v = AcisValue::logical(*t == "single");
      else if (slot == 2 && (*t == "in" || *t == "out")) v = AcisValue::logical(*t == "out");
    }
  } else if (base == "wire") {
    for (AcisValue& v : values) {
      const auto t = text_of(v);
      if (t && (*t == "in" || *t == "out")) v = AcisValue::logical(*t == "out");
    }
  } else if (name == "eye_refinement") {
    // A number directly behind one of these option names is a double; integers behind other names
    // stay integers.
    for (std::size_t i = 1; i < values.size(); ++i) {
      const AcisValue& prev = values[i - 1];
      if (prev.kind != Kind::Word && prev.kind != Kind::Text) continue;
      const std::string& t = prev.text;
      if ((t == "stol" || t == "ntol" || t == "dsil" || t == "hmax" || t == "gridar" || t == "pixarea" || t == "flatness") &&
          values[i].kind == Kind::Integer) {
        values[i] = AcisValue::real(static_cast<double>(values[i].integer));
      }
    }
  } else if (name == "pcurve" || name == "intcurve-curve" || name == "spline-surface") {
    type_bspline(name, values);
  }

  const std::size_t n = values.size();
  // Tables apply from the first number onward, so leading pointers and words do not use up slots.
  // Without any number this stays n and no table is applied.
  std::size_t first = n;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_number(values[i])) {
      first = i;
      break;
    }
  }
  int depth = 0;
  std::size_t slot = 0;
  auto put_value = [&](const AcisValue& v) { write_value(out, v, as_doubles && depth == 0); };
  for (std::size_t p = 0; p < n;) {
    const AcisValue& v = values[p];
    std::size_t consumed = 1;
    // Inside braces, words that are neither brackets nor logicals are identifiers under tag 13;
    // outside, write_value makes them strings.
    if (depth > 0 && v.kind == Kind::Word && v.text.size() == 1 && v.text != "F" && v.text != "I" && v.text != "{" &&
        v.text != "}") {
      identifier(out, 13, v.text);
    } else if (depth > 0 && v.kind == Kind::Word && v.text.size() > 1 && logical_sense(v.text) == Sense::NotLogical) {
      identifier(out, 13, v.text);
      // A surface word inside braces starts that surface's layout anew. The nine numbers after
      // "plane" then become one position and two vectors.
      if (v.text == "cone" || v.text == "plane") table = &kEllipsePlaneCone, slot = 0;
      else if (v.text == "sphere") table = &kSphere, slot = 0;
      else if (v.text == "torus") table = &kTorus, slot = 0;
    } else if (v.kind == Kind::Raw) {
      // Tags 19 and 20 are complete triples, so they use up a slot like the ones built below and
      // keep later numbers aligned with the table.
      if (v.tag == 19 || v.tag == 20) ++slot;
      put_value(v);
    } else if (v.kind == Kind::Triple) {
      put_value(v);
      ++slot;
    } else if (first < n && p >= first && table != nullptr && slot < table->size()) {
      const Slot s = (*table)[slot];
      if (s == Slot::Scalar) {
        put_value(v);
        // Three loose numbers are joined into one triple, using three values but a single slot. If
        // a non-number comes among the next three values, the current one is written alone and the
        // slot stays open.
        ++slot;
      } else if (p + 2 < n && is_number(values[p]) && is_number(values[p + 1]) && is_number(values[p + 2])) {
        out.push_back(s == Slot::Position ? 19 : 20);
        for (std::size_t k = 0; k < 3; ++k) put(out, number_of(values[p + k]));
        ++slot;
        consumed = 3;
      } else {
        put_value(v);
      }
    } else {
      put_value(v);
    }
    // Depth changes only after the value is written, so an opening brace is still handled at the
    // outer level and a closing one at the inner level. A surplus closing brace cannot take the
    // depth below zero.
    const auto last = values[p + consumed - 1].read_text();
    if (last && *last == "{") ++depth;
    else if (last && *last == "}" && depth > 0) --depth;
    p += consumed;
  }
  out.push_back(17);
}

std::vector<std::uint8_t> write_sab(const AcisDocument& original) {
  // When normalizing yields a document, everything below, the version included, is taken from it
  // and not from the original.
  const std::optional<AcisDocument> normalized = original.normalized_for_write();
  const AcisDocument& doc = normalized ? *normalized : original;
  const std::uint32_t version = doc.version_number();
  std::vector<std::uint8_t> out;
  out.reserve(8192);
  const std::string_view magic = "ACIS BinaryFile";
  // The order and widths of the header fields matter to normalize_own_sab, which looks for the
  // product text at a fixed offset: 15 bytes here plus four 32-bit numbers.
  out.insert(out.end(), magic.begin(), magic.end());
  put(out, static_cast<std::int32_t>(version));
  // From major version 7 on the record count is written as 0.
  put(out, static_cast<std::int32_t>(doc.version_major >= 7 ? 0 : doc.record_count));
  put(out, static_cast<std::int32_t>(doc.body_count));
  // The lowest bit marks history. Versions from 21800 on add 12, so such a document with history
  // gets 13.
  put(out, static_cast<std::int32_t>((doc.has_history ? 1 : 0) + (version >= 21800 ? 12 : 0)));
  write_string(out, doc.product);
  write_string(out, doc.acis_version);
  write_string(out, doc.date);
  tagged_double(out, 6, doc.header_number_1);
  tagged_double(out, 6, doc.header_number_2);
  // If the third number is absent nothing stands in for it, and the first record follows directly.
  if (doc.header_number_3) tagged_double(out, 6, *doc.header_number_3);
  for (const AcisRecord& r : doc.records) write_record(out, r);
  // The end mark is built like a record name, three parts under tag 14 and the last under 13, but
  // has no attribute, integer or closing tag 17.
  identifier(out, 14, "End");
  identifier(out, 14, "of");
  identifier(out, 14, version < 21800 ? "ACIS" : "ASM");
  identifier(out, 13, "data");
  return out;
}

std::string header_date_text(double julian_day) {
  // Seconds since 1970-01-01 00:00:00, rounded half away from zero and saturated.
  const double seconds = std::round((julian_day - 0.5 - 2440587.5) * 86400.0);
  std::int64_t s = 0;
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  // Converting a double outside the 64-bit range is undefined, so the limits are tested first.
  // 2^63 is exact as a double while the largest int64 is not, hence the >= test. For a NaN both
  // comparisons fail and s stays 0.
  if (seconds >= kLimit) {
    s = std::numeric_limits<std::int64_t>::max();
  } else if (seconds <= -kLimit) {
    s = std::numeric_limits<std::int64_t>::min();
  } else if (!std::isnan(seconds)) {
    s = static_cast<std::int64_t>(seconds);
  }
  // Days rounded down and the seconds of the day, without forming days * 86400 (which
  // leaves the 64-bit range at the lowest moment).
  std::int64_t days = s / 86400;
  std::int64_t of_day = s % 86400;
  // Division truncates toward zero, so negative moments need a correction: -1 second gives day 0
  // and -1, which becomes day -1 and second 86399.
  if (of_day < 0) {
    --days;
    of_day += 86400;
  }
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  // Day 0 was a Thursday, index 4. The second step keeps the index in 0 to 6 for earlier days: day
  // -5 gives -1, then 6, a Saturday.
  const std::int64_t weekday = ((days + 4) % 7 + 7) % 7;
  std::int64_t year = 0, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  // Only a day at or before the start of the count has no civil date (no number at all
  // is the moment 0).
  if (!(julian_day - 0.5 <= 0.0)) {
    // Civil date of a day count from 1970-01-01 (proleptic Gregorian calendar).
    const std::int64_t z = days + 719468;
    // The count now starts at 1 March of year 0, so a leap day falls at the end of its year. Eras
    // are 400 years of 146097 days; the adjustment rounds down for negative counts.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // For day 0, z is 719468, which gives era 4 and doe 135080, then yoe 369 and doy 306. With mp
    // 10 that is day 1 of month 1, and since January and February belong to the next civil year,
    // 369 + 1600 + 1 = 1970.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    day = doy - (153 * mp + 2) / 5 + 1;
    month = mp < 10 ? mp + 3 : mp - 9;
    year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    hour = of_day / 3600;
    minute = of_day % 3600 / 60;
    second = of_day % 60;
  }
  char text[64];
  std::snprintf(text, sizeof text, "%s %s %2d %02d:%02d:%02d %lld", kDays[weekday], kMonths[month - 1],
                static_cast<int>(day), static_cast<int>(hour), static_cast<int>(minute), static_cast<int>(second),
                static_cast<long long>(year));
  return text;
}

std::vector<std::uint8_t> sab_from_sat_document(double update_date, const AcisDocument& document) {
  // A date already in the document wins, and a zero or negative update date leaves the header text
  // empty. Otherwise a copy gets the date, because the argument is const.
  if (update_date <= 0.0 || !document.date.empty()) return write_sab(document);
  AcisDocument dated = document;
  dated.date = header_date_text(update_date);
  return write_sab(dated);
}

std::vector<std::uint8_t> normalize_own_sab(std::span<const std::uint8_t> data) {
  // "ACIS BinaryFile" and four 32-bit numbers take the first 31 bytes; the product id
  // follows as the first header text, which this library writes with a one-byte length.
  static constexpr std::string_view kOwnProduct = "dwgforge";
  constexpr std::size_t kAt = 31;
  // The size test comes first so that the indexing after it stays within the data. The length byte
  // must match as well, so a longer product id that merely begins with this name does not count.
  const bool own = data.size() >= kAt + 2 + kOwnProduct.size() && data[kAt] == 7 && data[kAt + 1] == kOwnProduct.size() &&
                   std::equal(kOwnProduct.begin(), kOwnProduct.end(), data.begin() + kAt + 2,
                              [](char c, std::uint8_t b) { return static_cast<std::uint8_t>(c) == b; });
  if (own) {
    const auto parsed = parse_sab(data);
    // Data with this library's product id is parsed and written again. If parsing fails, or the id
    // is another one, the input bytes are returned unchanged.
    if (const auto* p = std::get_if<Parsed>(&parsed)) return write_sab(p->document);
  }
  return {data.begin(), data.end()};
}

}  // namespace dwgforge::acis::sab
