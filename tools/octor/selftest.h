#pragma once
// The synthetic dense cube test of octor: an in-memory build of a million
// points must store every point, respect the grid cap and make several nodes.
namespace lumetra::octree {

// 0 when every check passes, 1 otherwise.
int RunSelfTest();

}  // namespace lumetra::octree
