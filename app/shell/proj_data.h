#pragma once
// The coordinate-system database shipped beside the program.
#include <string>

// Once per process (thread-safe, cached): when the program folder holds
// "proj/proj.db", points PROJ at that folder through the environment
// variables PROJ_DATA and PROJ_LIB (before the raster library starts) and
// gives the folder as UTF-8; "" when the database is not there, and PROJ then
// uses the system's own.
std::string ConfigureProjData();
