#pragma once
// The system cursor over the stereo view: a one-pixel transparent cursor that
// stays on only while every frame asks for it again.
struct GLFWcursor;
struct GLFWwindow;

namespace lumetra {

class HiddenCursor {
 public:
  // Makes the transparent cursor (once the windowing library runs).
  void Make();
  // This frame hides the system cursor.
  void HideThisFrame() { requested_ = true; }
  // Once per frame, late: the cursor hidden when asked for in this frame, else shown again.
  void Draw(GLFWwindow* window);
  // Shows the system cursor again and destroys the transparent one.
  void Destroy(GLFWwindow* window);
  bool Made() const { return cursor_ != nullptr; }
  bool Hidden() const { return hidden_; }

 private:
  GLFWcursor* cursor_ = nullptr;
  bool hidden_ = false;
  bool requested_ = false;  // renewed by every frame that hides the cursor
};

}  // namespace lumetra
