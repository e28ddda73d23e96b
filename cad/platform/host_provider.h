// The host provider table: the few interactive services the engine asks of its
// host (message boxes, file dialogs, host texts). The host fills the table once;
// without a host every request is logged and answered "cancel"/"no" at once.
#pragma once
#include <cstdint>
#include <string>

#include "platform/host_table.h"

// Message box kinds and answers (the values of the Windows message box, which the
// host interface keeps).
enum : uint32_t {
  kMbOk = 0x0, kMbOkCancel = 0x1, kMbYesNoCancel = 0x3, kMbYesNo = 0x4,
  kMbIconError = 0x10, kMbIconQuestion = 0x20, kMbIconWarning = 0x30, kMbIconInfo = 0x40,
  kMbTopmost = 0x40000, kMbTaskModal = 0x2000,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdYes = 6, kIdNo = 7 };

// Installs the host's table (null entries keep the non-blocking defaults).
void vdSetHostProvider(const HostProvider& p);
const HostProvider& vdGetHostProvider();

// Each logs the request, then asks the host or answers the default.
int vdMessageBox(void* window, const char* text, const char* title, uint32_t style);
int vdHostOpenFile(void* window, const char* title, const char* filter, char* path, int capacity);
int vdHostSaveFile(void* window, const char* title, const char* filter, const char* initial,
                   char* path, int capacity);
void vdHostLog(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Host texts: the user-interface text of a numeric id set by the host, else the
// engine's own text of that id; "?" when neither has one or id <= 0. The result lives in one static buffer of 320 bytes until the next call.
const char* vdLoadString(int id, int max_len = 320);
// Stores (or with null removes) the host text of an id.
void vdSetHostString(int id, const char* text);
// The application title, the caption of the engine's message boxes ("Tervo" at load).
const char* vdMessageTitle();
void vdSetMessageTitle(const char* title);
