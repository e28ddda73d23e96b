#pragma once
// OpenCV's parallel loops on the suite's fan-out (base/parallel_for.h)
// instead of the thread pool OpenCV was built with: a thread the system
// refuses then leaves its share to the threads that run, where the pool of
// OpenCV's build ends the process. A loop inside a loop runs on its thread.

namespace lumetra::pg {

// Installs the backend for the process; before OpenCV's first parallel loop
// and while no other thread uses OpenCV (the program's start). threads: the
// loops' threads, 0 for every core.
void RunOpenCvLoopsOnSuiteThreads(unsigned threads = 0);

}  // namespace lumetra::pg
