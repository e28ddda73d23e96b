// Process-wide lists the host keeps through the engine: recently used files and
// the keyboard accelerators of the CAD window.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "api/api_common.h"
#include "dialogs/dlg_frame.h"
#include "dialogs/dlg_recent.h"
#include "editor/edit_view.h"
#include "platform/host_services.h"

namespace {

constexpr int kMaxAccelerators = 100;

struct DefaultKey {
  int command, key, mods;
};
constexpr DefaultKey kDefaultKeys[] = {
    {102, 'E', 2},    {125, 'P', 2},    {812, 'T', 2},    {106, 'W', 2},    {301, 'Z', 2},    {302, 'Y', 2},
    {303, 'X', 2},    {304, 'C', 2},    {305, 'V', 2},    {103, 0x6B, 2},   {104, 0x6D, 2},   {113, 0x25, 2},
    {114, 0x27, 2},   {115, 0x26, 2},   {116, 0x28, 2},   {121, 0x22, 2},   {122, 0x21, 2},   {123, 0x24, 2},
    {124, 0x23, 2},   {911, 0x1B, 0},   {311, 0x2E, 0},   {5092, 'S', 3},   {5093, 'C', 3},   {5095, 0x26, 3},
    {5096, 0x28, 3},  {5100, '1', 3},   {5101, '2', 3},   {5102, '3', 3},   {5103, '4', 3},   {5104, '5', 3},
};

}  // namespace

extern "C" {

CAD_API int CadRecentLoad(const char* path) { return vdRecentLoad(path); }

CAD_API int CadRecentAdd(const char* path) { return vdRecentAdd(path); }

CAD_API int CadRecentSave(void) { return vdRecentSave(); }

// The chosen path goes into the buffer (256 bytes). choice, when given, is the
// caller's option: the dialog shows it as a check box and gives it back on OK.
// Without a dialog host the list is offered through the host's popup menu, which
// leaves the option as it was.
CAD_API int CadRecentDialogSized(CadHwnd owner, char* buffer, int capacity, int* choice) {
  const std::vector<std::string>& p = vdRecentPaths();
  if (!buffer || capacity < 1) return 0;
  buffer[0] = 0;  // also for an empty list, which shows no dialog
  if (p.empty()) return 0;
  std::string chosen;
  int ok = 0;
  int option = choice ? *choice : 0;
  if (vdGetDialogProvider()) {  // the host draws the dialog
    ok = vdRecentDialog(owner, &chosen, choice ? &option : nullptr);
  } else {
    std::vector<const char*> texts;
    std::vector<int> ids;
    for (size_t i = 0; i < p.size(); ++i) {
      texts.push_back(p[i].c_str());
      ids.push_back(int(i) + 1);
    }
    const int picked = vdHostPopupMenu(owner, 0, 0, texts.data(), ids.data(), int(p.size()));
    if (picked > 0 && picked <= int(p.size())) {
      chosen = p[size_t(picked - 1)];
      ok = 1;
    }
  }
  // A path cut to the caller's buffer would name another file.
  if (!ok || chosen.size() >= size_t(capacity)) return 0;
  std::snprintf(buffer, size_t(capacity), "%s", chosen.c_str());
  if (choice) *choice = option;
  return 1;
}

CAD_API int CadRecentDialog(CadHwnd owner, char* buffer, int* choice) {
  return CadRecentDialogSized(owner, buffer, 256, choice);
}

CAD_API int CadAccelSetKey(int command, int key, int mods) {
  if (!vdCommandHasKey(command) && vdCountAccelerators() >= kMaxAccelerators) return 0;
  vdSetCommandKey(command, key, mods & 3);
  return 1;
}

CAD_API void CadAccelSetDefault(void) {
  vdClearAccelerators();
  for (const DefaultKey& k : kDefaultKeys) vdSetCommandKey(k.command, k.key, k.mods);
}

}  // extern "C"
