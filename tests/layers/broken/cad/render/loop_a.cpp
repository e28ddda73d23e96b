#include "render/loop_a.h"
#include "render/loop_b.h"
