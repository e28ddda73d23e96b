#include "platform/host_provider.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/handles.h"
#include "platform/platform_state.h"

namespace {
std::map<int, std::string>& HostTexts() {
  static std::map<int, std::string> texts;
  return texts;
}

// The engine's own texts, for the ids the host leaves unset: the undo and redo
// commands' notes, the selection searches' dialog and count message and the
// selection status line.
const char* OwnText(int id) {
  static const struct {
    int id;
    const char* text;
  } kTexts[] = {
      {107, "Nothing to undo."},
      {108, "Nothing to redo."},
      {123, "Select"},
      {124, "Entities selected: %d"},
      {125, "Entity id:"},
      {126, "User value:"},
      {127, "Text to find:"},
      {302, "%d found, %d in the selection"},
  };
  for (const auto& t : kTexts)
    if (t.id == id) return t.text;
  return nullptr;
}
}  // namespace

void vdSetHostProvider(const HostProvider& p) { vdPlatform().provider = p; }
const HostProvider& vdGetHostProvider() { return vdPlatform().provider; }

void vdHostLog(const char* fmt, ...) {
  char line[1024];
  va_list ap;
  va_start(ap, fmt);
  std::vsnprintf(line, sizeof line, fmt, ap);
  va_end(ap);
  const HostProvider& host = vdPlatform().provider;
  if (host.log) host.log(line);
  else std::fprintf(stderr, "drafcore: %s\n", line);
}

int vdMessageBox(void* window, const char* text, const char* title, uint32_t style) {
  vdHostLog("message box \"%s\": %s", title ? title : "", text ? text : "");
  const HostProvider& host = vdPlatform().provider;
  if (host.message_box) return host.message_box(vdWindowHandle(window), text, title, style);
  // No host: never block; a question is answered with its negative.
  uint32_t kind = style & 0xF;
  if (kind == kMbYesNo) return kIdNo;
  if (kind == kMbYesNoCancel || kind == kMbOkCancel) return kIdCancel;
  return kIdOk;
}

int vdHostOpenFile(void* window, const char* title, const char* filter, char* path, int capacity) {
  vdHostLog("open-file dialog \"%s\"", title ? title : "");
  const HostProvider& host = vdPlatform().provider;
  if (host.open_file) return host.open_file(vdWindowHandle(window), title, filter, path, capacity);
  return 0;
}

int vdHostSaveFile(void* window, const char* title, const char* filter, const char* initial, char* path,
                   int capacity) {
  vdHostLog("save-file dialog \"%s\" (%s)", title ? title : "", initial ? initial : "");
  const HostProvider& host = vdPlatform().provider;
  if (host.save_file) return host.save_file(vdWindowHandle(window), title, filter, initial, path, capacity);
  return 0;
}

namespace vdtext {
size_t Utf8Prefix(std::string_view utf8, size_t max);  // db/text_convert.h
}  // namespace vdtext

const char* vdLoadString(int id, int max_len) {
  static char buf[320];
  const char* src = "?";
  if (id > 0) {
    auto it = HostTexts().find(id);
    if (it != HostTexts().end()) src = it->second.c_str();
    else if (const char* own = OwnText(id)) src = own;
  }
  // At most the bytes asked for (1..300; any other maximum: 300) in the 320-byte buffer.
  constexpr int kMaxBytes = 300;
  const int limit = max_len > 0 && max_len <= kMaxBytes ? max_len : kMaxBytes;
  std::snprintf(buf, static_cast<size_t>(limit) + 1, "%s", src);
  // A cut text keeps its characters whole: a sequence the limit split is left out.
  buf[vdtext::Utf8Prefix(src, std::strlen(buf))] = 0;
  return buf;
}

void vdSetHostString(int id, const char* text) {
  constexpr size_t kMaxHostTexts = 100000;
  auto& texts = HostTexts();
  if (!text) {
    texts.erase(id);
    return;
  }
  auto it = texts.find(id);
  if (it != texts.end()) it->second = text;
  else if (texts.size() < kMaxHostTexts) texts.emplace(id, text);  // a full table drops new ids
}

namespace {
std::string& Title() {
  static std::string title = "Tervo";
  return title;
}
}  // namespace

void vdSetMessageTitle(const char* title) { Title() = title ? title : ""; }
const char* vdMessageTitle() { return Title().c_str(); }
