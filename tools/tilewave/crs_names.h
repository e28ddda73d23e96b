#pragma once
// The coordinate system of an ECW file as an EPSG code: from the datum and
// projection names of the classic header, from a literal "epsg:NNNN" in either
// of them, or from the GeoKeys of a box file.
#include <cstdint>
#include <optional>
#include <string>

namespace lumetra::tilewave {

struct CodestreamHeader;

struct EpsgCrs {
  uint16_t code = 0;
  bool geographic = false;  // a latitude/longitude system (GeoKey 2048, not 3072)
};

// The code for a datum and projection name pair, as the header stores them:
//  - "epsg:NNNN" (any case) as the projection, or as the datum with the projection
//    empty, RAW or also an EPSG text: that code, when the EPSG registry knows it;
//  - GEODETIC: the datum's own latitude/longitude system;
//  - NUTMzz / SUTMzz: the datum's UTM zone zz north / south;
//  - the Lambert conformal State Plane zones of California on NAD83 (L2CALzM).
// Names are compared exactly, as the files write them (upper case).
std::optional<EpsgCrs> CrsFromNames(const std::string& datum, const std::string& projection);

// The file's coordinate system: a code carried by the header (box files) wins over
// the names. A header code the registry does not know is taken as projected unless
// the cell units are degrees.
std::optional<EpsgCrs> DeriveCrs(const CodestreamHeader& header);

// Whether the names say nothing about a coordinate system (RAW, LOCAL or empty), so
// that finding no code for them is expected rather than worth a warning.
bool NamesAreLocal(const std::string& datum, const std::string& projection);

}  // namespace lumetra::tilewave
