#pragma once
// The program's own active-shutter output: the two eye images shown one per
// refresh, full screen on the stereo monitor, by a present thread with its own
// OpenGL context that shares objects with the interface context; the IR
// emitter is told which eye is shown. The output controller owns one panel.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "base/worker.h"

struct GLFWwindow;

namespace lumetra {

struct FrameSequentialConfig {
  int32_t monitorRect[4] = {0, 0, 0, 0};  // left, top, right, bottom (desktop pixels)
  std::string deviceName;                 // output name of the monitor (kept, not read)
  float refreshHz = 120.0f;               // 1 or less: 120
  float irDelayUs = 5385.0f;
  float timingYUs = 0.0f;
  bool swapEyes = false;
  std::string firmwarePath;
  // Tests on virtual displays without swap control: run unlocked instead of refusing.
  bool allowUnlockedFlip = false;
};

struct FrameSequentialStats {
  uint64_t flips = 0, missedVblanks = 0, eyeCommandFailures = 0;
  uint64_t framesSubmitted = 0, leftMissing = 0, rightMissing = 0;
  double flipsPerSecond = 0, submitsPerSecond = 0;
  uint64_t flips1 = 0, flips2 = 0, flips3 = 0, flips4Plus = 0;
  double maxFrameMs = 0;
  bool emitterActive = false;
  bool running = false;
};

// The refresh periods a flip took: 1 unless the interval exceeds 1.75
// periods, else the interval in periods rounded (at least 1).
int RefreshPeriodsOf(double intervalSeconds, double periodSeconds);

class FrameSequentialPanel {
 public:
  FrameSequentialPanel();
  ~FrameSequentialPanel();
  FrameSequentialPanel(const FrameSequentialPanel&) = delete;
  FrameSequentialPanel& operator=(const FrameSequentialPanel&) = delete;

  // Interface thread, with shareWindow's context current (current again on
  // return). True when the present thread runs; false with LastError set.
  bool Start(const FrameSequentialConfig& config, GLFWwindow* shareWindow);
  // Stops and joins the present thread; harmless when not running.
  void Stop();
  bool Running() const { return running_.load(); }
  // Hands over the eye textures (the caller keeps them); zero names count as missing.
  void SubmitFrame(uint32_t leftTexture, uint32_t rightTexture, int32_t width, int32_t height);
  FrameSequentialStats Stats() const;
  std::string LastError() const;
  void SetError(const std::string& text);

  // Read by the present thread at every flip.
  void SetLiveIrDelayUs(float us) { irDelayUs_.store(us); }
  void SetLiveSwapEyes(bool swap) { swapEyes_.store(swap); }

 private:
  struct Impl;
  void PresentThreadMain();

  FrameSequentialConfig config_;
  GLFWwindow* shareWindow_ = nullptr;
  GLFWwindow* window_ = nullptr;  // made and destroyed on the interface thread, drawn by the present thread
  lumetra::base::Worker presentThread_;
  std::atomic<bool> running_{false}, stopRequested_{false}, ready_{false}, startOk_{false};
  std::atomic<float> irDelayUs_{5385.0f};
  std::atomic<bool> swapEyes_{false};

  mutable std::mutex frameLock_;
  uint32_t leftTexture_ = 0, rightTexture_ = 0;
  int32_t width_ = 0, height_ = 0;
  uint64_t framesSubmitted_ = 0, leftMissing_ = 0, rightMissing_ = 0;

  mutable std::mutex statusLock_;
  FrameSequentialStats stats_;
  std::string lastError_;
  std::unique_ptr<Impl> impl_;
};

}  // namespace lumetra
