#pragma once
// Descriptions of the dialects in which suppliers write an RPC text file beside
// an image: file names, key names, XML section, term order, pixel convention and
// height reference. The built-in census is always present; descriptions learned
// by the sensor library are tried before it.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumetra::importers {

enum class RpcTermOrder : std::int32_t { Auto = 0, A = 1, B = 2 };
enum class RpcFirstPixel : std::int32_t { Auto = 0, Center0 = 1, Center1 = 2, Corner0 = 3 };
enum class RpcHeights : std::int32_t { Ellipsoid = 0, Geoid = 1 };

struct RpcFormatDescription {
  std::int32_t schema = 1;
  std::string id;
  std::string title;
  std::vector<std::string> sensors;  // satellite codes; empty: any
  std::vector<std::string> files;    // "{stem}", "{rest}" or "*<ending>" patterns; empty: generic finder
  std::string section;               // XML element holding the coefficient lists; empty: whole file
  std::vector<std::pair<std::string, std::vector<std::string>>> names;  // canonical name -> extra keys
  RpcTermOrder order = RpcTermOrder::Auto;
  RpcFirstPixel firstPixel = RpcFirstPixel::Auto;
  RpcHeights heights = RpcHeights::Ellipsoid;
  std::string provenance;

  bool operator==(const RpcFormatDescription&) const = default;
};

// The highest schema number this program reads and the one it writes.
inline constexpr std::int32_t kRpcFormatSchema = 1;

// One description from its JSON text; nothing with the reason in *error.
std::optional<RpcFormatDescription> ReadRpcFormatDescription(const std::string& text,
                                                             std::string* error = nullptr);
// Two-space indented JSON, keys in ascending byte order. Throws the JSON
// library's error only for texts that are not valid UTF-8.
std::string WriteRpcFormatDescription(const RpcFormatDescription& description);

// The eight built-in descriptions, built once.
const std::vector<RpcFormatDescription>& BuiltinRpcFormats();
// Replaces the process-wide list of learned descriptions.
void SetLearnedRpcFormats(std::vector<RpcFormatDescription> descriptions);
// The learned descriptions, then the built-in ones (a copy).
std::vector<RpcFormatDescription> RpcFormatsToTry();

// "center0", "center1", "corner0", otherwise "auto".
std::string FirstPixelName(RpcFirstPixel firstPixel);

// The "schema" member of a JSON object as an integer, 0 when absent; throws the
// JSON library's error when it is not a number.
std::int64_t SchemaNumberOf(const nlohmann::json& object);

// The sixteen canonical RPC field names, "LINE_OFF" to "ERR_RAND".
const std::vector<std::string>& RpcCanonicalFieldNames();

}  // namespace lumetra::importers
