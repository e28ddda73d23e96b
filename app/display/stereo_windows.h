#pragma once
// Stereo output windows: whether the OpenGL driver offers quad-buffered stereo
// at all, and the creation of the windows that carry the stereo picture.

namespace lumetra {

// Whether the driver offers any quad-buffered stereo configuration; measured
// once per process (thread-safe) and then kept: a driver setting changed while
// the program runs counts from the next start.
bool QuadBufferStereoAvailable();

}  // namespace lumetra
