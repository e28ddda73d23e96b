/*
 * Watches a project's metafile by path and write time and turns a pending georeferencing into the
 * texts an offer window can show. PollGeorefOffer drives it: it limits how often the disk is
 * touched, compares the file key with the one kept in the GeorefOffer, and parses the metafile
 * only when the key has changed. PutOffGeorefOffer and ForgetGeorefOffer alter that same state and
 * so decide what a later poll does. Nothing here locks, so one GeorefOffer must not be used from
 * two threads at once.
 */
#include "app/triangulation/georef_offer.h"

#include <cmath>
#include <cstdio>
#include <system_error>

#include "base/json.h"

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "pg/import/georef_metafile.h"

namespace lumetra::triangulation {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// One nanosecond under two seconds because the poll compares with <=: a gap of exactly
// 2,000,000,000 ns goes through.
constexpr std::int64_t kPollIntervalNs = 1'999'999'999;

// A number written as text is rejected, not converted. On false the target may already hold a
// non-finite value, so it must not be used.
bool Number(const json& object, const char* key, double* value) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number()) return false;
  *value = it->get<double>();
  return std::isfinite(*value);
}

}  // namespace

std::string FormatGeorefOperation(const char* format, const char* operationLabel, const char* targetCrs,
                                  const char* date, const char* author) {
  char buffer[1024];
  // Null arguments become empty text because %s must not receive a null pointer. The format may
  // ask for at most these four strings, in this order.
  const int n = std::snprintf(buffer, sizeof buffer, format ? format : "", operationLabel ? operationLabel : "",
                              targetCrs ? targetCrs : "", date ? date : "", author ? author : "");
  return n < 0 ? std::string() : std::string(buffer);
}

std::string GeorefResidualText(const json& georef) {
  if (!georef.is_object()) return {};
  const auto residuals = georef.find("residuals");
  if (residuals == georef.end() || !residuals->is_object()) return {};
  const auto rms = residuals->find("rmsCalcoloM");
  if (rms == residuals->end() || !rms->is_object()) return {};
  double e = 0, n = 0;
  if (!Number(*rms, "e", &e) || !Number(*rms, "n", &n)) return {};
  const double r = std::hypot(e, n);
  char text[64];
  if (r < 1)
    std::snprintf(text, sizeof text, "%.1f cm", r * 100);
  else
    std::snprintf(text, sizeof text, "%.2f m", r);
  return text;
}

std::string GeorefFileKey(const fs::path& project) {
  const fs::path file = project / "stereo-project.json";
  std::error_code ec;
  if (!fs::is_regular_file(file, ec)) return {};
  const auto written = fs::last_write_time(file, ec);
  if (ec) return {};
  return PathText(file) + "|" + std::to_string(static_cast<long long>(written.time_since_epoch().count()));
}

bool PollGeorefOffer(GeorefOffer& offer, const fs::path& project, std::int64_t nowNs) {
  if (offer.polledOnce && nowNs - offer.lastPollNs <= kPollIntervalNs) return false;
  offer.polledOnce = true;
  offer.lastPollNs = nowNs;
  std::string key = GeorefFileKey(project);
  if (key == offer.fileKey) return false;
  // Stored before the file is read, so a metafile that yields no offer is not parsed again at each
  // poll but only once its key changes.
  offer.fileKey = std::move(key);
  offer.offered = false;
  if (offer.fileKey.empty()) return false;

  const photoimport::StereoProjectMetafile m = photoimport::ReadStereoProjectMetafile(project);
  if (!photoimport::IsGeoreferencePending(m, "lumetra")) return false;
  if (offer.refusedComputedAt && m.computedAt == *offer.refusedComputedAt) return false;

  offer.offeredComputedAt = m.computedAt;
  offer.operation = m.operation;
  offer.targetCrs = m.targetCrs;
  const std::string label = Translate(("lmtr.georef.op." + m.operation).c_str());
  const std::string date = m.computedAt.substr(0, 10);
  offer.operationLine = FormatGeorefOperation(Translate("lmtr.georef.op_fmt"), label.c_str(), m.targetCrs.c_str(),
                                              date.c_str(), m.computedBy.empty() ? "-" : m.computedBy.c_str());
  offer.residualLine.clear();
  if (m.georef) {
    const std::string residual = GeorefResidualText(*m.georef);
    if (!residual.empty()) offer.residualLine = TranslateFormat("lmtr.georef.rms_fmt", residual.c_str());
  }
  offer.offered = true;
  LogInfo("[georef] Carvendo computed a georeferencing (%s, %s): offered", m.operation.c_str(), m.targetCrs.c_str());
  return true;
}

void PutOffGeorefOffer(GeorefOffer& offer) {
  // The guard keeps an earlier refusal when no offer is up. The file key stays, so the unchanged
  // file is not read again.
  if (offer.offered) offer.refusedComputedAt = offer.offeredComputedAt;
  offer.offered = false;
}

// The refusal is kept, so a computation already put off stays hidden even though the file is read
// again.
void ForgetGeorefOffer(GeorefOffer& offer) {
  offer.offered = false;
  offer.fileKey.clear();
}

}  // namespace lumetra::triangulation
