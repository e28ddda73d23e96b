#pragma once
// The check of the path by which the stereo view shows the drawing: the
// engine draws a line through the host's eye projection of a synthetic frame
// pair into an off-screen picture, which must show it where the exact
// projection puts it.
namespace lumetra {
class AppShell;
}

namespace lumetra::selftest {

// Measures both eyes on the line (100, 100, 5) - (300, 180, 5) of the open
// drawing; logs its lines under "[smoke-cad]" and returns whether it passed.
// It leaves the engine without a host eye projection.
bool CadEyeSyntheticPairCheck(AppShell& shell);

}  // namespace lumetra::selftest
