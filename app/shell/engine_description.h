#pragma once
// The CAD engine library the program would use, described in one line for the
// start-up log, without loading it (the CAD host owns where the library is
// looked for).
#include <string>

#include "app/cadhost/engine_location.h"

// "engine=<.engine side file> stamp=<.stamp side file> dll=<library path>", or
// "engine=? libdrafcore.so non trovata" when no candidate is a regular file.
inline std::string CadEngineDescription() { return DescribeCadEngine(); }
