#include "render/loop_b.h"
#include "loop_a.h"
