/*
 * Collects the scene's corners from metadata beside the image, settles a parsed RPC's term order
 * and pixel shift against them, and then tests the settled model. The calls depend on that order:
 * DecideRpcConventions measures the corners from ReadSceneCorners through CornerResidual, and
 * CheckRpcModel expects a model whose offsets already hold the shift. A number the metadata lacks
 * travels as NaN, and a missing corner height is replaced by the model's height offset only when a
 * residual is taken. Nothing is kept between calls.
 */
#include "pg/import/rpc_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "base/path_text.h"
#include "base/text.h"
#include "pg/import/recognition_records.h"
#include "pg/import/rpc_text.h"
#include "pg/import/satellite_text.h"
#include "pg/rpc_eval.h"

namespace lumetra::importers {
namespace {

namespace fs = std::filesystem;
using photoimport::EndsWith;
using base::PathText;
// Marks a value the metadata does not give, so that a real 0 stays distinct; NaN is unequal even
// to itself, so it has to be tested with std::isnan.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();


// Six decimals and every digit before them: a pixel a hundred orders of
// magnitude off the image is shown as it was found.
std::string F6(double v) { return base::FormatString("%f", v); }

// The decimal number at p after any white space, line breaks included; 0 when
// no number follows.
double NumberAfter(const std::string& text, std::size_t p) {
  while (p < text.size() && std::isspace(static_cast<unsigned char>(text[p]))) ++p;
  std::size_t used = 0;
  const double v = ReadDecimal(text, p, &used);
  return used ? v : 0.0;
}

// The number after the first "<NAME>" of the block; NaN without the tag.
double TagNumber(const std::string& block, const std::string& name) {
  // The closing bracket belongs to the search: "H" does not match "<HEIGHT>", and a tag written
  // with attributes is not found.
  const std::string tag = "<" + name + ">";
  const std::size_t at = block.find(tag);
  if (at == std::string::npos) return kNaN;
  // A tag that is present but holds no number yields 0, not NaN.
  return NumberAfter(block, at + tag.size());
}


// The value after the first occurrence of key whose next '=' or '>' lies within
// two characters; NaN when none qualifies.
double KeyNumber(const std::string& text, const std::string& key) {
  // Serves both "ULLON = 12.5" and "<ULLON>12.5": in the first the sign is one character past the
  // key, in the second directly after it. A longer key that merely starts with this one usually
  // has no sign so near, and the search moves on.
  for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
    const std::size_t after = at + key.size();
    std::size_t sign = std::string::npos;
    for (std::size_t q = after; q < std::min(after + 3, text.size()); ++q)
      if (text[q] == '=' || text[q] == '>') {
        sign = q;
        break;
      }
    if (sign != std::string::npos) return NumberAfter(text, sign + 1);
  }
  return kNaN;
}

}  // namespace

// The first candidate that gives corners ends the search, and within a file Dataset_Extent goes
// before the UL/UR/LR/LL keys. A folder that cannot be listed gives the same empty result as one
// without metadata.
SceneCorners ReadSceneCorners(const fs::path& image, std::int32_t width, std::int32_t height) {
  SceneCorners out;
  const std::string stem = ToUpperBytes(PathText(image.stem()));
  std::vector<fs::path> candidates;
  std::error_code ec;
  // The whole folder is listed (only the candidates are kept): a metadata file
  // listed after thousands of images is still found.
  for (fs::directory_iterator it(image.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    // Kept apart from ec, which ends the listing: an entry whose type cannot be read is skipped
    // and the rest are still seen.
    std::error_code typeError;
    if (!it->is_regular_file(typeError)) continue;
    const std::string name = ToUpperBytes(PathText(it->path().filename()));
    const std::string fileStem = ToUpperBytes(PathText(it->path().stem()));
    // These three endings count only with the image's own stem, so another scene's metadata in the
    // folder is not taken; the DIM names below are accepted whatever the image is called.
    const bool own = fileStem == stem && (EndsWith(name, ".IMD") || EndsWith(name, ".TIL") || EndsWith(name, ".XML"));
    if (name.rfind("DIM_", 0) == 0 || name == "METADATA.DIM" || own) candidates.push_back(it->path());
  }
  // Directory order is unspecified; sorting makes the choice among several metadata files
  // repeatable.
  std::sort(candidates.begin(), candidates.end());
  for (const fs::path& file : candidates) {
    const std::string text = ToUpperBytes(ReadFileHead(file, kRpcFileLimit));
    const std::string fileName = PathText(file.filename());
    if (const std::size_t extent = text.find("<DATASET_EXTENT"); extent != std::string::npos) {
      // Without an end tag find returns npos, and the minimum lets the extent run to the end of
      // the text.
      const std::size_t extentEnd = std::min(text.find("</DATASET_EXTENT", extent), text.size());
      const std::string body = text.substr(extent, extentEnd - extent);
      std::vector<SceneCorner> vertices;
      bool allHeights = true;
      // Position of the latest end tag found, searched for again only once the vertices have
      // passed it. Starting at 0 forces the first search, and npos stops further ones.
      std::size_t close = 0;
      for (std::size_t v = body.find("<VERTEX"); v != std::string::npos;) {
        // A vertex ends at its end tag; it never holds another vertex, so the
        // next start tag ends it too (a file without end tags stays linear).
        if (close != std::string::npos && close <= v) close = body.find("</VERTEX", v);
        const std::size_t nextStart = body.find("<VERTEX", v + 1);
        const std::size_t vEnd = std::min({close, nextStart, body.size()});
        const std::string block = body.substr(v, vEnd - v);
        SceneCorner c;
        c.lon = TagNumber(block, "LON");
        c.lat = TagNumber(block, "LAT");
        c.height = TagNumber(block, "H");
        c.row = TagNumber(block, "ROW");
        c.col = TagNumber(block, "COL");
        // Advanced before the continue below; otherwise a vertex with a missing value would be
        // read again forever.
        v = nextStart;
        if (std::isnan(c.lon) || std::isnan(c.lat) || std::isnan(c.row) || std::isnan(c.col)) continue;
        if (std::isnan(c.height)) allHeights = false;
        vertices.push_back(c);
      }
      // With fewer than three usable vertices the file still gets its chance through the corner
      // keys below.
      if (vertices.size() > 2) {
        const auto [rowShift, colShift] = CornerPixelShifts(vertices, width, height);
        for (SceneCorner& c : vertices) {
          // An axis whose shift is unknown keeps its positions as written, and the corners are
          // then not exact.
          if (rowShift) c.row += *rowShift;
          if (colShift) c.col += *colShift;
        }
        out.corners = std::move(vertices);
        out.exact = rowShift && colShift && allHeights;
        out.source = fileName + " Dataset_Extent";
        return out;
      }
    }
    const double ulLon = KeyNumber(text, "ULLON"), ulLat = KeyNumber(text, "ULLAT");
    const double urLon = KeyNumber(text, "URLON"), urLat = KeyNumber(text, "URLAT");
    const double lrLon = KeyNumber(text, "LRLON"), lrLat = KeyNumber(text, "LRLAT");
    const double llLon = KeyNumber(text, "LLLON"), llLat = KeyNumber(text, "LLLAT");
    const double hae = KeyNumber(text, "TERRAINHAE");
    if (!std::isnan(ulLon) && !std::isnan(ulLat) && !std::isnan(urLon) && !std::isnan(lrLat) && !std::isnan(llLon) &&
        ulLon != 0) {
      // Rows and columns are the image's outer edges, 0 to height and 0 to width, in the order
      // upper left, upper right, lower right, lower left.
      out.corners = {{ulLat, ulLon, hae, 0, 0},
                     {urLat, urLon, hae, 0, static_cast<double>(width)},
                     {lrLat, lrLon, hae, static_cast<double>(height), static_cast<double>(width)},
                     {llLat, llLon, hae, static_cast<double>(height), 0}};
      out.exact = false;
      out.source = fileName + " UL/UR/LR/LL";
      return out;
    }
  }
  return {};
}

double CornerResidual(const pg::RpcModel& model, const SceneCorners& corners, double* meanLine, double* meanSample) {
  double sumLine = 0, sumSample = 0, sumDistance = 0;
  for (const SceneCorner& c : corners.corners) {
    const double h = std::isnan(c.height) ? model.heightOff : c.height;
    const pg::Vec2 p = pg::RpcGroundToImage(model, c.lat, c.lon, h);
    // Signed offsets can cancel while distances cannot: two corners off by +1 and -1 line have a
    // mean line offset of 0 but a mean distance of 1.
    const double dl = c.row - p.y, ds = c.col - p.x;
    sumLine += dl;
    sumSample += ds;
    sumDistance += std::hypot(dl, ds);
  }
  // Dividing by 1 makes the residual of an empty corner list 0 instead of NaN.
  const double n = corners.corners.empty() ? 1.0 : static_cast<double>(corners.corners.size());
  if (meanLine) *meanLine = sumLine / n;
  if (meanSample) *meanSample = sumSample / n;
  return std::isfinite(sumDistance) ? sumDistance / n : std::numeric_limits<double>::infinity();
}

// The term order is settled first because the pixel shift is measured with it; an order named by
// the description leaves orderB as parsed. On failure, notes may already hold the line about the
// order.
std::optional<pg::RpcModel> DecideRpcConventions(const pg::RpcModel& parsed, const RpcFormatDescription& description,
                                                 const SceneCorners& corners, std::vector<std::string>& notes,
                                                 std::string* error) {
  pg::RpcModel model = parsed;
  const bool haveCorners = !corners.corners.empty();
  if (description.order == RpcTermOrder::Auto) {
    if (haveCorners) {
      pg::RpcModel b = model, a = model;
      b.orderB = true;
      a.orderB = false;
      const double errB = CornerResidual(b, corners), errA = CornerResidual(a, corners);
      // A must beat B by more than 1 px and also halve its error. With B at 12 and A at 3 it wins;
      // with B at 1.8 and A at 0.9 the gain is too small and B stays. If neither projects, both
      // are infinite and B stays too.
      if (errB > errA + 1 && errA < errB * 0.5) {
        model.orderB = false;
        notes.push_back("term order A from the corners (" + F6(errA) + " px against " + F6(errB) + " with B)");
      } else {
        model.orderB = true;
        notes.push_back("term order B (corners: " + F6(errB) + " px, A " + F6(errA) + ")");
      }
    } else {
      model.orderB = true;
      notes.push_back("term order B assumed (no corners to tell)");
    }
  }
  RpcFirstPixel first = description.firstPixel;
  std::string note;
  if (first != RpcFirstPixel::Auto) {
    note = "first pixel " + FirstPixelName(first) + " (the description)";
  } else if (!corners.exact || !haveCorners) {
    first = RpcFirstPixel::Center0;
    note = "first pixel center0 assumed (the RPC00B rule; no exact corners)";
  } else {
    double dl = 0, ds = 0;
    CornerResidual(model, corners, &dl, &ds);
    // Rounds to the nearest half pixel: 0.46 becomes 0.5 and 0.2 becomes 0. Both axes must agree,
    // since one convention governs line and sample alike.
    const double rl = std::round(2 * dl) / 2, rs = std::round(2 * ds) / 2;
    if (std::isnan(rl) || std::isnan(rs) || rl != rs || std::fabs(rl) > 0.5) {
      if (error)
        *error = "the corners ask for a first-pixel shift of " + F6(rl) + " line, " + F6(rs) +
                 " sample: not a known convention";
      return std::nullopt;
    }
    // The offset is corner minus projection, so +0.5 means the model places the first pixel's
    // center at 0, while the corners count from its outer edge.
    first = rl > 0 ? RpcFirstPixel::Center0 : rl < 0 ? RpcFirstPixel::Center1 : RpcFirstPixel::Corner0;
    note = "first pixel " + FirstPixelName(first) + " from " + std::to_string(corners.corners.size()) +
           " exact corners (" + corners.source + ")";
  }
  notes.push_back(note);
  const double shift = first == RpcFirstPixel::Center0 ? 0.5 : first == RpcFirstPixel::Center1 ? -0.5 : 0.0;
  // The returned model counts from the outer corner, so a LINE_OFF of 5000 under center0 becomes
  // 5000.5. Passing a settled model through again could add the shift twice.
  model.lineOff += shift;
  model.sampOff += shift;
  return model;
}

RpcCheckReport CheckRpcModel(const pg::RpcModel& model, std::int32_t width, std::int32_t height,
                             const SceneCorners& corners) {
  RpcCheckReport report;
  // Returns a copy of the report as it stands, so measurements worth showing must be stored before
  // the call.
  const auto fail = [&report](std::string message) {
    report.passed = false;
    report.message = std::move(message);
    return report;
  };
  std::string reason;
  // Off the Earth is among what the model's own validation refuses.
  if (!pg::ValidateRpc(model, &reason)) return fail(reason);
  // The margin around the image is its longer side: for 10000 x 8000, x may lie from -10000 to
  // 20000 and y from -10000 to 18000.
  const double W = std::max(width, 1), H = std::max(height, 1), M = std::max(W, H);
  for (int k = 0; k < 8; ++k) {
    // The three bits of k choose the sides for latitude, longitude and height; k = 5 takes high
    // latitude, low longitude and high height.
    const double lat = model.latOff + ((k & 1) ? 0.9 : -0.9) * model.latScale;
    const double lon = model.longOff + ((k & 2) ? 0.9 : -0.9) * model.longScale;
    const double h = model.heightOff + ((k & 4) ? 0.9 : -0.9) * model.heightScale;
    const pg::Vec2 p = pg::RpcGroundToImage(model, lat, lon, h);
    if (!std::isfinite(p.x) || p.x < -M || p.x > W + M || !std::isfinite(p.y) || p.y < -M || p.y > H + M)
      return fail("the validity box does not project onto the image (pixel " + F6(p.x) + ", " + F6(p.y) + " of " +
                  std::to_string(width) + " x " + std::to_string(height) + ")");
  }
  for (int i = 0; i <= 4; ++i) {
    for (int j = 0; j <= 4; ++j) {
      // Five positions per axis, from 5% to 95% of the image, at three heights: 75 round trips, of
      // which the worst is kept.
      const double s = (0.05 + 0.225 * i) * W, l = (0.05 + 0.225 * j) * H;
      for (int k = -1; k <= 1; ++k) {
        const double h = model.heightOff + 0.5 * k * model.heightScale;
        const auto ground = pg::RpcImageToGround(model, {s, l}, h, 1e-9);
        if (!ground) return fail("pixel -> ground does not converge at pixel " + F6(s) + ", " + F6(l));
        const pg::Vec2 back = pg::RpcGroundToImage(model, ground->latitude, ground->longitude, h);
        report.roundTripPx = std::max(report.roundTripPx, std::hypot(back.x - s, back.y - l));
      }
    }
  }
  if (!(report.roundTripPx <= 0.001))
    return fail("pixel -> ground -> pixel misses by " + F6(report.roundTripPx) + " px");
  if (!corners.corners.empty()) {
    const double cornerPx = CornerResidual(model, corners);
    // Being half a pixel off on both axes costs about 0.71 px, which exact corners refuse. Inexact
    // ones allow 205 px when the longer side is 10000.
    const double limit = corners.exact ? 0.4 : 5 + 0.02 * M;
    if (!(cornerPx <= limit)) {
      report.cornerPx = cornerPx;
      return fail("the scene's corners (" + corners.source + ") are " + F6(cornerPx) +
                  " px from where the model puts them (limit " + F6(limit) + ")");
    }
    report.cornerPx = cornerPx;
  }
  report.passed = true;
  return report;
}

}  // namespace lumetra::importers
