#pragma once
// Recovery of DXF files that the cartographic converter cannot take as they
// are: drawings whose LAYER table is oversized, and DWG-to-DXF exports of the
// "cloudconvert" web converter. The file is read as a flat list of
// group-code/value pairs, analysed, and when needed a new DXF is written
// beside the drawing being produced: either the whole file with the unused
// layer records dropped, or a minimal DXF rebuilt from the POLYLINE entities.
#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "app/cadio/cad_io_types.h"

namespace lumetra::base {
class AtomicFile;
}

namespace lumetra::cadio {

// One group code and its value line as read (less one trailing carriage
// return; no code page conversion: values travel as bytes).
struct DxfPair {
  int32_t code = 0;
  std::string value;
};
using DxfPairs = std::vector<DxfPair>;

// Reads a text DXF into pairs (appended). False with the reason on a file
// that cannot be opened, a line that is not a group code or a code without
// its value line. An empty file is an empty list.
bool ReadDxfPairs(const std::filesystem::path& path, DxfPairs& pairs, std::string* errorText);

// A group code: the trimmed line starts with an optional sign and decimal
// digits within the signed 32-bit range; text after the digits is ignored.
bool ParseDxfGroupCode(std::string_view line, int32_t& code);

// The text without leading and trailing blanks, tabs, CR and LF.
std::string TrimDxfText(std::string_view text);

// The integer value of a pair (trimmed, parsed like a group code); 0 when it
// does not parse.
int32_t DxfPairInt(const DxfPair& pair);

// Writes the code right-aligned in three characters, a line feed, the value
// bytes and a line feed.
void WriteDxfPair(base::AtomicFile& out, int32_t code, std::string_view value);

// "%.6f".
std::string FormatDxfReal(double x);

struct DxfRecoveryAnalysis {
  int32_t layerTableCount = 0;
  int32_t pointCount = 0;
  int32_t polylineCount = 0;
  bool isCloudconvertExport = false;
};

// Reads the input and, when it needs recovery, writes the recovered DXF at
// the output path and returns true; the caller then converts that file and
// deletes it afterwards. False when no recovery was needed (errorText left
// alone) or when it failed (errorText says why): the input is then converted
// unchanged.
bool RecoverConvertedDxf(const std::filesystem::path& input, const std::filesystem::path& output,
                         DxfRecoveryAnalysis* analysis, std::string* errorText, const LogCallback& log,
                         const StageCallback& progress);

// The analysis passes over a pair list.
struct DxfLayerTableScan {
  int32_t count = 0;
  std::set<std::string> names;
};
DxfLayerTableScan ScanLayerTable(const DxfPairs& pairs);
bool IsCloudconvertExport(const DxfPairs& pairs);
void CountEntityKinds(const DxfPairs& pairs, DxfRecoveryAnalysis& analysis);
std::set<std::string> CollectSectionLayers(const DxfPairs& pairs);
std::string DxfRecoveryNotice(const DxfRecoveryAnalysis& analysis);

// The layer prune: the whole file with the layer records that no entity or
// block uses left out of the LAYER table.
bool PruneLayerTable(const DxfPairs& pairs, const std::filesystem::path& output, const DxfRecoveryAnalysis& analysis,
                     std::string* errorText, const LogCallback& log);

// The polyline repair of a web-converter export: a minimal AC1015 DXF holding
// only the POLYLINE entities and the layers they use.
bool RepairCloudconvertDxf(const DxfPairs& pairs, const std::filesystem::path& output,
                           const DxfRecoveryAnalysis& analysis, std::string* errorText, const LogCallback& log,
                           const StageCallback& progress);

struct DxfExtents {
  double minX = 0, minY = 0, minZ = 0, maxX = 0, maxY = 0, maxZ = 0;
  bool valid = false;
};
DxfPairs ExtractPolylinePairs(const DxfPairs& pairs);
DxfPairs StripCommonEntityPairs(const DxfPairs& list);
DxfExtents PolylineVertexExtents(const DxfPairs& list);
std::set<std::string> CollectUsedLayers(const DxfPairs& list);
void WriteRecoveredHeader(base::AtomicFile& out, const DxfExtents& extents);
void WriteRecoveredTables(base::AtomicFile& out, const std::set<std::string>& usedLayers);
void WriteLayerRecord(base::AtomicFile& out, std::string_view name, unsigned handle);

}  // namespace lumetra::cadio
