#pragma once
// The output stamp: one line "AKP1;key=value;..." that a program of the suite
// writes into a product to tell which software, version and product kind wrote
// it, and when. Readers recognise it by its leading "AKP1;".
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace pg {

// An empty text means "not given": its entry is left out of the line.
struct ProvenanceStamp {
  std::string sw;     // software that wrote the file
  std::string ver;    // its version
  std::string utc;    // time of writing, FormatUtcTime
  std::string build;  // build identification
  std::string prod;   // kind of product, such as "raster" or "map-correction"
  std::string lic;    // licence the product was written under
  std::string sha;    // digest given by the writer
  std::map<std::string, std::string> extra;  // further entries, written in key order
};

// The version of the suite, as the stamps and the programs' version lines give it.
const char* SuiteVersion();

// The stamp of a file written now by this program; a null or empty product
// leaves the prod entry out. Never holds build or sha.
std::string MakeProvenanceStamp(const char* product);

// The line of a record. With placeholderSha and an empty sha, a "sha" entry of
// 64 zeros stands in for the digest the writer fills in later.
std::string EncodeProvenanceStamp(const ProvenanceStamp& stamp, bool placeholderSha);

// Appends key "=" encoded value ";"; nothing when value is empty. The key is
// written as is and must hold neither ';' nor '='.
void AppendStampField(std::string& line, const std::string& key, const std::string& value);

// Letters, digits and "+-./:_" stay; every other byte becomes "%XX" (upper-case hex).
std::string PercentEncodeStampValue(const std::string& value);

// One percent-encoded value decoded: every "%" must be followed by two hex
// digits; nothing when one is not.
std::optional<std::string> PercentDecode(const std::string& value);

// The record of a stamp line: it must begin with "AKP1;" and hold sw, ver and
// utc; the line ends at the first byte that a stamp never holds. Keys other
// than sw, ver, utc, build, prod, lic and sha land in extra.
std::optional<ProvenanceStamp> DecodeProvenanceStamp(const std::string& text);

// "YYYY-MM-DDTHH:MM:SSZ" of seconds since 1970-01-01 UTC.
std::string FormatUtcTime(int64_t secondsSinceEpoch);

}  // namespace pg
