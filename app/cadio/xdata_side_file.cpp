/*
 * Carries a converter's extended data from its JSON side file into records that name real
 * entities. It works in two steps joined by the tag map: the reader fills the map, then the
 * resolver walks the drawing and matches each marked entity's user data against the keys. A
 * successful read also removes the side file, so from then on the map is what holds the data. The
 * file variant wraps the resolver in its own engine session and saves the drawing back to the same
 * path.
 */
#include "app/cadio/xdata_side_file.h"

#include <cmath>
#include <fstream>
#include <iterator>
#include <system_error>

#include "base/json.h"

#include "app/cadhost/drafcore_api.h"
#include "app/cadio/drawing_files.h"
#include "base/text.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

namespace {

// The top byte marks user data as a tag and the low 24 bits hold its number: 0xA5000007 is tag 7.
// A key above 0xFFFFFF or below zero therefore matches no entity.
constexpr uint32_t kTagMarker = 0xA5000000u;
// A converter writes a few records per tagged entity; anything larger is no side file of ours.
constexpr uintmax_t kMaxSideFile = 512u << 20;

// A tag is taken as a 32-bit integer, its low bits kept; a fraction is cut
// off, and a number beyond any integer (or not finite) reads as 0, no tag.
int32_t TagNumber(const nlohmann::json& tag) {
  // Tested first because the library counts unsigned numbers as integers too; 4294967297 (2^32 +
  // 1) becomes 1.
  if (tag.is_number_unsigned()) return static_cast<int32_t>(tag.get<uint64_t>());
  if (tag.is_number_integer()) return static_cast<int32_t>(tag.get<int64_t>());
  const double d = tag.get<double>();
  // Written as a negated comparison so that NaN fails it as well. The bound lies just under 2^63,
  // which keeps the cast below defined; 2.7 gives 2 and 0.4 gives 0.
  if (!(std::abs(d) < 9.2e18)) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(d));
}

}  // namespace

bool ReadXdataSideFile(const fs::path& vec, XdataTagMap& map, const LogCallback& log) {
  map.clear();
  const fs::path side = vec.string() + ".xdata.json";
  std::error_code ec;
  // No side file is a success with an empty map, which the resolvers take as nothing to do.
  if (!fs::is_regular_file(side, ec)) return true;
  // Drops the entries of earlier elements too, so a refused file never yields half a map. It
  // returns ahead of the removal at the end, which is why the file stays.
  auto refuse = [&](const std::string& why) {
    map.clear();
    if (log) log("[cad-import] ERROR step=xdata reason=cannot read " + side.string() + ": " + why);
    return false;
  };
  const uintmax_t size = fs::file_size(side, ec);
  // Checked before the whole file is loaded into memory.
  if (ec || size > kMaxSideFile) return refuse(ec ? ec.message() : "larger than a side file can be");
  std::ifstream in(side, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), {});
  // Attribute texts that are not UTF-8 keep their place as replacement characters.
  const nlohmann::json doc = nlohmann::json::parse(base::DecodeCodePage(bytes, base::kCodePageUtf8), nullptr, false);
  // Parsing was told not to throw, so broken JSON arrives here as a discarded value.
  if (doc.is_discarded() || !doc.is_object()) return refuse("not a JSON object");
  // The members read have fixed types: a member of another type is a damaged
  // side file, read no further and kept.
  const auto entities = doc.find("entities");
  if (entities != doc.end()) {
    if (!entities->is_array()) return refuse("\"entities\" is not a list");
    for (const auto& element : *entities) {
      if (!element.is_object()) return refuse("an element of \"entities\" is not an object");
      const auto tag = element.find("tag");
      if (tag != element.end() && !tag->is_number()) return refuse("a \"tag\" is not a number");
      const int32_t number = tag == element.end() ? 0 : TagNumber(*tag);
      // An element with no tag is passed over before its "xdata" is looked at, so a wrong type
      // there is not refused.
      if (number == 0) continue;
      const auto xdata = element.find("xdata");
      if (xdata == element.end()) continue;
      if (!xdata->is_array()) return refuse("an \"xdata\" is not a list");
      std::vector<XdataRecord> read;
      for (const auto& item : *xdata) {
        if (!item.is_object()) return refuse("an element of \"xdata\" is not an object");
        XdataRecord record;
        if (const auto app = item.find("app"); app != item.end()) {
          if (!app->is_string()) return refuse("an \"app\" is not a text");
          record.app = *app;
        }
        if (const auto groups = item.find("groups"); groups != item.end()) {
          if (!groups->is_array()) return refuse("a \"groups\" is not a list");
          for (const auto& g : *groups) {
            // A malformed pair is skipped alone and the rest of the record kept: [1000, "abc"] is
            // read, [1000, 5] and [40.5, "x"] are not.
            if (!g.is_array() || g.size() != 2 || !g[0].is_number_integer() || !g[1].is_string()) continue;
            const int32_t code = g[0].is_number_unsigned() ? static_cast<int32_t>(g[0].get<uint64_t>())
                                                           : static_cast<int32_t>(g[0].get<int64_t>());
            record.groups.emplace_back(code, g[1].get<std::string>());
          }
        }
        read.push_back(std::move(record));
      }
      // Elements that repeat a tag add to the same list, in file order.
      std::vector<XdataRecord>& list = map[number];
      for (XdataRecord& r : read) list.push_back(std::move(r));
    }
  }
  // A failed removal is ignored, as the data has been read by then.
  fs::remove(side, ec);
  return true;
}

int ResolveXdataTags(const DrafcoreApi& api, CadDwg drawing, const XdataTagMap& map,
                     std::vector<qv3d::cad::CadXdataRecord>* records) {
  // Every engine function the loop needs is checked up front, so a lacking one returns 0 with no
  // entity touched.
  if (map.empty() || !api.CadGetFirstEntity || !api.CadGetNextEntity || !api.CadEntityGetUserData ||
      !api.CadEntityPutUserData || !api.CadEntityGetID)
    return 0;
  int count = 0;
  int visited = 0;
  // The cap ends the walk even if the chain of entities never does.
  for (CadEnt e = api.CadGetFirstEntity(drawing); e && visited < 5000000; e = api.CadGetNextEntity(drawing, e), ++visited) {
    const uint32_t data = static_cast<uint32_t>(api.CadEntityGetUserData(e));
    if ((data & 0xFF000000u) != kTagMarker) continue;
    // Cleared before the lookup, so an entity whose tag has no records loses its mark and is
    // counted as well.
    api.CadEntityPutUserData(e, 0);
    ++count;
    const auto it = map.find(static_cast<int32_t>(data & 0x00FFFFFFu));
    if (it == map.end() || !records) continue;
    // Entities that share a tag each get their own copy of its records, under their own id.
    for (const XdataRecord& r : it->second) {
      qv3d::cad::CadXdataRecord out;
      out.entityId = api.CadEntityGetID(e);
      out.app = r.app;
      out.groups = r.groups;
      records->push_back(std::move(out));
    }
  }
  return count;
}

bool ResolveXdataTagsInFile(const fs::path& vec, const XdataTagMap& map,
                            std::vector<qv3d::cad::CadXdataRecord>* records, std::string* error,
                            const LogCallback& log) {
  if (map.empty()) return true;
  DrafcoreApi api;
  // The module may be loaded although saving is not offered, hence the release on this path.
  if (!BindPrivateEngine(api, nullptr) || !api.CadFileSaveAs) {
    if (api.module) api.Release();
    SetError(error, "libdrafcore.so not available to read the imported extended data");
    return false;
  }
  CadDwg drawing = api.CadCreate(0);
  if (!drawing) {
    api.Release();
    SetError(error, "CadCreate failed");
    return false;
  }
  // The drawing goes first, since deleting it needs the engine that Release gives up.
  auto done = [&](bool ok) {
    api.CadDelete(drawing);
    api.Release();
    return ok;
  };
  const std::string path = EngineFilePath(vec);
  if (path.empty()) {
    SetError(error, "CAD path too long for Drafcore (max 255 characters)");
    return done(false);
  }
  if (!api.CadFileOpen(drawing, nullptr, path.c_str(), 1) && !api.CadFileOpen(drawing, nullptr, path.c_str(), 0)) {
    SetError(error, "CadFileOpen failed on the converted drawing");
    return done(false);
  }
  const int count = ResolveXdataTags(api, drawing, map, records);
  // Saved even when no mark was found. The records are already appended at this point, so after a
  // failed save the caller must go by the return value.
  const bool saved = api.CadFileSaveAs(drawing, nullptr, path.c_str()) != 0;
  if (log) log("[cad-import] step=xdata entities=" + std::to_string(count) + (saved ? "" : " ERROR save failed"));
  if (!saved) SetError(error, "CadFileSaveAs failed on the converted drawing");
  return done(saved);
}

}  // namespace lumetra::cadio
