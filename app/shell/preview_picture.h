#pragma once
// The project's preview picture (preview.png, shown on the start screen's
// card): the block's photographs cast on the ground, made on a worker thread
// of its own whenever the active block.json is newer than the picture.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

namespace lumetra {

class StereoLink;

class PreviewPicture {
 public:
  struct Host {
    std::function<StereoLink*()> stereo;                    // never null
    std::function<std::filesystem::path()> projectFolder;  // empty while no project is open
  };
  explicit PreviewPicture(Host host);
  ~PreviewPicture();

  // Once per frame: logs the end of a rendering, and starts one (one detached
  // worker at a time) when the block is newer than the picture and the
  // stereo knows the ground's height.
  void Update();
  bool Rendering() const { return job_ != nullptr; }
  // Forgets the block state last judged: the next Update judges it again.
  void ForgetJudged() { key_.clear(); }

  struct Job;

 private:
  Host host_;
  std::shared_ptr<Job> job_;
  std::string key_;  // "<project folder>|<block.json time>" of the last state judged
};

}  // namespace lumetra
