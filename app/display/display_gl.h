#pragma once
// The few OpenGL entry points the stereo output calls directly, looked up by
// name through GLFW in the current context (once; a missing one makes Gl()
// return null).
#include <cstdint>

namespace lumetra {

struct DisplayGl {
  void (*getBooleanv)(uint32_t, uint8_t*) = nullptr;
  void (*drawBuffer)(uint32_t) = nullptr;
  uint32_t (*getError)() = nullptr;
  void (*viewport)(int32_t, int32_t, int32_t, int32_t) = nullptr;
  void (*disable)(uint32_t) = nullptr;
  void (*clearColor)(float, float, float, float) = nullptr;
  void (*clear)(uint32_t) = nullptr;
  void (*genTextures)(int32_t, uint32_t*) = nullptr;
  void (*bindTexture)(uint32_t, uint32_t) = nullptr;
  void (*deleteTextures)(int32_t, const uint32_t*) = nullptr;
  void (*texParameteri)(uint32_t, uint32_t, int32_t) = nullptr;
  void (*texImage2D)(uint32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint32_t, uint32_t, const void*) = nullptr;
  void (*pixelStorei)(uint32_t, int32_t) = nullptr;
  void (*bindFramebuffer)(uint32_t, uint32_t) = nullptr;
  void (*finish)() = nullptr;
};

// Null when no context is current or an entry point is missing.
const DisplayGl* Gl();

// Clears the bound draw buffer to a colour.
void ClearTo(float r, float g, float b, float a);

}  // namespace lumetra
