#pragma once
// Data installed beside the programs: the PROJ database and the EGM2008 grid
// both live in the folder "proj" next to the running executable.

#include <filesystem>
#include <string>

class OGRSpatialReference;

namespace lumetra::pg {

// <folder of the running executable>/proj. Falls back to the working directory
// when the executable cannot be named.
std::filesystem::path ProjFolder();

// Once "proj.db" is found in ProjFolder(), points PROJ at that folder (its only
// search path, plus PROJ_DATA and PROJ_LIB) and returns it; later calls return the
// remembered folder. Returns empty, changing nothing, while the database is absent
// (PROJ then keeps its own search rules, the system's database on Debian).
std::string ConfigureProjData();

// Foreign WKT made readable: the projection "Oblique_Mercator" renamed to
// "Hotine_Oblique_Mercator_Azimuth_Center" (PROJ cannot invert the former) and
// the misspelt parameter "recitified_grid_angle" to "rectified_grid_angle".
std::string RepairCrsWkt(const std::string& wkt);

// Reads a coordinate system given as text ("EPSG:<code>", WKT, a PROJ string
// and the other forms of GDAL's user-input parser) into srs. The text comes
// from project and data files, so it is read as a definition only, never as
// the name of a file to open or an address to fetch. False when unreadable.
bool ReadCrsText(const std::string& text, OGRSpatialReference& srs);

}  // namespace lumetra::pg
