// The host provider table: the few interactive services the engine asks of its
// host (message boxes, file dialogs, host texts). The host fills the table once;
// without a host every request is logged and answered "cancel"/"no" at once.
#pragma once
#include <cstdint>
#include <string>

// Message box kinds and answers (the values of the Windows message box, which the
// host interface keeps).
enum : uint32_t {
  kMbOk = 0x0, kMbOkCancel = 0x1, kMbYesNoCancel = 0x3, kMbYesNo = 0x4,
  kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInfo = 0x40,
  kMbTopmost = 0x40000, kMbTaskModal = 0x2000,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

struct HostProvider {
  // Shows a message; returns kIdOk/kIdCancel/kIdYes/kIdNo. Texts are UTF-8.
  int (*message_box)(void* window, const char* text, const char* title, uint32_t style) = nullptr;
  // File dialogs: fill path (UTF-8, capacity bytes) and return 1, or 0 when dismissed.
  // filter is a "Name|*.ext|..." list; initial may be empty.
  int (*open_file)(void* window, const char* title, const char* filter, char* path, int capacity) = nullptr;
  int (*save_file)(void* window, const char* title, const char* filter, const char* initial,
                   char* path, int capacity) = nullptr;
  // Receives every request the engine makes of the host, and diagnostics.
  void (*log)(const char* line) = nullptr;
  // Shows a popup menu at a client pixel of window; returns the chosen command or 0.
  // items holds count texts and command ids (0 a separator).
  int (*popup_menu)(void* window, int x, int y, const char* const* texts, const int* commands, int count) = nullptr;
  // Moves the system cursor to a client pixel of window.
  void (*warp_cursor)(void* window, int x, int y) = nullptr;
  // Private clipboard: stores or fetches a block of bytes under a format name;
  // get returns the size (copying at most capacity bytes), 0 when empty.
  int (*clipboard_set)(const char* format, const void* data, int size) = nullptr;
  int (*clipboard_get)(const char* format, void* data, int capacity) = nullptr;
  // Size of the screen in pixels.
  void (*screen_size)(int* width, int* height) = nullptr;
  // Makes the host's GL context for the engine current (1) or releases it (0).
  int (*gl_make_current)(void* window, int current) = nullptr;
};

// Installs the host's table (null entries keep the non-blocking defaults).
void vdSetHostProvider(const HostProvider& p);
const HostProvider& vdGetHostProvider();

// Each logs the request, then asks the host or answers the default.
int vdMessageBox(void* window, const char* text, const char* title, uint32_t style);
int vdHostOpenFile(void* window, const char* title, const char* filter, char* path, int capacity);
int vdHostSaveFile(void* window, const char* title, const char* filter, const char* initial,
                   char* path, int capacity);
void vdHostLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Host texts: the user-interface text of a numeric id set by the host; "?" when unknown
// or id <= 0. The result lives in one static buffer of 320 bytes until the next call.
const char* vdLoadString(int id, int max_len = 320);
// Stores (or with null removes) the host text of an id.
void vdSetHostString(int id, const char* text);
// The application title, the caption of the engine's message boxes ("Tervo" at load).
const char* vdMessageTitle();
void vdSetMessageTitle(const char* title);
