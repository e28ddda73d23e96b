// The legacy layout of the native drawing file (versions 531 to 535): read only;
// a drawing read from it is saved in the current layout.
#pragma once
#include <cstdint>

#include "db/engine_context.h"
#include "db/legacy_records.h"
#include "db/vd_base.h"

class CDwgEdit;
class CLayer;
class CEntity;

// The standard lineweight nearest to a width in hundredths of a millimetre (the first
// of equally near values).
int16_t vdNearestStandardWeight(double hundredths);
