// The table of services the host fills in (see host_provider.h), apart from
// the functions over it so that the platform state can hold it.
#pragma once
#include <cstdint>

#include "drafcore.h"

struct HostProvider {
  // Shows a message; returns kIdOk/kIdCancel/kIdYes/kIdNo. Texts are UTF-8.
  int (*message_box)(CadHwnd window, const char* text, const char* title, uint32_t style) = nullptr;
  // File dialogs: fill path (UTF-8, capacity bytes) and return 1, or 0 when dismissed.
  // filter is a "Name|*.ext|..." list; initial may be empty. On entry the path of
  // open_file holds where the chooser starts (a folder ending in a separator, a
  // file, or empty).
  int (*open_file)(CadHwnd window, const char* title, const char* filter, char* path, int capacity) = nullptr;
  int (*save_file)(CadHwnd window, const char* title, const char* filter, const char* initial,
                   char* path, int capacity) = nullptr;
  // Receives every request the engine makes of the host, and diagnostics.
  void (*log)(const char* line) = nullptr;
  // Shows a popup menu at a client pixel of window; returns the chosen command or 0.
  // items holds count texts and command ids (0 a separator).
  int (*popup_menu)(CadHwnd window, int x, int y, const char* const* texts, const int* commands, int count) = nullptr;
  // Moves the system cursor to a client pixel of window.
  void (*warp_cursor)(CadHwnd window, int x, int y) = nullptr;
  // Private clipboard: stores or fetches a block of bytes under a format name;
  // get returns the size (copying at most capacity bytes), 0 when empty.
  int (*clipboard_set)(const char* format, const void* data, int size) = nullptr;
  int (*clipboard_get)(const char* format, void* data, int capacity) = nullptr;
  // Size of the screen in pixels.
  void (*screen_size)(int* width, int* height) = nullptr;
  // Makes the host's GL context for the engine current (1) or releases it (0).
  int (*gl_make_current)(CadHwnd window, int current) = nullptr;
};
