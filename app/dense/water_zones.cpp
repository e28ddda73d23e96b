/*
 * Shrinks the photo mosaic to a JPEG, sends it to the assistant service with a tool to report
 * through, and turns the polygons that come back into world coordinates. RequestWaterZones drives
 * this: it encodes the picture, posts it and hands the tool's input to ParseWaterZones, together
 * with the reduced picture's scale, because the service answers in that picture's pixels. Failures
 * travel inside WaterZonesAnswer as a message and a short code, with ok left false. The file
 * functions stand apart from the request and are tied to each other by the stamp line that one
 * writes and the other reads.
 */
#include "app/dense/water_zones.h"

#include <cpl_vsi.h>
#include <gdal.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "base/json.h"

#include "app/assistant/assistant_format.h"
#include "app/assistant/assistant_transport.h"
#include "base/atomic_file.h"
#include "base/text.h"

namespace lumetra {

namespace {

using json = nlohmann::json;

// Looks at the first two characters only, so "it_IT" and "it" both give Italian. The match is
// case-sensitive, and an empty or unlisted code falls back to English.
const char* LanguageName(const std::string& code) {
  const std::string two = code.substr(0, 2);
  if (two == "it") return "Italian";
  if (two == "fr") return "French";
  if (two == "de") return "German";
  if (two == "es") return "Spanish";
  if (two == "pt") return "Portuguese";
  return "English";
}

const char kInstructions[] =
    "You see a mosaic of the photographs of a photogrammetric survey (drone or aircraft), north up, black outside "
    "the surveyed area. The program is about to compute a dense point cloud and a surface model from them. Calm "
    "water cannot be matched between photographs: its measurements sink or jump, so the program makes water flat "
    "at its level, but only where there really is water.\n"
    "Calm water: lakes, ponds, the open water of marshes, rivers, canals, the sea, flooded fields, large pools. Not "
    "water: roads, squares, roofs, shadows, dark or wet-looking fields, asphalt, solar panels, greenhouses.\n"
    "Answer only with report_water_zones: water true when there is any; each zone a polygon in the picture's pixels "
    "(x to the right, y down) enclosing one water body with a margin of a few pixels, "
    "at most 30 zones and 40 vertices each"
    "; the note one short sentence on what you saw, in the language asked. "
    "When unsure whether something is water, leave it out.";

// Stream formatting drops trailing zeros and keeps six significant digits: 0.5 comes out as "0.5",
// where std::to_string would give "0.500000".
std::string DefaultNumber(double v) {
  std::ostringstream s;
  s << v;
  return s.str();
}

}  // namespace

// The three output references are zeroed first and filled only once the JPEG exists, so a caller
// that gets an empty result also sees zero sizes.
std::vector<uint8_t> EncodeWaterZonesPicture(const PhotoMosaic& mosaic, int longestSide, int& width, int& height,
                                             double& metresPerPixel) {
  width = height = 0;
  metresPerPixel = 0;
  if (!mosaic.Usable() || longestSide < 1) return {};
  // The reduction is a whole number of mosaic pixels per picture pixel, rounded up so that the
  // result never exceeds longestSide: 4000 / 1568 is 2.55, so k is 3. The lower bound of 1 means a
  // small mosaic is not enlarged.
  const int k = std::max(1, static_cast<int>(std::ceil(static_cast<double>(std::max(mosaic.width, mosaic.height)) /
                                                       longestSide)));
  // Rounding up keeps the partial block at the right and bottom edges: 4000 columns with k = 3
  // give 1334, the last one covering a single column.
  const int w = (mosaic.width + k - 1) / k, h = (mosaic.height + k - 1) / k;
  std::vector<uint8_t> bands(static_cast<size_t>(w) * h * 3, 0);  // band by band
  const size_t plane = static_cast<size_t>(w) * h;
  for (int py = 0; py < h; ++py)
    for (int px = 0; px < w; ++px) {
      uint64_t sum[3] = {0, 0, 0}, n = 0;
      for (int y = py * k; y < std::min(mosaic.height, (py + 1) * k); ++y)
        for (int x = px * k; x < std::min(mosaic.width, (px + 1) * k); ++x) {
          const uint8_t* p = &mosaic.pixels[(static_cast<size_t>(y) * mosaic.width + x) * 4];
          // Pixels without a photo count neither in the sum nor in n, otherwise the rim of the
          // survey would be darkened.
          if (p[3] == 0) continue;
          sum[0] += p[0], sum[1] += p[1], sum[2] += p[2];
          ++n;
        }
      // A block with no photo pixel keeps the zeros the buffer started with, which is the black
      // the instructions describe. It also avoids dividing by zero.
      if (n == 0) continue;
      // Adding n / 2 rounds to the nearest value instead of down: a sum of 401 over 2 pixels gives
      // 201.
      for (int c = 0; c < 3; ++c)
        bands[c * plane + static_cast<size_t>(py) * w + px] = static_cast<uint8_t>((sum[c] + n / 2) / n);
    }
  // Drivers can be looked up by name only after registration; repeating the call does no harm.
  GDALAllRegister();
  GDALDriverH memDriver = GDALGetDriverByName("MEM"), jpegDriver = GDALGetDriverByName("JPEG");
  if (!memDriver || !jpegDriver) return {};
  GDALDatasetH ds = GDALCreate(memDriver, "", w, h, 3, GDT_Byte, nullptr);
  if (!ds) return {};
  bool ok = true;
  // GDAL numbers bands from 1 while the planes in the buffer start at 0. The loop stops at the
  // first band that fails.
  for (int c = 0; c < 3 && ok; ++c)
    ok = GDALRasterIO(GDALGetRasterBand(ds, c + 1), GF_Write, 0, 0, w, h, &bands[c * plane], w, h, GDT_Byte, 0, 0) ==
         CE_None;
  const char* file = "/vsimem/lmtr_water_zones.jpg";
  std::vector<uint8_t> out;
  if (ok) {
    char quality[] = "QUALITY=85";
    char* options[] = {quality, nullptr};
    GDALDatasetH jpeg = GDALCreateCopy(jpegDriver, file, ds, FALSE, options, nullptr, nullptr);
    if (jpeg) {
      // Closed before the bytes are fetched, so that whatever GDAL still has to write is in the
      // memory file.
      GDALClose(jpeg);
      vsi_l_offset length = 0;
      // FALSE leaves the buffer owned by the memory file, so the bytes must be copied out before
      // VSIUnlink frees them.
      const GByte* bytes = VSIGetMemFileBuffer(file, &length, FALSE);
      if (bytes && length > 0) out.assign(bytes, bytes + length);
    }
    // Runs after a failed copy too, so that no partial file stays in memory.
    VSIUnlink(file);
  }
  GDALClose(ds);
  if (out.empty()) return {};
  width = w;
  height = h;
  // One picture pixel spans k mosaic pixels, so 0.5 m with k = 3 becomes 1.5 m.
  metresPerPixel = k * mosaic.metresPerPixel;
  return out;
}

// The schema is put together from the inside out: the vertex goes into the polygon's items, then
// the zone into the items of zones. Assigning a new key to an ordered_json appends it, which
// places "items" after "type".
std::string WaterZonesTool() {
  // Members in the order the service's documentation lists them.
  using ordered = nlohmann::ordered_json;
  const ordered point = ordered::parse(R"({"type": "object", "additionalProperties": false, "required": ["x", "y"],
    "properties": {"x": {"type": "number"}, "y": {"type": "number"}}})");
  ordered zone = ordered::parse(R"({"type": "object", "additionalProperties": false, "required": ["kind", "polygon"],
    "properties": {"kind": {"type": "string", "enum": ["lake", "pond", "marsh", "river", "canal", "sea", "flooded",
    "pool", "other"]}, "polygon": {"type": "array"}}})");
  zone["properties"]["polygon"]["items"] = point;
  ordered tool = ordered::parse(R"({"name": "report_water_zones",
    "description": "Report whether the mosaic shows calm water, and the zones that enclose it.", "strict": true,
    "input_schema": {"type": "object", "additionalProperties": false, "required": ["water", "zones", "note"],
    "properties": {"water": {"type": "boolean"}, "zones": {"type": "array"}, "note": {"type": "string"}}}})");
  tool["input_schema"]["properties"]["zones"]["items"] = zone;
  return tool.dump();
}

// Tolerant by design of its checks: only input that is not a JSON object fails. Members that are
// missing or of the wrong type are treated as absent, so "{}" gives ok with no water.
WaterZonesAnswer ParseWaterZones(const std::string& input, double originX, double originY, double metresPerPixel) {
  WaterZonesAnswer a;
  // With exceptions switched off, a syntax error yields a discarded value, which the next test
  // catches.
  const json j = json::parse(input, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    a.message = "the answer could not be read";
    a.code = "answer";
    return a;
  }
  a.ok = true;
  a.water = j.contains("water") && j["water"].is_boolean() && j["water"].get<bool>();
  if (j.contains("note") && j["note"].is_string()) a.note = j["note"].get<std::string>();
  if (j.contains("zones") && j["zones"].is_array()) {
    for (const json& zone : j["zones"]) {
      if (!zone.is_object() || !zone.contains("polygon") || !zone["polygon"].is_array()) continue;
      std::vector<std::array<double, 2>> ring;
      for (const json& p : zone["polygon"]) {
        // An unreadable vertex is dropped and the rest of its ring is kept, so a polygon of four
        // with one bad point still becomes a triangle.
        if (!p.is_object() || !p.contains("x") || !p.contains("y") || !p["x"].is_number() || !p["y"].is_number())
          continue;
        const double x = p["x"].get<double>(), y = p["y"].get<double>();
        if (!std::isfinite(x) || !std::isfinite(y)) continue;
        // Picture rows grow downwards and world y grows upwards, hence the minus. With origin
        // (1000, 2000) and 0.5 m per pixel, pixel (10, 20) becomes (1005, 1990).
        ring.push_back({originX + x * metresPerPixel, originY - y * metresPerPixel});
      }
      // Fewer than three vertices enclose no area.
      if (ring.size() >= 3) a.zones.push_back(std::move(ring));
    }
  }
  if (a.water && a.zones.empty()) a.water = false;
  return a;
}

// Blocks until the transport returns. The picture is checked before the transport, so a null or
// unusable mosaic reports "picture" even when there is no connection either.
WaterZonesAnswer RequestWaterZones(AssistantRoute route, std::shared_ptr<IAssistantTransport> transport,
                                   std::shared_ptr<const PhotoMosaic> mosaic, std::string language) {
  const auto t0 = std::chrono::steady_clock::now();
  // Every return goes through here, directly or by way of failure, so seconds is filled in for
  // failed requests as well.
  auto finish = [&](WaterZonesAnswer a) {
    a.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return a;
  };
  auto failure = [&](std::string message, std::string code) {
    WaterZonesAnswer a;
    a.message = std::move(message);
    a.code = std::move(code);
    return finish(std::move(a));
  };
  int w = 0, h = 0;
  double m = 0;
  const std::vector<uint8_t> jpeg =
      mosaic ? EncodeWaterZonesPicture(*mosaic, 1568, w, h, m) : std::vector<uint8_t>();
  if (jpeg.empty()) return failure("the mosaic of the photos could not be made into a picture", "picture");
  if (!transport) return failure("Velmo could not be reached: no connection", "transport");
  const std::string text = "The mosaic: " + std::to_string(w) + " x " + std::to_string(h) + " pixels, " +
                           DefaultNumber(m) + " m per pixel, north up. Write the note in " + LanguageName(language) +
                           ". Call report_water_zones.";
  json image = {{"type", "image"},
                {"source",
                 {{"type", "base64"},
                  {"media_type", "image/jpeg"},
                  {"data", base::Base64Encode(std::string_view(reinterpret_cast<const char*>(jpeg.data()), jpeg.size()))}}}};
  json message = {{"role", "user"}, {"content", json::array({image, {{"type", "text"}, {"text", text}}})}};
  json request = BuildAssistantRequest(route, kInstructions, json::array({json::parse(WaterZonesTool())}),
                                       json::array({message}), "medium", ServiceContext{});
  request["max_tokens"] = 4000;
  // The route's timeout can lengthen the wait but not shorten it below two minutes: 1000 becomes
  // 120000, while 300000 stays.
  const PostResult post = transport->Post(AssistantRequestUrl(route), AssistantRequestHeaders(route),
                                          SerializeAssistantRequest(request), std::max<int32_t>(route.timeoutMs, 120000));
  // Status 0 means that no HTTP reply arrived. With a status present, the reply is judged by that
  // status below, whatever ok says.
  if (!post.ok && post.status == 0) return failure("Velmo could not be reached: " + post.error, "transport");
  if (post.status != 200) {
    const AssistantError e = ParseAssistantError(post.body);
    std::string text2 = "Velmo answered " + std::to_string(post.status);
    if (!e.message.empty()) text2 += ": " + e.message;
    // The service's own error code is passed on when the body holds one; "http" stands in
    // otherwise.
    return failure(text2, e.code.empty() ? "http" : e.code);
  }
  const AssistantAnswer answer = ParseAssistantAnswer(post.body);
  if (!answer.ok) return failure("the answer could not be read: " + answer.error, "answer");
  // The first matching call decides. The origin is the mosaic's, since reducing keeps the
  // upper-left corner in place, but the scale must be the reduced picture's m.
  for (const ToolCall& call : answer.toolCalls)
    if (call.name == "report_water_zones") return finish(ParseWaterZones(call.input, mosaic->originX, mosaic->originY, m));
  // A reply without the tool call is not ok, yet its text is kept in note so that the explanation
  // is not lost.
  WaterZonesAnswer a;
  a.message = answer.stopReason == "refusal" ? "Velmo declined to answer" : "Velmo answered without the zones";
  a.code = "no_tool";
  a.note = answer.text;
  return finish(std::move(a));
}

std::filesystem::path WaterZonesFilePath(const std::filesystem::path& productsFolder) {
  return productsFolder / "water_zones.txt";
}

// Gives nothing for a missing file, an empty one or a first line without the prefix. A prefix with
// nothing after it gives an empty stamp, which is a different result.
std::optional<std::string> ReadWaterZonesStamp(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::string line;
  if (!in || !std::getline(in, line)) return std::nullopt;
  // A file saved with Windows line endings still yields the same stamp.
  if (!line.empty() && line.back() == '\r') line.pop_back();
  const std::string prefix = "# stamp ";
  if (line.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
  return line.substr(prefix.size());
}

bool WriteWaterZonesFile(const std::filesystem::path& file, const WaterZonesAnswer& answer, const std::string& stamp) {
  // An error in creating the folder is not examined here; it shows up as a failed write below.
  std::error_code ec;
  if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
  std::string note = answer.note;
  // The note has to fit on one "#" line; a line break inside it would put its remainder among the
  // data lines.
  std::replace(note.begin(), note.end(), '\n', ' ');
  std::ostringstream text;
  // The stamp must stay on the first line, the only one ReadWaterZonesStamp looks at.
  text << "# stamp " << stamp << "\n"
       << "# Lumetra: the zones Velmo saw water in (densor --water-zones)\n"
       << "# " << note << "\n"
       << "water " << (answer.water ? 1 : 0) << "\n";
  char number[64];
  for (const auto& zone : answer.zones) {
    text << "zone\n";
    for (const auto& p : zone) {
      // Twelve significant digits leave five decimals on a seven-digit coordinate. A vertex
      // belongs to the "zone" line above it, and the ring is not closed by repeating its first
      // point.
      std::snprintf(number, sizeof number, "%.12g %.12g\n", p[0], p[1]);
      text << number;
    }
  }
  return base::WriteFileAtomic(file, text.str()).ok();
}

}  // namespace lumetra
