#pragma once
// densor's streaming LAS writer: LAS 1.2, point data format 2 (26-byte
// records), millimetre scale, an optional coordinate-system record and the
// provenance record carrying the suite's output stamp. The points go to a
// temporary of the writer's own beside the file (the header written as zeros
// by Open and completed by Close), which takes the file's place only when
// Close has written and synced it whole: until then, and whenever the writer
// fails, is killed or is destroyed unclosed, a file at the path stays as it was.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/atomic_file.h"
#include "pg/output_stamp.h"
#include "tools/densor/dense_point.h"

namespace lumetra::dense {

inline constexpr uint32_t kLasHeaderSize = 227;
inline constexpr uint16_t kLasRecordSize = 26;

// A coordinate in record units ((value - offset) / scale, halves away from
// zero), saturated to the 32-bit field rather than wrapped.
int32_t LasScaled(double value, double offset, double scale);

class LasWriter {
 public:
  LasWriter() = default;
  ~LasWriter();
  LasWriter(const LasWriter&) = delete;
  LasWriter& operator=(const LasWriter&) = delete;

  // Starts the file; false with "cannot write <path>: <the system's reason>".
  bool Open(const std::filesystem::path& path, double offsetX, double offsetY, double offsetZ,
            std::optional<int> epsg, std::string* error = nullptr);
  // source < 0: each point's own source number; else that number (at most
  // 65535) for every record of the batch. Nothing when not open.
  void Append(const std::vector<DensePoint>& points, int32_t source);
  // Completes the header and puts the file in place; false when not open,
  // when a write failed ("LAS write failed: <path>: <the system's reason>")
  // or the close or the replacement failed ("LAS close failed: <reason>").
  // More than 4,294,967,295 points: the count fields saturate, the text says
  // so, and the result is still true.
  bool Close(std::string* error = nullptr);

  bool IsOpen() const { return file_.is_open(); }
  int64_t PointCount() const { return count_; }

 private:
  base::AtomicFile file_;
  std::filesystem::path path_;
  double offset_[3] = {0, 0, 0};
  int64_t count_ = 0;
  double min_[3] = {1e300, 1e300, 1e300};
  double max_[3] = {-1e300, -1e300, -1e300};
  uint32_t headerSize_ = 0;
  uint32_t pointOffset_ = 0;
  uint32_t vlrCount_ = 0;
  bool writeFailed_ = false;
};

// The fields of a LAS header that the in-place editors of a cloud read and
// rewrite (offsets as LAS 1.2 lays them out).
struct LasHeaderInfo {
  uint8_t bytes[kLasHeaderSize] = {};
  uint32_t pointOffset = 0;
  uint16_t recordLength = 0;
  uint32_t count = 0;
  double scale[3] = {0, 0, 0};
  double offset[3] = {0, 0, 0};
  double max[3] = {0, 0, 0};
  double min[3] = {0, 0, 0};
};

// The header at the start of an open file (left positioned after it); false,
// with the reason when asked, when fewer than 227 bytes arrive, the signature
// is not "LASF", the header or record sizes are out of range, or the points it
// counts are not all in the file.
bool ReadLasHeader(std::FILE* file, LasHeaderInfo& header, std::string* reason = nullptr);

// Opens a point-format-2 cloud for editing in place and reads its header;
// null with "cannot open <path>" or "not a LAS: <path>". Only for a cloud
// that is not published yet (one a run has written into its staging folder):
// a published cloud is never edited in place.
std::FILE* OpenLasForEditing(const std::filesystem::path& path, LasHeaderInfo& header, std::string* error);

// Records [first, first + count) of a cloud open for editing, read into or
// written from `records` (count times the record length); false when the seek
// or the transfer fails.
bool ReadLasRecords(std::FILE* file, const LasHeaderInfo& header, uint64_t first, size_t count, uint8_t* records);
bool WriteLasRecords(std::FILE* file, const LasHeaderInfo& header, uint64_t first, size_t count,
                     const uint8_t* records);

// Ends an edit that kept `records` points with the bounds given: the header's
// count (at most 2^32 - 1) and bounds written, the file flushed and cut after
// the last kept record. The file stays open.
bool FinishLasEditing(std::FILE* file, LasHeaderInfo& header, uint64_t records, const double min[3],
                      const double max[3]);

// Sets the point count (and the first points-by-return entry) and the bounds
// (all 0 without points) in header.bytes.
void SetLasCountAndBounds(LasHeaderInfo& header, uint32_t count, const double min[3], const double max[3]);

// World coordinates of a record.
void LasRecordPoint(const LasHeaderInfo& header, const uint8_t* record, double xyz[3]);

// The provenance record of a stamp: 54 header bytes, the encoded line and a NUL.
std::vector<uint8_t> BuildProvenanceVlr(const ::pg::ProvenanceStamp& stamp, bool placeholderSha);

// A LAZ copy of a LAS file; false with the reason in *error.
bool ConvertLasToLaz(const std::filesystem::path& las, const std::filesystem::path& laz, std::string* error);

// The run's note for the operator when the LAZ copy failed for the reason
// ConvertLasToLaz gave: the LAS stays the cloud.
std::string LazNotWrittenNote(const std::string& reason);

}  // namespace lumetra::dense
