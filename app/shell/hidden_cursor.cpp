/*
 * Swaps the system cursor for a transparent one on the frames that ask for it. Make comes first;
 * Draw then uses up the request once per frame and sets or restores the cursor, and Destroy must
 * run while the window still exists.
 */
#include "app/shell/hidden_cursor.h"

#include <GLFW/glfw3.h>
#include <imgui.h>

namespace lumetra {

void HiddenCursor::Make() {
  unsigned char pixel[4] = {0, 0, 0, 0};
  GLFWimage image{1, 1, pixel};
  cursor_ = glfwCreateCursor(&image, 0, 0);
}

void HiddenCursor::Draw(GLFWwindow* window) {
  ImGuiIO& io = ImGui::GetIO();
  if (requested_ && cursor_ && window) {
    requested_ = false;
    // Keeps ImGui's platform backend from setting a cursor of its own over the transparent one.
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    glfwSetCursor(window, cursor_);
    hidden_ = true;
    return;
  }
  requested_ = false;
  // The cursor is restored once, on the first frame without a request; later frames leave it
  // alone.
  if (hidden_) {
    io.ConfigFlags &= ~ImGuiConfigFlags_NoMouseCursorChange;
    if (window) glfwSetCursor(window, nullptr);
    hidden_ = false;
  }
}

void HiddenCursor::Destroy(GLFWwindow* window) {
  if (!cursor_ || !window) return;
  glfwSetCursor(window, nullptr);
  glfwDestroyCursor(cursor_);
  cursor_ = nullptr;
  hidden_ = false;
}

}  // namespace lumetra
