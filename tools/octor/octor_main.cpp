// octor: point clouds to the out-of-core octree, as a console program.
#include <string>
#include <vector>

#include "tools/octor/octor_run.h"

int main(int argc, char** argv) { return lumetra::octree::RunOctor({argv + 1, argv + argc}); }
