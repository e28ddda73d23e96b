#include "pg/output_stamp.h"

#include <ctime>

#include "lumetra_version.h"

namespace pg {

namespace {

bool IsPlainStampByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

}  // namespace

std::string PercentEncodeStampValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  for (const unsigned char c : value) {
    if (IsPlainStampByte(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

void AppendStampField(std::string& line, const std::string& key, const std::string& value) {
  if (value.empty()) return;
  line += key;
  line += '=';
  line += PercentEncodeStampValue(value);
  line += ';';
}

std::string EncodeProvenanceStamp(const ProvenanceStamp& stamp, bool placeholderSha) {
  std::string line = "AKP1;";
  AppendStampField(line, "sw", stamp.sw);
  AppendStampField(line, "ver", stamp.ver);
  AppendStampField(line, "utc", stamp.utc);
  AppendStampField(line, "build", stamp.build);
  AppendStampField(line, "prod", stamp.prod);
  if (!stamp.sha.empty()) AppendStampField(line, "sha", stamp.sha);
  else if (placeholderSha) AppendStampField(line, "sha", std::string(64, '0'));
  for (const auto& [key, value] : stamp.extra) AppendStampField(line, key, value);
  line.pop_back();  // the last ';' (that of the prefix when nothing was written)
  return line;
}

std::string FormatUtcTime(int64_t secondsSinceEpoch) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm utc{};
  char buffer[32] = "";
  if (gmtime_r(&t, &utc)) std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%SZ", &utc);
  return buffer;
}

std::string MakeProvenanceStamp(const char* product) {
  ProvenanceStamp stamp;
  stamp.sw = "Lumetra";
  stamp.ver = LUMETRA_VERSION;
  stamp.utc = FormatUtcTime(static_cast<int64_t>(std::time(nullptr)));
  stamp.prod = product ? product : "";
  return EncodeProvenanceStamp(stamp, false);
}

}  // namespace pg
