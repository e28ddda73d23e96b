#include "app/support/release_check.h"

#include "base/json.h"

#include "app/foundation/log.h"
#include "app/foundation/product_profile.h"
#include "app/support/http_client.h"

ReleaseChecker::ReleaseChecker(std::string installedVersion, ProductProfile profile)
    : download(profile), installedVersion_(std::move(installedVersion)), profile_(std::move(profile)) {}

ReleaseChecker::~ReleaseChecker() {
  if (thread_.Running()) thread_.Join();
}

void ReleaseChecker::StartCheck(const std::string& baseAddress) {
  if (started) return;
  started = true;
  if (baseAddress.empty()) {
    // Nothing was asked: never report the installed version as the latest.
    info.error = "no update service is configured";
    done = true;
    return;
  }
  const lumetra::base::Status asked = thread_.Start("release check", [this, baseAddress] { RunCheck(baseAddress); });
  if (!asked) {
    // Not asked: the installed version is never reported as the latest.
    LogThreadRefused("update", "the check for a new release", asked.message());
    info.error = asked.message();
    done = true;
  }
}

void ReleaseChecker::RunCheck(std::string baseAddress) {
  ReleaseInfo answer = QueryLatestRelease(baseAddress, installedVersion_, profile_.brandId);
  info = std::move(answer);
  done.store(true);
}

ReleaseInfo QueryLatestRelease(const std::string& base, const std::string& installed, const std::string& product) {
  ReleaseInfo info;
  if (base.empty() || installed.empty()) {
    info.error = "missing server URL or version";
    return info;
  }
  const HttpClient client(8000, MainProductProfile().userAgent);
  std::string path = "/api/release/latest?ui=2&from=" + UrlEncode(installed);
  if (!product.empty()) path += "&product=" + UrlEncode(product);
  std::string url = base;
  if (!url.empty() && url.back() == '/') url.pop_back();
  const HttpResponse response = client.Get(url + path);
  if (!response.ok) {
    info.error = response.error.empty() ? "update check failed" : response.error;
    return info;
  }
  if (response.status != 200) {
    info.error = "update check HTTP " + std::to_string(response.status);
    return info;
  }
  info.ok = true;
  try {
    const nlohmann::json answer = nlohmann::json::parse(response.body);
    const auto text = [&](const nlohmann::json& object, const char* key) {
      return object.contains(key) ? object.at(key).get<std::string>() : std::string();
    };
    if (!answer.is_object()) throw nlohmann::json::type_error::create(302, "the answer is not an object", &answer);
    info.version = text(answer, "version");
    info.downloadUrl = text(answer, "downloadUrl");
    info.releaseNotes = text(answer, "releaseNotes");
    info.severity = text(answer, "severity");
    if (answer.contains("installer") && answer["installer"].is_object()) {
      const nlohmann::json& installer = answer["installer"];
      info.installerUrl = text(installer, "url");
      info.installerSha256 = text(installer, "sha256");
      info.installerSignature = text(installer, "signature");
      info.installerBytes = installer.contains("bytes") ? installer["bytes"].get<int64_t>() : 0;
    }
  } catch (const nlohmann::json::exception& e) {
    info.error = e.what();
    return info;
  }
  if (!info.version.empty())
    info.updateAvailable = IsNewerVersion(info.version, installed);
  else
    info.error = "missing version in release payload";
  return info;
}

std::vector<int32_t> ParseVersionNumbers(const std::string& text) {
  std::vector<int32_t> numbers;
  bool inRun = false;
  uint32_t value = 0;  // accumulated without an overflow check, as unsigned to keep it defined
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      value = value * 10 + uint32_t(c - '0');
      inRun = true;
    } else if (inRun) {
      numbers.push_back(int32_t(value));
      value = 0;
      inRun = false;
    }
  }
  if (inRun) numbers.push_back(int32_t(value));
  while (numbers.size() < 3) numbers.push_back(0);
  return numbers;
}

bool IsNewerVersion(const std::string& offered, const std::string& installed) {
  if (offered.empty() || installed.empty()) return false;
  const auto a = ParseVersionNumbers(offered), b = ParseVersionNumbers(installed);
  for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
    const int32_t x = i < a.size() ? a[i] : 0, y = i < b.size() ? b[i] : 0;
    if (x != y) return x > y;
  }
  return false;
}
