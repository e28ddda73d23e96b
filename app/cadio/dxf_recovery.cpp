/*
 * Decides from one streaming read whether a text DXF needs rewriting, and if so reads it again
 * into a pair list and writes a new DXF. RecoverConvertedDxf drives it: DxfAnalysisPass gathers
 * the figures pair by pair, and then either RepairCloudconvertDxf rebuilds a small file from the
 * polylines or PruneLayerTable copies the file with fewer layer records. The list functions
 * ScanLayerTable, IsCloudconvertExport and CountEntityKinds follow the same rules as the streaming
 * pass, so a change to one side has to be made on the other. Both writers settle their refusals
 * before they open the output, and they report success only after the commit.
 */
#include "app/cadio/dxf_recovery.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "base/atomic_file.h"
#include "io/dxf/reader/raw_pair_reader.h"

namespace lumetra::cadio {

namespace fs = std::filesystem;

namespace {

// The largest layer count that still passes without recovery: 128 is left alone, 129 is pruned.
constexpr int32_t kOversizedLayerTable = 128;

// Compares the value byte for byte with no trimming, so a padded keyword such as " TABLE" does not
// match.
bool Is(const DxfPair& p, int32_t code, std::string_view value) { return p.code == code && p.value == value; }

}  // namespace

std::string TrimDxfText(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  // Both loops stop where b meets e, so text made of blanks alone gives an empty string.
  size_t b = 0, e = text.size();
  while (b < e && blank(text[b])) ++b;
  while (e > b && blank(text[e - 1])) --e;
  return std::string(text.substr(b, e - b));
}

bool ParseDxfGroupCode(std::string_view line, int32_t& code) {
  return dwgforge::io::dxf::read_dxf_int32_prefix(std::string(line), code);
}

// The 0 for unreadable text lets a damaged layer count look like a missing one, and the scans then
// fall back to the number of names.
int32_t DxfPairInt(const DxfPair& pair) {
  int32_t v = 0;
  return ParseDxfGroupCode(pair.value, v) ? v : 0;
}

namespace {

// Hands every pair of a text DXF to `take`, in file order. The recovered file is
// written from these values, so they keep their bytes. A binary DXF is not read:
// its first line is no group code (the import hands it to cartex as it is).
template <typename Take>
bool ForEachDxfPair(const fs::path& path, std::string* errorText, Take&& take) {
  dwgforge::io::dxf::RawPairReader in;
  std::string error;
  const bool opened = in.open(path, error);
  // The failure is told apart by the wording of the reader's message. A file that failed to open
  // for another reason, or is binary, gets the binary DXF message below.
  if (!opened && !in.binary() && error.rfind("cannot open", 0) == 0) {
    SetError(errorText, "cannot open DXF: " + path.string());
    return false;
  }
  if (!opened || in.binary()) {
    SetError(errorText, "invalid DXF group code near line: AutoCAD Binary DXF");
    return false;
  }
  // Exact values keep the blanks around a value, as in "  word  ", and a blank line where a code
  // belongs ends the read with an error instead of being passed over.
  in.set_text_rules({.exact_values = true, .blank_code_is_error = true});
  // The loop ends both at the end of the file and on a failure; only the error text tells them
  // apart. Each value is moved out, and the next read fills the same pair again.
  for (DxfPair pair; in.next(pair.code, pair.value, error);) take(std::move(pair));
  if (error.empty()) return true;
  // Depends on the reader's exact wording: with other words a cut-off pair would be reported as an
  // invalid group code.
  if (error == "truncated DXF pair") {
    SetError(errorText, "truncated DXF pair after group code " + std::to_string(in.last_code()));
  } else {
    SetError(errorText, "invalid DXF group code near line: " + TrimDxfText(in.failed_code_line()));
  }
  return false;
}

}  // namespace

// Pairs read before a failure stay in the list, so a caller must go by the result and not by the
// list being filled.
bool ReadDxfPairs(const fs::path& path, DxfPairs& pairs, std::string* errorText) {
  return ForEachDxfPair(path, errorText, [&](DxfPair&& pair) { pairs.push_back(std::move(pair)); });
}

void WriteDxfPair(base::AtomicFile& out, int32_t code, std::string_view value) {
  // Holds the widest 32-bit code, eleven characters with its sign, plus the line feed. The width
  // of three is a minimum, so 1071 is written in full.
  char buf[32];
  const int n = std::snprintf(buf, sizeof buf, "%3d\n", code);
  out.Write(buf, static_cast<size_t>(n));
  out.Write(value);
  out.Write("\n", 1);
}

std::string FormatDxfReal(double x) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.6f", x);
  return buf;
}

// ---- analysis --------------------------------------------------------------

DxfLayerTableScan ScanLayerTable(const DxfPairs& pairs) {
  DxfLayerTableScan scan;
  const size_t n = pairs.size();
  size_t i = 0;
  for (; i + 1 < n; ++i)
    if (Is(pairs[i], 0, "TABLE") && pairs[i + 1].code == 2 && pairs[i + 1].value == "LAYER") break;
  // The search ran out without a LAYER table, which gives a count of 0 and no names.
  if (i + 1 >= n) return scan;
  // A name counts only as the first code 2 pair after the AcDbLayerTableRecord marker within a
  // record. Records without that marker, as in old drawings, therefore add no names even when the
  // table declares a count.
  bool inRecord = false, afterMarker = false;
  for (size_t j = i + 2; j < n; ++j) {
    const DxfPair& p = pairs[j];
    if (Is(p, 0, "ENDTAB")) break;
    if (Is(p, 0, "LAYER")) {
      inRecord = true;
      afterMarker = false;
    } else if (inRecord) {
      if (Is(p, 100, "AcDbLayerTableRecord")) {
        afterMarker = true;
      } else if (p.code == 2 && afterMarker) {
        // Names go into a set after trimming, so records that differ only in outer blanks count
        // once.
        scan.names.insert(TrimDxfText(p.value));
        afterMarker = false;
      } else if (p.code == 0) {
        inRecord = afterMarker = false;
      }
    }
    // The position tells the table's count from a record's flags: 70 "203" directly before a LAYER
    // pair is the count, while 70 "0" followed by 62 "7" is not.
    if (p.code == 70 && j + 1 < n && Is(pairs[j + 1], 0, "LAYER")) scan.count = DxfPairInt(p);
  }
  // A table cut off before its ENDTAB is judged the same way.
  if (scan.count <= 0) scan.count = static_cast<int32_t>(scan.names.size());
  return scan;
}

// The pair after $LASTSAVEDBY is taken as its value whatever its code. Outer blanks are ignored
// but case is not, so "cloudconvert   " matches and "CloudConvert" does not.
bool IsCloudconvertExport(const DxfPairs& pairs) {
  for (size_t i = 0; i + 1 < pairs.size(); ++i)
    if (Is(pairs[i], 9, "$LASTSAVEDBY") && TrimDxfText(pairs[i + 1].value) == "cloudconvert") return true;
  return false;
}

namespace {
// The index of the ENTITIES section's SECTION pair, or the list size.
size_t FindEntitiesSection(const DxfPairs& pairs) {
  // Asks for a pair after the section name; a section cut off right there holds no entities and
  // counts as absent.
  for (size_t i = 0; i + 2 < pairs.size(); ++i)
    if (Is(pairs[i], 0, "SECTION") && Is(pairs[i + 1], 2, "ENTITIES")) return i;
  // Callers start two pairs after the returned index, so the list size puts them past the end and
  // their loops do not run.
  return pairs.size();
}
}  // namespace

// Adds to the counters it is given and does not reset them, so it needs a fresh analysis.
void CountEntityKinds(const DxfPairs& pairs, DxfRecoveryAnalysis& analysis) {
  const size_t s = FindEntitiesSection(pairs);
  for (size_t i = s + 2; i < pairs.size(); ++i) {
    const DxfPair& p = pairs[i];
    if (p.code != 0) continue;
    if (p.value == "ENDSEC") break;
    if (p.value == "POLYLINE") ++analysis.polylineCount;
    if (p.value == "POINT") ++analysis.pointCount;
  }
}

std::set<std::string> CollectSectionLayers(const DxfPairs& pairs) {
  // Layer "0" counts as used even when nothing names it, so pruning keeps its record.
  std::set<std::string> used{"0"};
  bool inSection = false;
  for (size_t i = 0; i < pairs.size(); ++i) {
    const DxfPair& p = pairs[i];
    if (Is(p, 0, "SECTION") && i + 1 < pairs.size() && pairs[i + 1].code == 2) {
      // Blocks count as well as entities, since a layer used only inside a block would otherwise
      // lose its record. Code 8 pairs elsewhere, such as the value of $CLAYER in the header, do
      // not make a layer used.
      inSection = pairs[i + 1].value == "ENTITIES" || pairs[i + 1].value == "BLOCKS";
    } else if (Is(p, 0, "ENDSEC")) {
      inSection = false;
    } else if (inSection && p.code == 8) {
      std::string name = TrimDxfText(p.value);
      if (!name.empty()) used.insert(std::move(name));
    }
  }
  return used;
}

namespace {

// The analysis of ScanLayerTable, IsCloudconvertExport and CountEntityKinds in
// one pass over the pairs as they are read, keeping none of them: most files
// need no recovery, and a large drawing held as pairs takes many times its
// size in memory.
class DxfAnalysisPass {
 public:
  // The checks compare the new pair with the one before it, so previous_ may be replaced only
  // after all of them have run. It takes the pair over by move, which is why that step comes last.
  void Add(DxfPair&& p) {
    if (havePrevious_ && Is(previous_, 9, "$LASTSAVEDBY") && TrimDxfText(p.value) == "cloudconvert")
      cloudconvert_ = true;
    AddToLayerTable(p);
    AddToEntities(p);
    previous_ = std::move(p);
    havePrevious_ = true;
  }
  // To be called once, after the last Add: the name set is moved out to the caller.
  void Finish(DxfLayerTableScan& table, DxfRecoveryAnalysis& analysis) {
    // The fallback has to come before the count is copied and while the names are still here.
    if (table_.count <= 0) table_.count = static_cast<int32_t>(table_.names.size());
    analysis.layerTableCount = table_.count;
    analysis.isCloudconvertExport = cloudconvert_;
    analysis.pointCount = points_;
    analysis.polylineCount = polylines_;
    table = std::move(table_);
  }

 private:
  // Stages only move forward, so a second LAYER table or ENTITIES section is ignored, just as the
  // list passes stop after the first.
  enum class Stage { kBefore, kInside, kAfter };

  void AddToLayerTable(const DxfPair& p) {
    if (tableStage_ == Stage::kBefore) {
      if (havePrevious_ && Is(previous_, 0, "TABLE") && p.code == 2 && p.value == "LAYER") tableStage_ = Stage::kInside;
      return;
    }
    if (tableStage_ != Stage::kInside) return;
    if (Is(p, 0, "ENDTAB")) {
      tableStage_ = Stage::kAfter;
      return;
    }
    // The table's count is the 70 pair right before a LAYER record.
    if (countBefore_ && Is(p, 0, "LAYER")) table_.count = pendingCount_;
    if (Is(p, 0, "LAYER")) {
      inRecord_ = true;
      afterMarker_ = false;
    } else if (inRecord_) {
      if (Is(p, 100, "AcDbLayerTableRecord")) {
        afterMarker_ = true;
      } else if (p.code == 2 && afterMarker_) {
        table_.names.insert(TrimDxfText(p.value));
        afterMarker_ = false;
      } else if (p.code == 0) {
        // Another record type inside the table ends the layer record, so a later code 2 pair is
        // not taken for a layer name.
        inRecord_ = afterMarker_ = false;
      }
    }
    // Stands in for the look-ahead of ScanLayerTable: a 70 pair is remembered for exactly one step
    // and counts if the next pair opens a LAYER record. Setting this before that test would lose
    // the value.
    countBefore_ = p.code == 70;
    if (countBefore_) pendingCount_ = DxfPairInt(p);
  }

  void AddToEntities(const DxfPair& p) {
    if (entitiesStage_ == Stage::kBefore) {
      if (havePrevious_ && Is(previous_, 0, "SECTION") && Is(p, 2, "ENTITIES")) entitiesStage_ = Stage::kInside;
      return;
    }
    // Entity kinds are told by code 0 pairs alone; a text value "POINT" under another code is not
    // counted.
    if (entitiesStage_ != Stage::kInside || p.code != 0) return;
    if (p.value == "ENDSEC") entitiesStage_ = Stage::kAfter;
    else if (p.value == "POLYLINE") ++polylines_;
    else if (p.value == "POINT") ++points_;
  }

  DxfPair previous_;
  bool havePrevious_ = false, cloudconvert_ = false;
  Stage tableStage_ = Stage::kBefore, entitiesStage_ = Stage::kBefore;
  DxfLayerTableScan table_;
  bool inRecord_ = false, afterMarker_ = false, countBefore_ = false;
  // pendingCount_ has a meaning only while countBefore_ is set.
  int32_t pendingCount_ = 0, points_ = 0, polylines_ = 0;
};

}  // namespace

// The web export wording wins even when the table is oversized too, matching the order in which
// RecoverConvertedDxf chooses the repair. Sentences about polylines and points appear only for
// counts of at least 1.
std::string DxfRecoveryNotice(const DxfRecoveryAnalysis& a) {
  if (!a.isCloudconvertExport)
    return "This DXF has an oversized layer table (" + std::to_string(a.layerTableCount) +
           " entries). Unused layers will be pruned before import while keeping layer names used by entities. "
           "Estimated time: about 1 minute.";
  std::string text =
      "This file is a cloudconvert DWG-to-DXF export and needs DXF recovery before import. Nuvora3D will prune "
      "unused layers from the table (" +
      std::to_string(a.layerTableCount) +
      " layers) and rebuild a minimal DXF with 3D polylines, keeping the layer names used by geometry.";
  if (a.polylineCount >= 1)
    text += " Geometry: " + std::to_string(a.polylineCount) + " POLYLINE entities will be kept.";
  if (a.pointCount >= 1)
    text += " The " + std::to_string(a.pointCount) +
            " POINT entities from this export are omitted during recovery — not because Nuvora3D cannot import "
            "POINT in general: the linework of this export is already in the polylines.";
  text += " Estimated time: about 1 minute for recovery, then 2-5 minutes for conversion on large files.";
  return text;
}

// ---- writing ---------------------------------------------------------------

namespace {

// The caller's error text names the path only; the reason from the status goes to the log and is
// lost when no log is given.
bool OpenOutput(base::AtomicFile& out, const fs::path& output, std::string* errorText, const LogCallback& log) {
  const base::Status s = out.Open(output);
  if (s.ok()) return true;
  SetError(errorText, "cannot write sanitized DXF: " + output.string());
  if (log) log("[cad-import] ERROR step=dxf_sanitize_write reason=" + s.message());
  return false;
}

bool CommitOutput(base::AtomicFile& out, const fs::path& output, std::string* errorText, const LogCallback& log) {
  const base::Status s = out.Commit();
  if (s.ok()) return true;
  SetError(errorText, "cannot write sanitized DXF: " + output.string());
  if (log) log("[cad-import] ERROR step=dxf_sanitize_write reason=" + s.message());
  return false;
}

}  // namespace

void WriteLayerRecord(base::AtomicFile& out, std::string_view name, unsigned handle) {
  // Room for the eight hex digits of a 32-bit handle and the terminator. Handles are written in
  // hex, so 0x24 becomes "24".
  char h[16];
  std::snprintf(h, sizeof h, "%X", handle);
  WriteDxfPair(out, 0, "LAYER");
  WriteDxfPair(out, 5, h);
  WriteDxfPair(out, 100, "AcDbSymbolTableRecord");
  // The name has to follow this marker, because ScanLayerTable accepts a name only after it.
  WriteDxfPair(out, 100, "AcDbLayerTableRecord");
  WriteDxfPair(out, 2, name);
  WriteDxfPair(out, 70, "0");
  WriteDxfPair(out, 62, "7");
  WriteDxfPair(out, 6, "CONTINUOUS");
}

// Copies the list to the output and changes only the first LAYER table: unused records go, the
// count is replaced, and an emptied table gets one default record.
bool PruneLayerTable(const DxfPairs& pairs, const fs::path& output, const DxfRecoveryAnalysis&,
                     std::string* errorText, const LogCallback& log) {
  const DxfLayerTableScan table = ScanLayerTable(pairs);
  // Checked before the output is opened, so a table without readable names leads to no output
  // file.
  if (table.names.empty()) {
    SetError(errorText, "DXF has no LAYER table to sanitize");
    return false;
  }
  const std::set<std::string> used = CollectSectionLayers(pairs);
  base::AtomicFile out;
  if (!OpenOutput(out, output, errorText, log)) return false;

  const size_t n = pairs.size();
  // recordHandled turns true at the first record, kept or dropped, and closes the window for the
  // table's count; recordWritten turns true only for a kept one and decides whether the default
  // record is needed.
  bool inTable = false, tableDone = false, recordHandled = false, recordWritten = false, countWritten = false;
  size_t i = 0;
  while (i < n) {
    const DxfPair& p = pairs[i];
    // Once tableDone is set, a further LAYER table is copied like any other content.
    if (!inTable && !tableDone && Is(p, 0, "TABLE") && i + 1 < n && Is(pairs[i + 1], 2, "LAYER")) {
      WriteDxfPair(out, p.code, p.value);
      WriteDxfPair(out, pairs[i + 1].code, pairs[i + 1].value);
      inTable = true;
      i += 2;
      continue;
    }
    if (inTable) {
      if (Is(p, 0, "ENDTAB")) {
        // Reached when none of the records is in use, for example a table of "A" and "B" that no
        // entity or block names.
        if (!recordWritten) WriteLayerRecord(out, "0", 0x10);
        WriteDxfPair(out, p.code, p.value);
        inTable = false;
        tableDone = true;
        ++i;
        continue;
      }
      if (Is(p, 0, "LAYER")) {
        // A record runs up to the next code 0 pair, which is left for the outer loop, so ENDTAB is
        // still seen there.
        size_t end = i + 1;
        while (end < n && pairs[end].code != 0) ++end;
        std::string name;
        bool marker = false, named = false;
        for (size_t k = i + 1; k < end; ++k) {
          if (Is(pairs[k], 100, "AcDbLayerTableRecord")) {
            marker = true;
          } else if (pairs[k].code == 2) {
            std::string t = TrimDxfText(pairs[k].value);
            // The first name after the marker replaces one found before it: 2 "A", the marker,
            // then 2 "B" gives "B". Without a marker the first name that is not empty is used.
            if (marker && !named) {
              name = std::move(t);
              named = true;
            } else if (!marker && name.empty()) {
              name = std::move(t);
            }
          }
        }
        // The lookup uses the trimmed name but the record is copied with its original values, so "
        // USED " is kept for entities on "USED" and keeps its blanks. A record without a name is
        // dropped.
        if (!name.empty() && used.count(name)) {
          for (size_t k = i; k < end; ++k) WriteDxfPair(out, pairs[k].code, pairs[k].value);
          recordWritten = true;
        }
        recordHandled = true;
        i = end;
        continue;
      }
      // Only the first 70 pair ahead of the records is the table's count. It becomes the number of
      // used names, including those without a record: 0, L7, GHOST, USED and BLK give 5 although
      // GHOST has none.
      if (p.code == 70 && !recordHandled && !countWritten) {
        WriteDxfPair(out, 70, std::to_string(used.size()));
        countWritten = true;
        ++i;
        continue;
      }
    }
    WriteDxfPair(out, p.code, p.value);
    ++i;
  }
  if (!CommitOutput(out, output, errorText, log)) return false;
  if (log)
    log("[cad-import] step=dxf_sanitize_ok output=" + output.filename().string() +
        " mode=layer_prune kept=" + std::to_string(used.size()) + " tableWas=" + std::to_string(table.names.size()));
  return true;
}

// Gathers each POLYLINE of the ENTITIES section with the pairs up to its SEQEND and leaves out
// what stands between polylines.
DxfPairs ExtractPolylinePairs(const DxfPairs& pairs) {
  DxfPairs out;
  const size_t n = pairs.size();
  const size_t s = FindEntitiesSection(pairs);
  size_t i = s + 2;
  while (i < n) {
    const DxfPair& p = pairs[i];
    if (p.code != 0) {
      ++i;
      continue;
    }
    if (p.value == "ENDSEC") break;
    if (p.value != "POLYLINE") {
      ++i;
      continue;
    }
    out.push_back(p);
    size_t j = i + 1;
    for (; j < n; ++j) {
      const DxfPair& q = pairs[j];
      if (Is(q, 0, "SEQEND")) {
        // Only the bare SEQEND is kept. Its handle and layer pairs are passed over by the outer
        // loop, which skips pairs until the next code 0.
        out.push_back({0, "SEQEND"});
        ++j;
        break;
      }
      // A polyline without SEQEND ends here, and the pair is not consumed, so the outer loop
      // handles it as the next start or the end. Other entities in between, such as a LINE, are
      // carried along.
      if (Is(q, 0, "POLYLINE") || Is(q, 0, "ENDSEC")) break;
      // Drops linetype and lineweight. The rebuilt file has no linetype table, so a name such as
      // DASHED would refer to nothing.
      if (q.code != 6 && q.code != 370) out.push_back(q);
    }
    i = j;
  }
  return out;
}

DxfPairs StripCommonEntityPairs(const DxfPairs& list) {
  DxfPairs out;
  out.reserve(list.size());
  for (const DxfPair& p : list) {
    // Handles and owner references belong to the old file, whose other objects are not carried
    // over. Only the AcDbEntity marker goes; specific ones such as AcDb3dPolyline stay.
    if (p.code == 5 || p.code == 6 || p.code == 330 || p.code == 370 || Is(p, 100, "AcDbEntity")) continue;
    out.push_back(p);
  }
  return out;
}

DxfExtents PolylineVertexExtents(const DxfPairs& list) {
  DxfExtents e;
  bool inVertex = false, hx = false, hy = false, hz = false;
  double x = 0, y = 0, z = 0;
  auto flush = [&] {
    // Points of the POLYLINE pair itself fall outside a vertex and never count. A vertex needs
    // both x and y.
    if (!inVertex || !hx || !hy) return;
    // A missing z counts as 0: vertices at z -1 together with some lacking z give a range of -1 to
    // 0.
    const double zz = hz ? z : 0.0;
    if (!e.valid) {
      e.minX = e.maxX = x;
      e.minY = e.maxY = y;
      e.minZ = e.maxZ = zz;
      e.valid = true;
      return;
    }
    e.minX = std::min(e.minX, x), e.maxX = std::max(e.maxX, x);
    e.minY = std::min(e.minY, y), e.maxY = std::max(e.maxY, y);
    e.minZ = std::min(e.minZ, zz), e.maxZ = std::max(e.maxZ, zz);
  };
  auto parse = [](const std::string& text, double& v) {
    const char* begin = text.c_str();
    char* end = nullptr;
    // strtod sets errno on a range error but does not clear it, so an old value could make a good
    // number look like an overflow.
    errno = 0;
    const double d = std::strtod(begin, &end);
    // An underflow reads as the tiny value strtod gives; only an overflow is dropped.
    if (end == begin || (errno == ERANGE && std::fabs(d) == HUGE_VAL) || !std::isfinite(d)) return false;
    v = d;
    return true;
  };
  for (const DxfPair& p : list) {
    if (Is(p, 0, "VERTEX")) {
      flush();
      inVertex = true;
      hx = hy = hz = false;
    } else if (p.code == 0) {
      // SEQEND, the next POLYLINE or an entity carried along after an
      // unclosed polyline: the vertex ends here, so a LINE's points never
      // overwrite it.
      flush();
      inVertex = false;
    } else if (inVertex) {
      // parse stands first so that it runs even when x is already known. A later readable value
      // replaces the earlier one, while an unreadable one leaves both the value and the flag
      // alone.
      if (p.code == 10) hx = parse(p.value, x) || hx;
      if (p.code == 20) hy = parse(p.value, y) || hy;
      if (p.code == 30) hz = parse(p.value, z) || hz;
    }
  }
  // The list may end inside a vertex, with no code 0 pair left to close it.
  flush();
  return e;
}

// Needs no section tracking, because the list holds entity pairs alone. Layers of entities carried
// along after an unclosed polyline are included, so their records get written too.
std::set<std::string> CollectUsedLayers(const DxfPairs& list) {
  std::set<std::string> used{"0"};
  for (const DxfPair& p : list) {
    if (p.code != 8) continue;
    std::string name = TrimDxfText(p.value);
    if (!name.empty()) used.insert(std::move(name));
  }
  return used;
}

void WriteRecoveredHeader(base::AtomicFile& out, const DxfExtents& e) {
  // Without a usable vertex the box runs from 0,0,0 to 1,1,0. The values are given by position, so
  // they depend on the field order of DxfExtents.
  const DxfExtents d = e.valid ? e : DxfExtents{0, 0, 0, 1, 1, 0, false};
  WriteDxfPair(out, 0, "SECTION");
  WriteDxfPair(out, 2, "HEADER");
  WriteDxfPair(out, 9, "$ACADVER");
  WriteDxfPair(out, 1, "AC1015");
  WriteDxfPair(out, 9, "$INSUNITS");
  WriteDxfPair(out, 70, "6");
  WriteDxfPair(out, 9, "$EXTMIN");
  WriteDxfPair(out, 10, FormatDxfReal(d.minX));
  WriteDxfPair(out, 20, FormatDxfReal(d.minY));
  WriteDxfPair(out, 30, FormatDxfReal(d.minZ));
  WriteDxfPair(out, 9, "$EXTMAX");
  WriteDxfPair(out, 10, FormatDxfReal(d.maxX));
  WriteDxfPair(out, 20, FormatDxfReal(d.maxY));
  WriteDxfPair(out, 30, FormatDxfReal(d.maxZ));
  WriteDxfPair(out, 0, "ENDSEC");
}

void WriteRecoveredTables(base::AtomicFile& out, const std::set<std::string>& usedLayers) {
  // Layer "0" goes first and is skipped below, so it appears once whether or not the set holds it.
  std::vector<std::string> names{"0"};
  for (const std::string& name : usedLayers)
    if (name != "0") names.push_back(name);
  WriteDxfPair(out, 0, "SECTION");
  WriteDxfPair(out, 2, "TABLES");
  WriteDxfPair(out, 0, "TABLE");
  WriteDxfPair(out, 2, "LAYER");
  WriteDxfPair(out, 5, "2");
  WriteDxfPair(out, 100, "AcDbSymbolTable");
  WriteDxfPair(out, 70, std::to_string(names.size()));
  // Handles follow the order of the names in hex: 21 layers run from 10 to 24.
  unsigned handle = 0x10;
  for (const std::string& name : names) WriteLayerRecord(out, name, handle++);
  WriteDxfPair(out, 0, "ENDTAB");
  WriteDxfPair(out, 0, "ENDSEC");
}

namespace {

// The model-space and paper-space block definitions of the recovered file.
void WriteRecoveredBlocks(base::AtomicFile& out) {
  // Fixed content written as it stands, including the padding inside the values.
  static const DxfPair kBlocks[] = {
      {0, "SECTION"},        {2, "BLOCKS"},         {0, "BLOCK"},          {5, "20"},
      {330, "1F"},           {100, "AcDbEntity"},   {8, "0"},              {100, "AcDbBlockBegin"},
      {2, "*Model_Space"},   {70, "     0"},        {10, "0.0"},           {20, "0.0"},
      {30, "0.0"},           {3, "*Model_Space"},   {1, ""},               {0, "ENDBLK"},
      {5, "21"},             {330, "1F"},           {100, "AcDbEntity"},   {8, "0"},
      {100, "AcDbBlockEnd"}, {0, "BLOCK"},          {5, "1C"},             {330, "1B"},
      {100, "AcDbEntity"},   {67, "     1"},        {8, "0"},              {100, "AcDbBlockBegin"},
      {2, "*Paper_Space"},   {70, "     0"},        {10, "0.0"},           {20, "0.0"},
      {30, "0.0"},           {3, "*Paper_Space"},   {1, ""},               {0, "ENDBLK"},
      {5, "1D"},             {330, "1B"},           {100, "AcDbEntity"},   {67, "     1"},
      {8, "0"},              {100, "AcDbBlockEnd"}, {0, "ENDSEC"},
  };
  for (const DxfPair& p : kBlocks) WriteDxfPair(out, p.code, p.value);
}

}  // namespace

bool RepairCloudconvertDxf(const DxfPairs& pairs, const fs::path& output, const DxfRecoveryAnalysis& analysis,
                           std::string* errorText, const LogCallback& log, const StageCallback& progress) {
  if (progress) progress(CadImportStage::Recover, 1, 4, "Extracting 3D polylines...");
  const DxfPairs extracted = ExtractPolylinePairs(pairs);
  // Tested before the output is opened, so an export without polylines leaves no new file.
  if (extracted.empty()) {
    SetError(errorText, "cloudconvert DXF repair found no POLYLINE geometry");
    return false;
  }
  const DxfPairs kept = StripCommonEntityPairs(extracted);
  const DxfExtents extents = PolylineVertexExtents(kept);
  size_t polylines = 0;
  for (const DxfPair& p : kept) polylines += Is(p, 0, "POLYLINE") ? 1 : 0;
  if (log)
    log("[cad-import] step=dxf_sanitize_repair polylines=" + std::to_string(polylines) +
        " points_omitted=" + std::to_string(analysis.pointCount) + " reason=cloudconvert (geometry kept in polylines)");
  if (progress)
    progress(CadImportStage::Recover, 2, 4, "Writing recovered DXF (" + std::to_string(polylines) + " polylines)...");

  base::AtomicFile out;
  if (!OpenOutput(out, output, errorText, log)) return false;
  // Header and tables come before the entities in the file, so the extents and used layers are
  // worked out from the whole kept list first.
  WriteRecoveredHeader(out, extents);
  const std::set<std::string> used = CollectUsedLayers(kept);
  WriteRecoveredTables(out, used);
  WriteRecoveredBlocks(out);
  WriteDxfPair(out, 0, "SECTION");
  WriteDxfPair(out, 2, "ENTITIES");
  for (const DxfPair& p : kept) WriteDxfPair(out, p.code, p.value);
  WriteDxfPair(out, 0, "ENDSEC");
  WriteDxfPair(out, 0, "EOF");
  if (!CommitOutput(out, output, errorText, log)) return false;

  if (log)
    log("[cad-import] step=dxf_sanitize_ok output=" + output.filename().string() +
        " mode=cloudconvert_repair polylines=" + std::to_string(polylines) + " layers=" + std::to_string(used.size()));
  if (progress) progress(CadImportStage::Recover, 4, 4, "DXF recovery complete");
  return true;
}

// The log, the progress callback and the analysis pointer may each be empty or null; they are
// tested before use.
bool RecoverConvertedDxf(const fs::path& input, const fs::path& output, DxfRecoveryAnalysis* analysisOut,
                         std::string* errorText, const LogCallback& log, const StageCallback& progress) {
  if (progress) progress(CadImportStage::Recover, 0, 0, "Checking whether DXF recovery is needed...");
  DxfAnalysisPass pass;
  // This first read keeps no pairs, so a large drawing that needs nothing is never held in memory.
  // When it fails, the caller's analysis is left as it was.
  if (!ForEachDxfPair(input, errorText, [&](DxfPair&& pair) { pass.Add(std::move(pair)); })) return false;
  if (progress) progress(CadImportStage::Recover, 1, 4, "Analyzing DXF structure...");
  DxfRecoveryAnalysis analysis;
  DxfLayerTableScan table;
  pass.Finish(table, analysis);
  // Filled in before the decision, so the caller gets the figures even when the result is false.
  if (analysisOut) *analysisOut = analysis;

  if (!analysis.isCloudconvertExport && analysis.layerTableCount <= kOversizedLayerTable) return false;
  // Stops both kinds of recovery, the web export too. A table declaring 256 layers whose records
  // have no subclass markers ends here.
  if (table.names.empty()) {
    SetError(errorText, "DXF has no LAYER table to sanitize");
    return false;
  }
  if (progress)
    progress(CadImportStage::Recover, 0, 4,
             "DXF recovery required — " + std::to_string(analysis.layerTableCount) +
                 " layers (cloudconvert export)...");
  if (log)
    log("[cad-import] step=dxf_sanitize_needed layerTable=" + std::to_string(analysis.layerTableCount) +
        " cloudconvert=" + (analysis.isCloudconvertExport ? "1" : "0"));
  if (log) log("[cad-import] " + DxfRecoveryNotice(analysis));

  // The recovery rewrites the file from its pairs.
  DxfPairs pairs;
  if (!ReadDxfPairs(input, pairs, errorText)) return false;
  // The web export repair comes first even when the table is also oversized, since it rebuilds the
  // layer table from the used names anyway.
  if (analysis.isCloudconvertExport) return RepairCloudconvertDxf(pairs, output, analysis, errorText, log, progress);
  const bool ok = PruneLayerTable(pairs, output, analysis, errorText, log);
  // PruneLayerTable takes no progress callback, so its final step is reported here; the repair
  // reports its own.
  if (ok && progress) progress(CadImportStage::Recover, 4, 4, "Layer table simplified");
  return ok;
}

}  // namespace lumetra::cadio
