// How the stereo view's OpenGL programs find the entry points beyond OpenGL
// 1.1: a function from a name to the entry point of the current context, null
// when missing (the program gives GLFW's lookup, GlProcAddress).
#pragma once

namespace lumetra::imagestereo {

using GlProcLookup = void* (*)(const char* name);

}  // namespace lumetra::imagestereo
