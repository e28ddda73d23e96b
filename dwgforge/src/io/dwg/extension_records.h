// Properties that drawings of R13 to R2000 have no place for and that the programs
// writing them park in extension records: a solid hatch's gradient (extended data
// of "GradientColor1ACI"/"GradientColor2ACI" and a round-trip xrecord naming the
// gradient) and an MTEXT's background fill (a group in its "ACAD" extended data).
// The records themselves are left in place.
#pragma once
#include "document/cad_document.h"

namespace dwgforge::io::dwg {

void restore_hatch_gradients(CadDocument& doc);
void restore_mtext_backgrounds(CadDocument& doc);

}  // namespace dwgforge::io::dwg
