#include "crs_names.h"

#include <proj.h>

#include <array>
#include <cctype>

#include "base/number_text.h"
#include "command_line.h"
#include "src/codec/header.h"

namespace lumetra::tilewave {

namespace {

struct DatumCodes {
  const char* name;
  uint16_t geographic;
  // UTM: code = base + zone for zones first..last; base 0 where the datum has none.
  uint16_t north_base, north_first, north_last;
  uint16_t south_base, south_first, south_last;
};

// The geodetic datums by the names ECW headers use, with their EPSG latitude /
// longitude system and the EPSG ranges of their UTM zones.
constexpr std::array<DatumCodes, 11> kDatums = {{
    {"WGS84", 4326, 32600, 1, 60, 32700, 1, 60},
    {"WGS72", 4322, 32200, 1, 60, 32300, 1, 60},
    {"NAD83", 4269, 26900, 1, 23, 0, 0, 0},
    {"NAD27", 4267, 26700, 1, 22, 0, 0, 0},
    {"ED50", 4230, 23000, 28, 38, 0, 0, 0},
    {"ETRS89", 4258, 25800, 28, 38, 0, 0, 0},
    {"GDA94", 4283, 0, 0, 0, 28300, 48, 58},
    {"GDA2020", 7844, 0, 0, 0, 7800, 46, 59},
    {"AGD66", 4202, 0, 0, 0, 20200, 48, 58},
    {"AGD84", 4203, 0, 0, 0, 20300, 48, 58},
    {"NZGD2000", 4167, 0, 0, 0, 0, 0, 0},
}};

const DatumCodes* FindDatum(const std::string& name) {
  for (const DatumCodes& d : kDatums)
    if (name == d.name) return &d;
  return nullptr;
}

bool StartsWithNoCase(const std::string& text, const char* prefix) {
  for (size_t i = 0; prefix[i] != 0; ++i)
    if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
  return true;
}

// "epsg:NNNN" in any case; the number must fit a GeoKey.
std::optional<uint16_t> LiteralEpsg(const std::string& text) {
  if (!StartsWithNoCase(text, "epsg:")) return std::nullopt;
  const std::optional<int64_t> code = base::ParseWholeInteger(text.substr(5));
  if (!code || *code < 1 || *code > 65534) return std::nullopt;
  return static_cast<uint16_t>(*code);
}

// Asks the EPSG registry (PROJ's database) whether the code exists and whether it
// is a latitude/longitude or a projected system; anything else (vertical,
// geocentric, compound) has no place in a GeoTIFF key. Only literal codes get
// here: the name tables need no look-up.
std::optional<EpsgCrs> RegistryCrs(uint16_t code) {
  PJ_CONTEXT* context = proj_context_create();
  if (context == nullptr) return std::nullopt;
  proj_log_level(context, PJ_LOG_NONE);  // an unknown code is an answer, not a message
  std::optional<EpsgCrs> result;
  if (PJ* crs = proj_create_from_database(context, "EPSG", std::to_string(code).c_str(), PJ_CATEGORY_CRS, 0,
                                          nullptr)) {
    const PJ_TYPE type = proj_get_type(crs);
    if (type == PJ_TYPE_GEOGRAPHIC_2D_CRS || type == PJ_TYPE_PROJECTED_CRS)
      result = EpsgCrs{code, type == PJ_TYPE_GEOGRAPHIC_2D_CRS};
    proj_destroy(crs);
  }
  proj_context_destroy(context);
  return result;
}

std::optional<EpsgCrs> UtmZone(const DatumCodes& d, const std::string& projection) {
  const bool north = projection.compare(0, 4, "NUTM") == 0;
  const std::optional<int64_t> zone = base::ParseWholeInteger(projection.substr(4));
  if (!zone || *zone < 0 || *zone > 99) return std::nullopt;
  const uint16_t base = north ? d.north_base : d.south_base;
  const uint16_t first = north ? d.north_first : d.south_first;
  const uint16_t last = north ? d.north_last : d.south_last;
  if (base == 0 || *zone < first || *zone > last) return std::nullopt;
  return EpsgCrs{static_cast<uint16_t>(base + *zone), false};
}

}  // namespace

bool NamesAreLocal(const std::string& datum, const std::string& projection) {
  auto local = [](const std::string& n) { return n.empty() || n == "RAW" || n == "LOCAL"; };
  return local(datum) && local(projection);
}

std::optional<EpsgCrs> CrsFromNames(const std::string& datum, const std::string& projection) {
  if (auto code = LiteralEpsg(projection)) return RegistryCrs(*code);
  if (auto code = LiteralEpsg(datum)) {
    if (projection.empty() || projection == "RAW") return RegistryCrs(*code);
    return std::nullopt;  // a datum code says nothing about a named projection
  }
  const DatumCodes* d = FindDatum(datum);
  if (d == nullptr) return std::nullopt;
  if (projection == "GEODETIC") return EpsgCrs{d->geographic, true};
  if (projection.size() >= 4 && (projection.compare(0, 4, "NUTM") == 0 || projection.compare(0, 4, "SUTM") == 0))
    return UtmZone(*d, projection);
  // California's State Plane zones 1 to 6 are all Lambert conformal; in metres on
  // NAD83 they are EPSG 26941 to 26946.
  if (datum == "NAD83" && projection.size() == 7 && projection.compare(0, 5, "L2CAL") == 0 &&
      projection[5] >= '1' && projection[5] <= '6' && projection[6] == 'M')
    return EpsgCrs{static_cast<uint16_t>(26940 + (projection[5] - '0')), false};
  return std::nullopt;
}

std::optional<EpsgCrs> DeriveCrs(const CodestreamHeader& header) {
  if (header.epsg) {
    if (auto known = RegistryCrs(*header.epsg)) return known;
    return EpsgCrs{*header.epsg, header.units == 2};
  }
  return CrsFromNames(header.datum, header.projection);
}

}  // namespace lumetra::tilewave
