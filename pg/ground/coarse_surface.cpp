/*
 * Looks up, filters and stores a grid of node heights in which NaN means no height. Both lookups
 * turn a plan point into fractional node coordinates and use the nodes around it, leaving out the
 * empty ones. The reader and writer share a JSON layout with heights in whole hundredths and one
 * digit of state per node, so a saved surface comes back rounded. Smoothing works on a copy,
 * running the window filter as a median into a scratch grid and then as a mean back into the copy.
 */
#include "pg/ground/coarse_surface.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>

#include "base/json.h"

#include "base/atomic_file.h"
#include "pg/ground/surface_error.h"

namespace lumetra::surface {

namespace {

using Json = nlohmann::json;

// A number of the file, or its default when the key is missing; false for a
// value of another type.
bool Number(const Json& o, const char* key, double& out) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_number()) return false;
  out = it->get<double>();
  return std::isfinite(out);
}

bool Integer(const Json& o, const char* key, int32_t& out) {
  const auto it = o.find(key);
  if (it == o.end()) return true;
  if (!it->is_number_integer()) return false;
  // An unsigned value above INT64_MAX would wrap when read as signed: 2^64 - 1 would become -1 and
  // pass the range test. Capped at INT64_MAX, it is refused there.
  const int64_t v = it->is_number_unsigned() && it->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)
                        ? INT64_MAX
                        : it->get<int64_t>();
  if (v < INT32_MIN || v > INT32_MAX) return false;
  out = static_cast<int32_t>(v);
  return true;
}

}  // namespace

std::optional<double> CoarseSurface::HeightAt(double x, double y) const {
  if (!Usable()) return std::nullopt;
  const double u = (x - x0) / step, v = (y - y0) / step;
  // Nothing is extrapolated beyond the outer nodes. The negated form also turns away NaN
  // coordinates.
  if (!(u >= 0 && u <= cols - 1 && v >= 0 && v <= rows - 1)) return std::nullopt;
  // On the last column the cell to the left is used: with 5 columns and u = 4, c0 is 3, c1 is 4
  // and fx is 1, so the last node gets the whole weight. In a grid of one column both indices are
  // 0.
  const int32_t c0 = std::min(static_cast<int32_t>(std::floor(u)), std::max(cols - 2, 0));
  const int32_t c1 = std::min(c0 + 1, cols - 1);
  const int32_t r0 = std::min(static_cast<int32_t>(std::floor(v)), std::max(rows - 2, 0));
  const int32_t r1 = std::min(r0 + 1, rows - 1);
  const double fx = u - c0, fy = v - r0;
  const int32_t cs[4] = {c0, c1, c0, c1}, rs[4] = {r0, r0, r1, r1};
  const double ws[4] = {(1 - fx) * (1 - fy), fx * (1 - fy), (1 - fx) * fy, fx * fy};
  double sum = 0, weight = 0;
  for (int i = 0; i < 4; ++i) {
    const size_t at = static_cast<size_t>(rs[i]) * static_cast<size_t>(cols) + static_cast<size_t>(cs[i]);
    // Usable() only asks for a z that is not empty, so the index is checked against its real
    // length.
    if (at >= z.size() || std::isnan(z[at])) continue;
    sum += ws[i] * z[at];
    weight += ws[i];
  }
  // Dividing by the weight found makes up for empty nodes. At fx = 0.25, fy = 0 with the left node
  // empty, the sum is 0.25 times the right height and the result is that height. A point exactly
  // on an empty node finds weight 0 and gets no height.
  if (!(weight > 1e-6)) return std::nullopt;
  return sum / weight;
}

std::optional<double> CoarseSurface::ReliefAt(double x, double y) const {
  if (!Usable()) return std::nullopt;
  const double u = (x - x0) / step, v = (y - y0) / step;
  if (!(u >= 0 && u <= cols - 1 && v >= 0 && v <= rows - 1)) return std::nullopt;
  const int32_t c0 = std::min(static_cast<int32_t>(std::floor(u)), std::max(cols - 2, 0));
  const int32_t r0 = std::min(static_cast<int32_t>(std::floor(v)), std::max(rows - 2, 0));
  // Starting from an empty range lets low > high after the loop mean that no node had a height. A
  // single node gives a relief of 0.
  double low = std::numeric_limits<double>::infinity(), high = -low;
  // The window runs from one node before the cell to two after its first node and is cut off at
  // the grid's edge, where fewer than 16 nodes count.
  for (int32_t r = std::max(r0 - 1, 0); r <= std::min(r0 + 2, rows - 1); ++r)
    for (int32_t c = std::max(c0 - 1, 0); c <= std::min(c0 + 2, cols - 1); ++c) {
      const size_t at = static_cast<size_t>(r) * static_cast<size_t>(cols) + static_cast<size_t>(c);
      if (at >= z.size() || std::isnan(z[at])) continue;
      low = std::min(low, static_cast<double>(z[at]));
      high = std::max(high, static_cast<double>(z[at]));
    }
  if (low > high) return std::nullopt;
  return high - low;
}

std::string BlockStamp(const std::filesystem::path& path) {
  // Seconds and nanoseconds are both brought to 100 ns units before they are added; the start of
  // 1970 gives 116444736000000000.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  // 1601-01-01 to 1970-01-01: 11644473600 s.
  const int64_t ticks = (static_cast<int64_t>(st.st_mtim.tv_sec) + 11644473600LL) * 10000000LL +
                        static_cast<int64_t>(st.st_mtim.tv_nsec) / 100;
  return std::to_string(ticks);
}

std::optional<CoarseSurface> ReadCoarseSurface(const std::filesystem::path& path, std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return Fail(error, "cannot open"), std::nullopt;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // With exceptions turned off, malformed text yields a discarded value, which the next test
  // catches.
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return Fail(error, "not JSON"), std::nullopt;
  int32_t version = 0;
  // A missing version leaves the 0 set above and is refused like any other number but 3.
  if (!Integer(doc, "version", version) || version != 3) return Fail(error, "other version"), std::nullopt;

  CoarseSurface s;
  if (!Number(doc, "x0", s.x0) || !Number(doc, "y0", s.y0) || !Number(doc, "step", s.step) ||
      !Integer(doc, "cols", s.cols) || !Integer(doc, "rows", s.rows))
    return Fail(error, "bad grid"), std::nullopt;
  if (const auto it = doc.find("blockStamp"); it != doc.end()) {
    if (!it->is_string()) return Fail(error, "bad grid"), std::nullopt;
    s.blockStamp = it->get<std::string>();
  }
  // Negative sizes count as 0 before the product, since two negatives would multiply to a
  // plausible count. The 64-bit product cannot overflow.
  const int64_t n = static_cast<int64_t>(std::max(s.rows, 0)) * std::max(s.cols, 0);
  const auto zcm = doc.find("zcm");
  // The array must have exactly n entries before anything is sized by n, so a file with huge cols
  // and rows but little data is refused without a large allocation.
  if (!(s.step > 0) || n == 0 || zcm == doc.end() || !zcm->is_array() || static_cast<int64_t>(zcm->size()) != n)
    return Fail(error, "bad grid"), std::nullopt;
  // Missing flags, or flags that are not a string, leave this empty; n is at least 1 here, so the
  // length test then fails.
  std::string flags;
  if (const auto it = doc.find("flags"); it != doc.end() && it->is_string()) flags = it->get<std::string>();
  if (static_cast<int64_t>(flags.size()) != n) return Fail(error, "bad flags"), std::nullopt;

  s.z.resize(static_cast<size_t>(n));
  s.flags.resize(static_cast<size_t>(n));
  for (size_t i = 0; i < static_cast<size_t>(n); ++i) {
    const Json& e = (*zcm)[i];
    s.z[i] = e.is_number() ? static_cast<float>(e.get<double>() / 100.0) : std::nanf("");
    // Digits 0 to 3 are taken as they are, '9' becomes 3 and a space becomes 0. The unsigned cast
    // keeps bytes above 127 from turning negative.
    const int code = std::clamp(static_cast<int>(static_cast<unsigned char>(flags[i])) - '0', 0, 3);
    // A node without height gets state 0 whatever its digit says.
    s.flags[i] = std::isnan(s.z[i]) ? 0 : static_cast<uint8_t>(code);
  }
  // The statistics are optional and keep their zeros when absent, but a value of the wrong type
  // refuses the file.
  if (const auto st = doc.find("stats"); st != doc.end() && st->is_object()) {
    const std::pair<const char*, int32_t*> ints[] = {
        {"nodes", &s.nodes},   {"covered", &s.covered}, {"measured", &s.measured},     {"rejected", &s.rejected},
        {"filled", &s.filled}, {"none", &s.none},       {"water", &s.water},           {"waterAreas", &s.waterAreas},
        {"reflections", &s.reflections}};
    const std::pair<const char*, double*> reals[] = {{"seconds", &s.seconds},
                                                     {"groundZ", &s.groundZ},
                                                     {"groundMin", &s.groundMin},
                                                     {"groundMax", &s.groundMax},
                                                     {"gsd", &s.gsd}};
    for (const auto& [key, field] : ints)
      if (!Integer(*st, key, *field)) return Fail(error, "bad stats"), std::nullopt;
    for (const auto& [key, field] : reals)
      if (!Number(*st, key, *field)) return Fail(error, "bad stats"), std::nullopt;
  }
  return s;
}

bool WriteCoarseSurface(const CoarseSurface& s, const std::filesystem::path& path, std::string* error) {
  Json doc = Json::object();  // nlohmann keeps the keys sorted
  doc["version"] = 3;
  doc["x0"] = s.x0;
  doc["y0"] = s.y0;
  doc["step"] = s.step;
  doc["cols"] = s.cols;
  doc["rows"] = s.rows;
  doc["blockStamp"] = s.blockStamp;
  // A height of 123.456 is stored as 12346 and read back as 123.46; NaN becomes null, which the
  // reader turns into NaN again.
  Json zcm = Json::array();
  for (float v : s.z) {
    if (std::isnan(v))
      zcm.push_back(nullptr);
    else
      zcm.push_back(static_cast<int64_t>(std::round(static_cast<double>(v) * 100.0)));  // half away from zero
  }
  doc["zcm"] = std::move(zcm);
  std::string flags;
  flags.reserve(s.flags.size());
  for (uint8_t f : s.flags) flags.push_back(static_cast<char>('0' + f));
  doc["flags"] = flags;
  doc["stats"] = {{"nodes", s.nodes},       {"covered", s.covered},     {"measured", s.measured},
                  {"rejected", s.rejected}, {"filled", s.filled},       {"none", s.none},
                  {"water", s.water},       {"waterAreas", s.waterAreas}, {"reflections", s.reflections},
                  {"seconds", s.seconds},   {"groundZ", s.groundZ},     {"groundMin", s.groundMin},
                  {"groundMax", s.groundMax}, {"gsd", s.gsd}};
  base::AtomicWriteError detail;
  const base::Status written = base::WriteFileAtomic(path, doc.dump(), &detail);
  if (written) return true;
  if (error) {
    // The message depends on the step that failed; other steps give the system's text, or the
    // status message when there is none.
    switch (detail.step) {
      case base::AtomicWriteStep::kCreateTemp:
        *error = "cannot write " + detail.tempPath.string() + ": " + detail.systemMessage;
        break;
      case base::AtomicWriteStep::kWriteTemp: *error = "write failed: " + detail.systemMessage; break;
      default: *error = detail.systemMessage.empty() ? written.message() : detail.systemMessage; break;
    }
  }
  return false;
}

// Nodes that are passed over keep what target already holds, so the caller fills it beforehand.
// Source and target must be different vectors, or results already written would enter later
// windows.
void FilterGrid(int32_t rows, int32_t cols, int32_t R, const std::vector<float>& source, std::vector<float>& target,
                bool median) {
  if (rows <= 0 || cols <= 0 || R < 0) return;
  const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
  if (source.size() < n || target.size() < n) return;
  // Counted for a whole window even at the edge. With R = 1 it is 9, so an empty node needs 5
  // heights around it; one in the corner of a larger grid has only 3 neighbours and stays empty.
  const int64_t full = (2 * static_cast<int64_t>(R) + 1) * (2 * static_cast<int64_t>(R) + 1);
  std::vector<float> window;
  for (int32_t r = 0; r < rows; ++r)
    for (int32_t c = 0; c < cols; ++c) {
      const size_t at = static_cast<size_t>(r) * cols + c;
      const float v = source[at];
      // The median pass leaves empty nodes empty; only the mean pass can give them a height.
      if (median && std::isnan(v)) continue;
      window.clear();
      for (int32_t rr = std::max(r - R, 0); rr <= std::min(r + R, rows - 1); ++rr)
        for (int32_t cc = std::max(c - R, 0); cc <= std::min(c + R, cols - 1); ++cc) {
          const float w = source[static_cast<size_t>(rr) * cols + cc];
          if (!std::isnan(w)) window.push_back(w);
        }
      const int64_t k = static_cast<int64_t>(window.size());
      if (std::isnan(v) && 2 * k < full) continue;
      if (median) {
        // Only the middle element has to be in place, so a full sort is spared. For an even count
        // this is the upper of the two middle values: index 2 of 4. The node's own height is in
        // the window, so k is at least 1.
        std::nth_element(window.begin(), window.begin() + k / 2, window.end());
        target[at] = window[static_cast<size_t>(k / 2)];
      } else if (k > 0) {
        double sum = 0;
        for (float w : window) sum += w;
        target[at] = static_cast<float>(sum / static_cast<double>(k));
      }
    }
}

CoarseSurface SmoothCoarseSurface(const CoarseSurface& surface, double radius) {
  CoarseSurface copy = surface;
  if (!copy.Usable() || copy.z.size() != static_cast<size_t>(copy.cols) * static_cast<size_t>(copy.rows))
    return copy;
  // A radius of 25 at a step of 10 gives 3 nodes, a window of 7 x 7. The limit is applied before
  // the cast, because a double beyond the int32 range has no defined conversion.
  const double nodes = std::ceil(radius / copy.step);
  const int32_t R = std::max<int32_t>(1, nodes < 1e6 ? static_cast<int32_t>(nodes) : 1000000);
  // Starts as a copy so that the empty nodes the median skips remain NaN for the mean pass.
  std::vector<float> scratch = surface.z;
  FilterGrid(copy.rows, copy.cols, R, surface.z, scratch, true);
  FilterGrid(copy.rows, copy.cols, R, scratch, copy.z, false);
  return copy;
}

}  // namespace lumetra::surface
