/*
 * Writes a provenance record as one line of key=value entries and reads such a line back. Values
 * are percent-encoded on the way out, so a raw ';' or '=' in the line is structure, and the
 * decoder can cut the line into items before it decodes their values. The same set of plain bytes
 * serves both directions: it decides what the encoder escapes and where the decoder sees the line
 * end.
 */
#include "pg/output_stamp.h"

#include <ctime>

#include "lumetra_version.h"

namespace pg {

namespace {

// Spelt out as ASCII ranges, so the result does not depend on the locale. The set must leave out
// ';', '=' and '%', which carry the structure of a line.
bool IsPlainStampByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '.' || c == '/' || c == ':' || c == '_';
}

}  // namespace

const char* SuiteVersion() { return LUMETRA_VERSION; }

std::string PercentEncodeStampValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(value.size());
  // The byte has to be unsigned: 0xC3 then splits into 12 and 3 and gives "%C3", while a negative
  // char would index outside kHex.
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
  AppendStampField(line, "lic", stamp.lic);
  if (!stamp.sha.empty()) AppendStampField(line, "sha", stamp.sha);
  else if (placeholderSha) AppendStampField(line, "sha", std::string(64, '0'));
  // Written last, so an extra key named like a fixed one, such as "sw", would replace that field
  // when the line is decoded.
  for (const auto& [key, value] : stamp.extra) AppendStampField(line, key, value);
  line.pop_back();  // the last ';' (that of the prefix when nothing was written)
  return line;
}

std::optional<std::string> PercentDecode(const std::string& value) {
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '%') {
      out.push_back(value[i]);
      continue;
    }
    // For "%4" at i = 0 the test is 2 >= 2 and the text is refused; for "%41" it is 2 >= 3 and
    // both digits can be read.
    if (i + 2 >= value.size()) return std::nullopt;  // fewer than two characters after it
    const int hi = hex(value[i + 1]);
    const int lo = hex(value[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out.push_back(static_cast<char>(hi * 16 + lo));
    i += 2;
  }
  return out;
}

std::optional<ProvenanceStamp> DecodeProvenanceStamp(const std::string& text) {
  if (text.size() < 5 || text.compare(0, 5, "AKP1;") != 0) return std::nullopt;
  size_t end = 5;
  // A stamp may be followed by other text. A newline or a space, for example, ends it, since the
  // encoder would have escaped either.
  while (end < text.size() && (IsPlainStampByte(static_cast<unsigned char>(text[end])) || text[end] == '%' ||
                               text[end] == ';' || text[end] == '=')) {
    ++end;
  }
  ProvenanceStamp stamp;
  size_t at = 5;
  while (at < end) {
    // The search runs over the whole text, so a ';' found beyond the stamp's end is cut back to
    // that end.
    size_t stop = text.find(';', at);
    if (stop == std::string::npos || stop > end) stop = end;
    const std::string item = text.substr(at, stop - at);
    at = stop + 1;
    if (item.empty()) continue;
    const size_t eq = item.find('=');
    // One malformed item refuses the whole record. The first '=' splits the item, so "a=b=c" has
    // the key "a" and the value "b=c".
    if (eq == std::string::npos || eq == 0) return std::nullopt;
    const std::string key = item.substr(0, eq);
    const auto value = PercentDecode(item.substr(eq + 1));
    if (!value) return std::nullopt;
    if (key == "sw") stamp.sw = *value;
    else if (key == "ver") stamp.ver = *value;
    else if (key == "utc") stamp.utc = *value;
    else if (key == "build") stamp.build = *value;
    else if (key == "prod") stamp.prod = *value;
    else if (key == "lic") stamp.lic = *value;
    else if (key == "sha") stamp.sha = *value;
    else stamp.extra[key] = *value;
  }
  if (stamp.sw.empty() || stamp.ver.empty() || stamp.utc.empty()) return std::nullopt;
  return stamp;
}

std::string FormatUtcTime(int64_t secondsSinceEpoch) {
  const std::time_t t = static_cast<std::time_t>(secondsSinceEpoch);
  std::tm utc{};
  char buffer[32] = "";
  // When gmtime_r cannot represent the time, the buffer stays empty, and the encoder then leaves
  // the utc entry out.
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
