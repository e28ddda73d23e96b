/*
 * Serialises a bundle view into one memory buffer and writes that buffer to disk in a single
 * atomic step. WriteBundleView first checks the list sizes, then appends header, images, tie
 * points and ground points in a fixed order through Buffer, each list preceded by its count. The
 * layout has no field tags, so order and widths must stay in step with pg::ReadBundleView.
 * AddBundleViewWriter hooks the function into the run's stages.
 */
#include "tools/trianor/output/bundle_view_file.h"

#include <cstdint>
#include <fstream>
#include <system_error>

#include "pg/bundle_view.h"
#include "tools/trianor/binary_io.h"
#include "tools/trianor/run.h"
#include "base/atomic_file.h"

namespace lumetra::at {

namespace fs = std::filesystem;

namespace {

constexpr std::uint32_t kMaxText = pg::kBundleViewMaxText;
constexpr size_t kMaxImages = pg::kBundleViewMaxImages;
constexpr size_t kMaxTiePoints = pg::kBundleViewMaxTiePoints;
constexpr size_t kMaxGroundPoints = pg::kBundleViewMaxGroundPoints;

class Buffer {
 public:
  // The number of bytes follows from T. Calls without an explicit type take the width of the
  // struct member, so changing that member's type changes the file format.
  template <typename T>
  void Put(T value) {
    char bytes[sizeof(T)];
    PutLe(bytes, value);
    data_.append(bytes, sizeof(T));
  }
  void Flag(bool value) { Put<std::uint8_t>(value ? 1 : 0); }
  void Triple(const pg::Vec3& v) {
    Put(v.x);
    Put(v.y);
    Put(v.z);
  }
  void Text(const std::string& text) {
    // The stored length is the one after cutting, so it matches the bytes that follow.
    const std::uint32_t n = text.size() > kMaxText ? kMaxText : static_cast<std::uint32_t>(text.size());
    Put(n);
    data_.append(text.data(), n);
  }
  const std::string& data() const { return data_; }

 private:
  std::string data_;
};

// Copies the text, so callers may pass a pointer into a string about to go out of scope, as the
// write failure below does.
bool Fail(std::string* error, const char* text) {
  if (error) *error = text;
  return false;
}

}  // namespace

bool WriteBundleView(const fs::path& path, const pg::BundleView& view, std::string* error) {
  // The limits are checked before the path is touched, so a refused view leaves an existing file
  // as it was.
  if (view.images.size() > kMaxImages) return Fail(error, "too many images");
  if (view.tiePoints.size() > kMaxTiePoints) return Fail(error, "too many tie points");
  if (view.groundPoints.size() > kMaxGroundPoints) return Fail(error, "too many ground points");

  Buffer b;
  b.Put<char>('L');
  b.Put<char>('M');
  b.Put<char>('B');
  b.Put<char>('V');
  b.Put<std::uint32_t>(1);
  b.Text(view.crs);
  b.Put(view.gsd);
  b.Put(view.sigma0);
  b.Put(view.rmsPx);
  b.Put<std::int32_t>(view.verdict);
  b.Put(static_cast<std::uint32_t>(view.images.size()));
  for (const pg::BundleViewImage& m : view.images) {
    b.Text(m.name);
    b.Flag(m.oriented);
    b.Triple(m.centre);
    // Nine values, row by row.
    for (const auto& row : m.rotation.m)
      for (double v : row) b.Put(v);
    b.Put<std::int32_t>(m.widthPx);
    b.Put<std::int32_t>(m.heightPx);
    for (double v : {m.fxPx, m.fyPx, m.cxPx, m.cyPx, m.gsd}) b.Put(v);
    // The flags do not shorten the record: the triples after them are written even when the flag
    // is 0, so image records differ in length only by their names.
    b.Flag(m.hasSigma);
    b.Triple(m.sigmaCentre);
    b.Triple(m.sigmaOpk);
    b.Flag(m.hasGnss);
    b.Triple(m.gnssResidual);
    b.Put<std::int32_t>(m.observations);
    b.Put(m.rmsPx);
  }
  b.Put(static_cast<std::uint32_t>(view.tiePoints.size()));
  for (const pg::BundleViewTiePoint& t : view.tiePoints) {
    b.Put(t.x);
    b.Put(t.y);
    b.Put(t.z);
    b.Put(t.rmsPx);
    b.Put(t.rays);
  }
  b.Put(static_cast<std::uint32_t>(view.groundPoints.size()));
  for (const pg::BundleViewGroundPoint& g : view.groundPoints) {
    b.Text(g.name);
    b.Flag(g.checkPoint);
    b.Triple(g.position);
    b.Triple(g.sigmaPrior);
    b.Flag(g.estimated);
    b.Triple(g.residual);
    b.Put(g.rmsPx);
    b.Put<std::int32_t>(g.imageCount);
  }

  base::AtomicWriteError failure;
  if (!base::WriteFileAtomic(path, b.data(), &failure)) {
    // Only a failure to create the temporary file gets the first text; failures at other steps are
    // reported as write errors.
    const std::string text = std::string(failure.step == base::AtomicWriteStep::kCreateTemp ? "cannot create the file"
                                                                                                 : "write error") +
                             ": " + failure.systemMessage;
    return Fail(error, text.c_str());
  }
  return true;
}

void AddBundleViewWriter(AtStages& stages) {
  // The stage passes view before file and the error by reference, so the arguments are reordered
  // here.
  stages.writeBundleView = [](const pg::BundleView& view, const fs::path& file, std::string& error) {
    return WriteBundleView(file, view, &error);
  };
}

}  // namespace lumetra::at
