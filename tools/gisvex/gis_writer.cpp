// GIS feature records into the engine drawing and the extended-data side file.
#include <cstdio>
#include <unordered_map>

#include "base/atomic_file.h"
#include "base/console.h"
#include "cad/include/drafcore.h"
#include "tools/cartex/cartex_writer.h"
#include "tools/cartex/converter_output.h"
#include "tools/cartex/dxf_text.h"
#include "tools/gisvex/gis_reader.h"

namespace lumetra::gisvex {
namespace {
constexpr int kLayerColours[8] = {2, 4, 3, 6, 30, 140, 1, 92};
}

// Expects tagged to be empty: a record's tag is its place in that list, from 1, and
// WriteGisXdataSideFile numbers its entries the same way. The pointers lead into results, which
// must stay alive and unchanged until that file is written.
GisWriteStats WriteGisRecords(CadDwg drawing, const std::vector<LayerReadResult>& results,
                              std::vector<const GisFeatureRecord*>& tagged) {
  GisWriteStats stats;
  size_t total = 0;
  for (const auto& r : results) total += r.features.size();
  if (total == 0) total = 1;
  std::unordered_map<std::string, CadLayer> layers;
  size_t processed = 0;
  for (const auto& r : results) {
    for (const auto& rec : r.features) {
      auto it = layers.find(rec.cadLayer);
      if (it == layers.end()) {
        const std::string name = rec.cadLayer.empty() ? "0" : rec.cadLayer;
        CadLayer layer = CadGetLayerByName(drawing, name.c_str());
        // The colour goes by the number of layers met so far, so the first takes 2, the second 4
        // and the ninth 2 again. A layer the drawing already has is not recoloured.
        if (!layer) layer = CadAddLayer(drawing, name.c_str(), kLayerColours[layers.size() % 8], 0, -1);
        it = layers.emplace(rec.cadLayer, layer).first;
      }
      if (it->second) CadSetCurLayer(drawing, it->second);
      uint32_t tag = 0;
      if (!rec.attributes.empty() || !rec.featureCode.empty()) {
        // Past the limit a feature is still drawn on its layer, only with tag 0 and no side-file
        // entry.
        if (tagged.size() < cartex::kMaxXdataEntries) {
          tagged.push_back(&rec);
          tag = cartex::kXdataTagBase | static_cast<uint32_t>(tagged.size());
        } else {
          stats.tagsRanOut = true;
        }
      }
      for (const auto& part : rec.parts) {
        CadEnt e = nullptr;
        if (part.kind == 0) {
          e = CadAddPoint(drawing, part.xyz[0], part.xyz[1], part.xyz[2]);
        } else {
          // The engine gathers vertices in a list of its own, so what the previous part left has
          // to be cleared first.
          CadClearVertices();
          for (size_t i = 0; i + 2 < part.xyz.size(); i += 3) CadAddVertex(part.xyz[i], part.xyz[i + 1], part.xyz[i + 2], 0);
          e = CadAddPolyline(drawing, 0, part.kind == 2 ? 1 : 0);
        }
        if (!e) continue;
        ++stats.entitiesWritten;
        if (tag) CadEntityPutUserData(e, static_cast<int32_t>(tag));
      }
      if (++processed % 256 == 0) cartex::ReportFraction("gis_write", static_cast<double>(processed) / total);
    }
  }
  stats.cadLayers = layers.size();
  stats.tagged = tagged.size();
  return stats;
}

bool WriteGisXdataSideFile(const std::filesystem::path& output, const std::vector<const GisFeatureRecord*>& tagged) {
  std::filesystem::path path = output;
  path += ".xdata.json";
  std::error_code ec;
  // Done before the early return and the write; otherwise an output without tags would keep the
  // side file of an earlier run, whose tags belong to another drawing.
  std::filesystem::remove(path, ec);
  if (tagged.empty()) return true;
  std::string out = "{\"version\":1,\"tagBase\":2768240640,\"entities\":[";
  for (size_t i = 0; i < tagged.size(); ++i) {
    if (i) out += ",";
    // The bare place in the list, without the base that WriteGisRecords adds in the entity's user
    // data.
    out += "{\"tag\":" + std::to_string(i + 1) + ",\"xdata\":[{\"app\":\"LUMETRA\",\"groups\":[[1000,";
    cartex::AppendJsonString(out, "FEATURE_CODE=" + tagged[i]->featureCode);
    out += "]";
    for (const auto& [name, value] : tagged[i]->attributes) {
      out += ",[1000,";
      cartex::AppendJsonString(out, name + "=" + value);
      out += "]";
    }
    out += "]}]}";
  }
  out += "]}\n";
  base::AtomicWriteError failure;
  if (!base::WriteFileAtomic(path, out, &failure)) {
    lumetra::base::PrintStepError("xdata", "cannot write " + path.string() + ": " + failure.systemMessage);
    return false;
  }
  return true;
}

}  // namespace lumetra::gisvex
