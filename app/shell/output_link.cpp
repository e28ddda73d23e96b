/*
 * Passes the shell's stereo output calls on to the controller, but only while started_ is true.
 * That flag is a reference, so a later start is seen at once, and both it and the controller must
 * outlive the link.
 */
#include "app/shell/output_link.h"

#include <cstdint>

#include "app/display/stereo_output_controller.h"

namespace lumetra {

bool ControllerOutputLink::Created() const { return started_; }

bool ControllerOutputLink::Available() const { return started_ && controller_.HasStereoOutput(); }

bool ControllerOutputLink::Presenting() const { return started_ && controller_.HasStereoWindow(); }

bool ControllerOutputLink::EyeSize(int& w, int& h) const {
  int32_t width = 0, height = 0;
  if (!started_ || !controller_.EyeImageSize(&width, &height)) {
    w = h = 0;
    return false;
  }
  w = width;
  h = height;
  // A controller that succeeds with an empty size, say 1920 by 0, still yields false, so true
  // means that both sides are positive.
  return w > 0 && h > 0;
}

void ControllerOutputLink::ComposeFrame(unsigned left, unsigned right, int w, int h, OverlayDrawer overlay,
                                        void* context) {
  if (!started_) return;
  // The lambda drops the anamorphic argument and hands the rectangle on as plain numbers.
  controller_.ComposeStereoFrame(left, right, w, h,
                                 [overlay, context](int eye, const qv3d::stereo::PackRect& rect,
                                                    qv3d::stereo::EyeAnamorphic, int targetWidth, int targetHeight) {
                                   overlay(context, eye, rect.x, rect.y, rect.width, rect.height, targetWidth,
                                           targetHeight);
                                 });
}

}  // namespace lumetra
