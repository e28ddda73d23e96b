/*
 * Reads, writes and stores the descriptions that tell the RPC reader how each dialect is laid out.
 * Reading checks the schema number, the fixed words and the field names, and any wrong type inside
 * the JSON ends in the same error path; writing uses the same words, so the two must change
 * together. The learned list is the only shared state that changes, and it is replaced and copied
 * under one mutex, while the built-in table stays fixed once made. RpcFormatsToTry joins both, and
 * their order decides which description is tried first.
 */
#include "pg/import/rpc_formats.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "base/json.h"

namespace lumetra::importers {
namespace {

using nlohmann::json;

// A function-local static is built on first use, so calls made while other static objects are
// being set up find it ready.
std::mutex& LearnedMutex() {
  static std::mutex m;
  return m;
}
// Hands out a bare reference: hold LearnedMutex for as long as the list is touched.
std::vector<RpcFormatDescription>& Learned() {
  static std::vector<RpcFormatDescription> list;
  return list;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

}  // namespace

// A number written with a fraction or an exponent is cut to its integer part;
// one beyond the 64-bit range, with or without a sign, is taken as the nearer
// end of that range.
std::int64_t SchemaNumberOf(const json& j) {
  // The library stores large positive integers as unsigned, and reading one as signed would wrap:
  // 18446744073709551615 would come out as -1 instead of the top of the range.
  const auto it = j.find("schema");
  if (it != j.end() && it->is_number_unsigned() &&
      it->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return std::numeric_limits<std::int64_t>::max();
  if (it == j.end() || !it->is_number_float()) return j.value("schema", std::int64_t{0});
  const double v = it->get<double>();
  // Casting a double outside the 64-bit range is undefined, so both ends are dealt with first;
  // 9.2e18 lies just below the real limit of about 9.223e18.
  if (v >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (v <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  // 1.9 becomes 1, and 0.5 becomes 0, which the description reader refuses as no schema number.
  return static_cast<std::int64_t>(v);
}

const std::vector<std::string>& RpcCanonicalFieldNames() {
  static const std::vector<std::string> names = {
      "LINE_OFF",   "SAMP_OFF",     "LAT_OFF",        "LONG_OFF",       "HEIGHT_OFF",     "LINE_SCALE",
      "SAMP_SCALE", "LAT_SCALE",    "LONG_SCALE",     "HEIGHT_SCALE",   "LINE_NUM_COEFF", "LINE_DEN_COEFF",
      "SAMP_NUM_COEFF", "SAMP_DEN_COEFF", "ERR_BIAS", "ERR_RAND"};
  return names;
}

// WriteRpcFormatDescription stores these words and ReadRpcFormatDescription compares against them,
// so a changed spelling here makes written descriptions unreadable.
std::string FirstPixelName(RpcFirstPixel firstPixel) {
  switch (firstPixel) {
    case RpcFirstPixel::Center0: return "center0";
    case RpcFirstPixel::Center1: return "center1";
    case RpcFirstPixel::Corner0: return "corner0";
    default: return "auto";
  }
}

std::optional<RpcFormatDescription> ReadRpcFormatDescription(const std::string& text, std::string* error) {
  const auto fail = [error](const std::string& message) -> std::optional<RpcFormatDescription> {
    if (error) *error = message;
    return std::nullopt;
  };
  // With exceptions off, broken JSON gives a discarded value, which is not an object and so fails
  // the next test like an array or a bare number.
  const json j = json::parse(text, nullptr, false);
  if (!j.is_object()) return fail("not a JSON object");
  RpcFormatDescription d;
  try {
    // Read before the other members, so a description from a newer schema is refused for its
    // number and not for some member this reader does not know.
    const std::int64_t schema = SchemaNumberOf(j);
    if (schema <= 0) return fail("no schema number");
    if (schema > kRpcFormatSchema)
      return fail("schema " + std::to_string(schema) + " is newer than this Lumetra's (" +
                  std::to_string(kRpcFormatSchema) + ")");
    // The narrowing loses nothing: the value lies between 1 and kRpcFormatSchema here.
    d.schema = static_cast<std::int32_t>(schema);
    d.id = j.value("id", std::string());
    if (d.id.empty()) return fail("no id");
    d.title = j.value("title", std::string());
    d.sensors = j.value("sensors", std::vector<std::string>());
    d.files = j.value("files", std::vector<std::string>());
    d.section = j.value("section", std::string());
    // The library keeps object keys sorted, so the pairs arrive in key order whatever the order in
    // the text. Equality compares the list in sequence, so a description built in another order
    // differs from its reread copy.
    if (const auto it = j.find("names"); it != j.end() && it->is_object())
      for (const auto& [key, value] : it->items()) d.names.emplace_back(key, value.get<std::vector<std::string>>());
    // A missing member means auto, while a present one must match in case too: "b" is refused.
    const std::string order = j.value("order", std::string("auto"));
    if (order == "A") d.order = RpcTermOrder::A;
    else if (order == "B") d.order = RpcTermOrder::B;
    else if (order == "auto") d.order = RpcTermOrder::Auto;
    else return fail("order " + Quoted(order) + " is not A, B or auto");
    const std::string first = j.value("firstPixel", std::string("auto"));
    if (first == "center0") d.firstPixel = RpcFirstPixel::Center0;
    else if (first == "center1") d.firstPixel = RpcFirstPixel::Center1;
    else if (first == "corner0") d.firstPixel = RpcFirstPixel::Corner0;
    else if (first == "auto") d.firstPixel = RpcFirstPixel::Auto;
    else return fail("firstPixel " + Quoted(first) + " is not center0, center1, corner0 or auto");
    const std::string heights = j.value("heights", std::string("ellipsoid"));
    if (heights == "ellipsoid") d.heights = RpcHeights::Ellipsoid;
    else if (heights == "geoid") d.heights = RpcHeights::Geoid;
    else return fail("heights " + Quoted(heights) + " is not ellipsoid or geoid");
    d.provenance = j.value("provenance", std::string());
    const auto& canonical = RpcCanonicalFieldNames();
    // Only the canonical names are checked; the extra keys listed under them are free text.
    for (const auto& [key, extra] : d.names)
      if (std::find(canonical.begin(), canonical.end(), key) == canonical.end())
        return fail("names: " + Quoted(key) + " is not an RPC field");
  } catch (const json::exception& e) {
    return fail(e.what());
  }
  return d;
}

std::string WriteRpcFormatDescription(const RpcFormatDescription& d) {
  // Starting from an object makes an empty list write as {} and not as null.
  json names = json::object();
  for (const auto& [key, extra] : d.names) names[key] = extra;
  json j = json::object();
  j["files"] = d.files;
  j["firstPixel"] = FirstPixelName(d.firstPixel);
  j["heights"] = d.heights == RpcHeights::Geoid ? "geoid" : "ellipsoid";
  j["id"] = d.id;
  j["names"] = names;
  j["order"] = d.order == RpcTermOrder::A ? "A" : d.order == RpcTermOrder::B ? "B" : "auto";
  j["provenance"] = d.provenance;
  j["schema"] = d.schema;
  j["section"] = d.section;
  j["sensors"] = d.sensors;
  j["title"] = d.title;
  return j.dump(2);
}

const std::vector<RpcFormatDescription>& BuiltinRpcFormats() {
  // Row order is trial order: ReadRpcSidecar returns the first description that passes, so the
  // generic row stands last. Empty sensors admit every satellite, empty files hand the search to
  // the generic finder, and an automatic first pixel is left to the corners.
  static const std::vector<RpcFormatDescription> census = [] {
    const auto row = [](std::string id, std::string title, std::vector<std::string> sensors,
                        std::vector<std::string> files, RpcTermOrder order, RpcFirstPixel first) {
      RpcFormatDescription d;
      d.id = std::move(id);
      d.title = std::move(title);
      d.sensors = std::move(sensors);
      d.files = std::move(files);
      d.order = order;
      d.firstPixel = first;
      d.provenance = "built-in (docs/SAT_CENSUS.md)";
      return d;
    };
    using O = RpcTermOrder;
    using F = RpcFirstPixel;
    std::vector<RpcFormatDescription> rows = {
        row("maxar-rpb", "Maxar, ZY-3, GaoFen, SuperView .RPB", {}, {"{stem}.RPB"}, O::B, F::Center0),
        row("space-imaging-rpc-txt", "GeoEye, IKONOS, Cartosat, Jilin-1 _rpc.txt", {}, {"{stem}_RPC.TXT"}, O::B,
            F::Center0),
        row("airbus-dimap-rpc", "Pleiades, SPOT 6/7 DIMAP RPC_*.XML",
            {"PHR1A", "PHR1B", "SPOT6", "SPOT7", "VNREDSAT1", "KAZEOSAT1", "PERUSAT1", "THEOS2", "DEIMOS2"},
            {"RPC_{rest}.XML"}, O::B, F::Center1),
        row("pneo-dimap-rpc", "Pleiades Neo DIMAP RPC_*.XML", {"PNEO3", "PNEO4"}, {"RPC_{rest}.XML"}, O::B,
            F::Center0),
        row("si-dimap-rpc", "SpaceEye-T DIMAP RPC_*.XML", {"ST1"}, {"RPC_{rest}.XML"}, O::B, F::Corner0),
        row("kompsat-rpc", "KOMPSAT RPC", {"K2", "K3", "K3A"}, {"{stem}_RPC.TXT", "{stem}.RPC"}, O::B, F::Auto),
        row("eros-rpc", "EROS .rpc (.pass)", {"EROSA", "EROSB", "EROSC"}, {"{stem}.RPC", "*.RPC"}, O::B, F::Auto),
        row("generic", "any RPC text beside the image, the usual field names", {}, {}, O::Auto, F::Auto),
    };
    // Relies on the generic row being the last one.
    rows.back().provenance = "built-in";
    return rows;
  }();
  return census;
}

// Lists already handed out by RpcFormatsToTry are copies and keep the old descriptions.
void SetLearnedRpcFormats(std::vector<RpcFormatDescription> descriptions) {
  std::lock_guard lock(LearnedMutex());
  Learned() = std::move(descriptions);
}

std::vector<RpcFormatDescription> RpcFormatsToTry() {
  std::vector<RpcFormatDescription> list;
  {
    std::lock_guard lock(LearnedMutex());
    list = Learned();
  }
  // Appended outside the lock, since the built-in table never changes after it is made.
  const auto& builtin = BuiltinRpcFormats();
  list.insert(list.end(), builtin.begin(), builtin.end());
  return list;
}

}  // namespace lumetra::importers
