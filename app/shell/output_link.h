#pragma once
// The stereo output controller as the shell's StereoOutputLink.
#include "app/shell/stereo_link.h"

namespace lumetra {

class StereoOutputController;

class ControllerOutputLink : public StereoOutputLink {
 public:
  // started: the shell's flag that the controller has been started.
  ControllerOutputLink(StereoOutputController& controller, const bool& started)
      : controller_(controller), started_(started) {}

  bool Created() const override;
  bool Available() const override;
  bool Presenting() const override;
  bool EyeSize(int& w, int& h) const override;
  void ComposeFrame(unsigned left, unsigned right, int w, int h, OverlayDrawer overlay, void* context) override;

 private:
  StereoOutputController& controller_;
  const bool& started_;
};

}  // namespace lumetra
