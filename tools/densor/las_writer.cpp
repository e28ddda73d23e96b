/*
 * Writes point clouds as LAS 1.2 and edits existing LAS files in place. Writing runs Open, Append
 * as often as needed, then Close: Open reserves a blank header and puts the variable length
 * records behind it, Append adds point records while keeping the count and bounds, and Close fills
 * in the header and commits. Write errors after Open are latched in writeFailed_ and only reported
 * by Close. Editing starts at OpenLasForEditing, whose LasHeaderInfo tells the record functions
 * where each point lies, and ends with FinishLasEditing, which rewrites the header and cuts the
 * file to length.
 */
#include "tools/densor/las_writer.h"

#include <sys/types.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "base/byte_reader.h"

namespace lumetra::dense {

namespace {

void Put16(uint8_t* p, uint16_t v) { base::StoreLE(p, v); }
void Put32(uint8_t* p, uint32_t v) { base::StoreLE(p, v); }
void PutDouble(uint8_t* p, double v) { base::StoreLE(p, v); }
// Pads with zeros up to size; a text of size bytes or more is cut and then has no terminating
// zero.
void PutText(uint8_t* p, size_t size, const char* text) {
  std::memset(p, 0, size);
  std::memcpy(p, text, std::min(size, std::strlen(text)));
}

// The 0.001 must equal the scale Close stores at byte 131, or readers would place the points
// wrongly.
int32_t ScaledCoordinate(double value, double offset) { return LasScaled(value, offset, 0.001); }

// The first two bytes stay zero as the reserved field. The length counts only the payload the
// caller appends, not these 54 bytes.
std::vector<uint8_t> VlrHeader(const char* userId, uint16_t recordId, uint16_t length, const char* description) {
  std::vector<uint8_t> v(54, 0);
  PutText(&v[2], 16, userId);
  Put16(&v[18], recordId);
  Put16(&v[20], length);
  PutText(&v[22], 32, description);
  return v;
}

}  // namespace

// Rounds to the nearest step: 12.3456 with offset 10 and scale 0.001 gives 2346. Values outside
// the 32-bit range saturate.
int32_t LasScaled(double value, double offset, double scale) {
  const double units = std::round((value - offset) / scale);
  // Negated so that a NaN also lands here; casting one to an integer would be undefined.
  if (!(units > -2147483648.0)) return INT32_MIN;
  if (units > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(units);
}

std::vector<uint8_t> BuildProvenanceVlr(const ::pg::ProvenanceStamp& stamp, bool placeholderSha) {
  const std::string line = ::pg::EncodeProvenanceStamp(stamp, placeholderSha);
  // The extra one counts the terminating zero pushed below: a line of 100 characters announces 101
  // bytes and makes a record of 155.
  std::vector<uint8_t> v = VlrHeader("ALVENTOKITS", 1, static_cast<uint16_t>(line.size() + 1),
                                     "provenance (docs/PROVENANCE.md)");
  v.insert(v.end(), line.begin(), line.end());
  v.push_back(0);
  return v;
}

LasWriter::~LasWriter() = default;

bool LasWriter::Open(const std::filesystem::path& path, double offsetX, double offsetY, double offsetZ,
                     std::optional<int> epsg, std::string* error) {
  file_.Abandon();
  offset_[0] = offsetX;
  offset_[1] = offsetY;
  offset_[2] = offsetZ;
  count_ = 0;
  // Inverted bounds, so the first point replaces both; Close writes zeros instead when no point
  // came.
  std::fill(min_, min_ + 3, 1e300);
  std::fill(max_, max_ + 3, -1e300);
  writeFailed_ = false;
  path_ = path;
  if (!file_.Open(path)) {
    if (error) *error = "cannot write " + path.string() + ": " + file_.failure().systemMessage;
    return false;
  }
  headerSize_ = kLasHeaderSize;
  vlrCount_ = 0;
  std::vector<uint8_t> vlrs;
  if (epsg) {
    std::vector<uint8_t> crs = VlrHeader("LASF_Projection", 34735, 16, "GeoKeyDirectoryTag");
    crs.resize(70, 0);
    // Four directory values (version 1, revision 1.0, one key), then the key itself: 3072, the
    // projected coordinate system, stored in place (0), one value, the EPSG code. Eight 16-bit
    // values make the 16 bytes announced above.
    const uint16_t keys[8] = {1, 1, 0, 1, 3072, 0, 1, static_cast<uint16_t>(*epsg & 0xFFFF)};
    for (int i = 0; i < 8; ++i) Put16(&crs[54 + 2 * i], keys[i]);
    vlrs = std::move(crs);
    vlrCount_ = 1;
  }
  // The stamp is made here as a line, then read back into its record, so the
  // record always holds exactly what the line says.
  const auto stamp = ::pg::DecodeProvenanceStamp(::pg::MakeProvenanceStamp("las"));
  if (stamp) {
    const std::vector<uint8_t> provenance = BuildProvenanceVlr(*stamp, false);
    vlrs.insert(vlrs.end(), provenance.begin(), provenance.end());
    ++vlrCount_;
  }
  // Points start right after the records, so vlrs must be complete here; Close writes this offset
  // into the header.
  pointOffset_ = kLasHeaderSize + static_cast<uint32_t>(vlrs.size());
  const std::vector<uint8_t> zeros(kLasHeaderSize, 0);
  // The zeros hold the header's place, since count and bounds are known only in Close. A failure
  // here does not make Open return false.
  if (!file_.Write(zeros.data(), zeros.size()) || !file_.Write(vlrs.data(), vlrs.size())) writeFailed_ = true;
  return true;
}

void LasWriter::Append(const std::vector<DensePoint>& points, int32_t source) {
  if (!file_.is_open() || points.empty()) return;
  std::vector<uint8_t> buffer(points.size() * kLasRecordSize, 0);
  uint8_t* r = buffer.data();
  for (const DensePoint& p : points) {
    Put32(r + 0, static_cast<uint32_t>(ScaledCoordinate(p.x, offset_[0])));
    Put32(r + 4, static_cast<uint32_t>(ScaledCoordinate(p.y, offset_[1])));
    Put32(r + 8, static_cast<uint32_t>(ScaledCoordinate(p.z, offset_[2])));
    Put16(r + 12, p.coarseClass ? 1 : p.rays);
    // Return number 1 in the low three bits and number of returns 1 in the next three: 1 + 8 = 9.
    r[14] = 9;  // return 1 of 1
    // Class 0 is written as 1, unclassified. The class fills the low five bits, and 32 is the
    // synthetic flag above them.
    uint8_t classification = p.classification ? p.classification : 1;
    if (p.synthetic) classification |= 32;
    r[15] = classification;
    r[16] = 0;
    r[17] = p.rays;
    // A negative source keeps each point's own image number; others are capped at 65535 rather
    // than wrapping.
    Put16(r + 18, source < 0 ? p.image : static_cast<uint16_t>(std::min(source, 65535)));
    // Multiplying by 257 spreads 8 bits over the full 16: 255 becomes 65535 and 0 stays 0.
    Put16(r + 20, static_cast<uint16_t>(p.red * 257));
    Put16(r + 22, static_cast<uint16_t>(p.green * 257));
    Put16(r + 24, static_cast<uint16_t>(p.blue * 257));
    const double c[3] = {p.x, p.y, p.z};
    for (int i = 0; i < 3; ++i) {
      min_[i] = std::min(min_[i], c[i]);
      max_[i] = std::max(max_[i], c[i]);
    }
    r += kLasRecordSize;
  }
  if (!file_.Write(buffer.data(), buffer.size())) writeFailed_ = true;
  count_ += static_cast<int64_t>(points.size());
}

bool LasWriter::Close(std::string* error) {
  if (!file_.is_open()) return false;
  uint8_t h[kLasHeaderSize] = {};
  std::memcpy(h, "LASF", 4);
  h[24] = 1;
  h[25] = 2;
  PutText(h + 26, 32, "Lumetra");
  PutText(h + 58, 32, "Lumetra densor");
  Put16(h + 94, static_cast<uint16_t>(kLasHeaderSize));
  Put32(h + 96, pointOffset_);
  Put32(h + 100, vlrCount_);
  h[104] = 2;
  Put16(h + 105, kLasRecordSize);
  const bool saturated = count_ > 4294967295LL;
  const uint32_t legacyCount = saturated ? 4294967295u : static_cast<uint32_t>(count_);
  Put32(h + 107, legacyCount);
  // Points by return, first entry: every record is return 1 of 1, so it equals the total and the
  // other four stay zero.
  Put32(h + 111, legacyCount);
  for (int i = 0; i < 3; ++i) PutDouble(h + 131 + 8 * i, 0.001);
  for (int i = 0; i < 3; ++i) PutDouble(h + 155 + 8 * i, offset_[i]);
  for (int i = 0; i < 3; ++i) {
    // LAS stores the maximum before the minimum for each axis.
    PutDouble(h + 179 + 16 * i, count_ ? max_[i] : 0.0);
    PutDouble(h + 187 + 16 * i, count_ ? min_[i] : 0.0);
  }
  if (!writeFailed_ && !file_.WriteAt(0, h, sizeof h)) writeFailed_ = true;
  // Commit runs only when every write succeeded, so an incomplete cloud is never committed.
  const bool ok = !writeFailed_ && file_.Commit().ok();
  if (!ok) {
    file_.Abandon();
    const base::AtomicWriteError& failure = file_.failure();
    if (error) {
      *error = failure.step == base::AtomicWriteStep::kReplace
                   ? "LAS close failed: " + failure.systemMessage
                   : "LAS write failed: " + path_.string() + ": " + failure.systemMessage;
    }
  }
  // The saturated count is the text a caller sees, also when the close failed.
  if (saturated && error) *error = "more than 4.29e9 points: LAS 1.2 count saturated";
  return ok;
}

namespace {

uint32_t Get32(const uint8_t* p) { return base::LoadLE<uint32_t>(p); }

bool Refuse(std::string* reason, const char* text) {
  if (reason) *reason = text;
  return false;
}

}  // namespace

// Reads from the current position and, on success, leaves the file just behind the header bytes.
// On failure h may be partly filled.
bool ReadLasHeader(std::FILE* file, LasHeaderInfo& h, std::string* reason) {
  const off_t start = ftello(file);
  const size_t got = std::fread(h.bytes, 1, kLasHeaderSize, file);
  // Fewer than a whole header is no LAS, as a wrong signature is.
  if (got != kLasHeaderSize || std::memcmp(h.bytes, "LASF", 4) != 0) return Refuse(reason, "not a LAS");
  base::ByteReader r(h.bytes, kLasHeaderSize);
  r.Seek(94);
  const uint16_t headerSize = r.LE<uint16_t>();
  r.Seek(96);
  h.pointOffset = r.LE<uint32_t>();
  r.Seek(105);
  h.recordLength = r.LE<uint16_t>();
  h.count = r.LE<uint32_t>();
  for (int i = 0; i < 3; ++i) {
    r.Seek(131 + 8 * i);
    h.scale[i] = r.LE<double>();
    r.Seek(155 + 8 * i);
    h.offset[i] = r.LE<double>();
    r.Seek(179 + 16 * i);
    h.max[i] = r.LE<double>();
    h.min[i] = r.LE<double>();
  }
  if (!r.ok()) return Refuse(reason, "truncated LAS header");
  if (headerSize < kLasHeaderSize || h.pointOffset < headerSize) return Refuse(reason, "LAS header sizes out of range");
  // 20 bytes is the smallest LAS point record; the check also keeps the division below from
  // dividing by zero.
  if (h.recordLength < 20) return Refuse(reason, "LAS point record length out of range");
  // The points the header announces must be in the file before anything is sized by them.
  const off_t here = ftello(file);
  if (start < 0 || here < 0 || fseeko(file, 0, SEEK_END) != 0) return Refuse(reason, "LAS file size unknown");
  const off_t end = ftello(file);
  if (end < 0 || fseeko(file, here, SEEK_SET) != 0) return Refuse(reason, "LAS file size unknown");
  const uint64_t size = static_cast<uint64_t>(end - start);
  if (h.pointOffset > size) return Refuse(reason, "truncated LAS: points start past the end of the file");
  // Dividing avoids an overflowing product, and the offset check before it keeps the subtraction
  // from wrapping.
  if (h.count > (size - h.pointOffset) / h.recordLength)
    return Refuse(reason, "truncated LAS: fewer points than its header counts");
  return true;
}

// On success the caller owns the file and must close it; on failure it is already closed. Mode r+b
// neither creates nor empties a file.
std::FILE* OpenLasForEditing(const std::filesystem::path& path, LasHeaderInfo& header, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "r+b");
  if (!file) {
    if (error) *error = "cannot open " + path.string();
    return nullptr;
  }
  std::string reason;
  if (!ReadLasHeader(file, header, &reason) || header.recordLength < kLasRecordSize) {
    std::fclose(file);
    // The reason is empty only when the header was accepted but its records are shorter than
    // kLasRecordSize. Longer records pass.
    if (reason.empty()) reason = "not a point-format-2 LAS";
    if (error) *error = reason + ": " + path.string();
    return nullptr;
  }
  return file;
}

// records must hold count times header.recordLength bytes, which can exceed kLasRecordSize. The
// seek on each call also permits switching between reading and writing on one stream.
bool ReadLasRecords(std::FILE* file, const LasHeaderInfo& header, uint64_t first, size_t count, uint8_t* records) {
  return fseeko(file, static_cast<off_t>(header.pointOffset + first * header.recordLength), SEEK_SET) == 0 &&
         std::fread(records, header.recordLength, count, file) == count;
}

bool WriteLasRecords(std::FILE* file, const LasHeaderInfo& header, uint64_t first, size_t count,
                     const uint8_t* records) {
  return fseeko(file, static_cast<off_t>(header.pointOffset + first * header.recordLength), SEEK_SET) == 0 &&
         std::fwrite(records, header.recordLength, count, file) == count;
}

// Leaves the file open. Flushing precedes the truncation because ftruncate bypasses the stream's
// buffer. With points at 351 and 26-byte records, 10 records leave 611 bytes.
bool FinishLasEditing(std::FILE* file, LasHeaderInfo& header, uint64_t records, const double min[3],
                      const double max[3]) {
  SetLasCountAndBounds(header, static_cast<uint32_t>(std::min<uint64_t>(records, UINT32_MAX)), min, max);
  return std::fseek(file, 0, SEEK_SET) == 0 && std::fwrite(header.bytes, 1, kLasHeaderSize, file) == kLasHeaderSize &&
         std::fflush(file) == 0 &&
         ftruncate(fileno(file), static_cast<off_t>(header.pointOffset + records * header.recordLength)) == 0;
}

// Changes the fields and the raw bytes together, so the header written back agrees with them and
// keeps its other bytes as read.
void SetLasCountAndBounds(LasHeaderInfo& h, uint32_t count, const double min[3], const double max[3]) {
  h.count = count;
  Put32(h.bytes + 107, count);
  Put32(h.bytes + 111, count);
  for (int i = 0; i < 3; ++i) {
    h.max[i] = count ? max[i] : 0.0;
    h.min[i] = count ? min[i] : 0.0;
    PutDouble(h.bytes + 179 + 16 * i, h.max[i]);
    PutDouble(h.bytes + 187 + 16 * i, h.min[i]);
  }
}

void LasRecordPoint(const LasHeaderInfo& h, const uint8_t* record, double xyz[3]) {
  for (int i = 0; i < 3; ++i) {
    // The cast restores the sign: without it, a stored -1 would count as 4294967295. A stored 2346
    // with scale 0.001 and offset 10 gives 12.346.
    xyz[i] = static_cast<int32_t>(Get32(record + 4 * i)) * h.scale[i] + h.offset[i];
  }
}

// Always returns false and touches neither path.
bool ConvertLasToLaz(const std::filesystem::path& las, const std::filesystem::path& laz, std::string* error) {
  (void)las;
  (void)laz;
  if (error) *error = "questa versione di densor non comprime in LAZ";
  return false;
}

std::string LazNotWrittenNote(const std::string& reason) {
  return "cloud.laz non scritto (" + reason + "): la nuvola resta cloud.las";
}

}  // namespace lumetra::dense
