// A database header that reaches up into the editor and the display: the rule must name it.
#include "db/layer.h"
#include "editor/dwg_edit.h"
#include "render/display.h"
