#include "app/display/frame_sequential_panel.h"

namespace lumetra {

struct FrameSequentialPanel::Impl {};

FrameSequentialPanel::FrameSequentialPanel() = default;
FrameSequentialPanel::~FrameSequentialPanel() { Stop(); }

bool FrameSequentialPanel::Start(const FrameSequentialConfig& config, GLFWwindow* shareWindow) {
  config_ = config;
  shareWindow_ = shareWindow;
  SetError("the frame-sequential presenter is not available in this build");
  return false;
}

void FrameSequentialPanel::Stop() {
  stopRequested_ = true;
  if (presentThread_.joinable()) presentThread_.join();
  running_ = false;
}

void FrameSequentialPanel::PresentThreadMain() {}

void FrameSequentialPanel::SubmitFrame(uint32_t left, uint32_t right, int32_t width, int32_t height) {
  std::lock_guard<std::mutex> lock(frameLock_);
  if (left) leftTexture_ = left; else ++leftMissing_;
  if (right) rightTexture_ = right; else ++rightMissing_;
  if (width > 0 && height > 0) {
    width_ = width;
    height_ = height;
  }
  ++framesSubmitted_;
}

FrameSequentialStats FrameSequentialPanel::Stats() const {
  std::lock_guard<std::mutex> lock(statusLock_);
  FrameSequentialStats s = stats_;
  s.running = running_.load();
  return s;
}

std::string FrameSequentialPanel::LastError() const {
  std::lock_guard<std::mutex> lock(statusLock_);
  return lastError_;
}

void FrameSequentialPanel::SetError(const std::string& text) {
  std::lock_guard<std::mutex> lock(statusLock_);
  lastError_ = text;
}

}  // namespace lumetra
