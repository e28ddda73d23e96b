#pragma once
// Probes of the stereo for the scripted checks: the drawing laid over the
// eyes timed and compared with and without its cull box, the kind of the
// open pair, the 3D view's heading against the pair, the floating mark's
// height and how the picture slides under it when the parallax is stepped.
namespace lumetra {
class AppShell;
}

namespace lumetra::selftest {

// Times the drawing of the CAD drawing into both eyes at 1920 x 1080 over
// the given frames, the view moving by step stereo pixels in x per frame,
// and checks that culling changes no pixel. A positive magnification and
// plan width (m) are applied first; with no frames only that is done.
// Logs under "[smoke-cad-eye]"; true when the check passed.
bool CheckCadEyeTiming(AppShell& shell, const char* label, double magnification, double planWidth, int frames,
                       double stepPixels);
// The open pair is a satellite pair.
bool SatellitePairOpen(const AppShell& shell);
// The angle (degrees, 0 to 180) between the 3D view's plan heading and the
// shown pair's plan axis; false without both.
bool View3dTurnFromPair(const AppShell& shell, double* angle);
// The floating mark's height.
double MarkHeight(const AppShell& shell);
// How far (screen pixels) the picture slides under the mark when the
// parallax is stepped by notches; -1 when it cannot be measured.
double MarkSlideAfterParallaxStep(AppShell& shell, double notches);

}  // namespace lumetra::selftest
