// A floor header that reaches up into the image layer: the rule must name it.
#include "pg/frame_camera.h"
