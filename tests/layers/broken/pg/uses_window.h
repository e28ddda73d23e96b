// A library header that includes the window program: the rule must name it.
#include "app/foundation/log.h"
