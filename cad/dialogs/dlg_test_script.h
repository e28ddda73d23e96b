#pragma once
// Test helper: a scripted dialog host. Each answer takes the next step, which
// sees the form the engine asked with and may edit it; with no step left the
// form is cancelled.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "dialogs/dlg_frame.h"
#include "platform/host_provider.h"

namespace dlg_test {

using Step = std::function<int(CadDlgForm&)>;

inline std::vector<Step>& Steps() {
  static std::vector<Step> steps;
  return steps;
}

// Called with every form the engine shows without waiting for an answer (its
// progress lines); such a form takes no step.
inline std::function<void(const CadDlgForm&)>& OnShown() {
  static std::function<void(const CadDlgForm&)> shown;
  return shown;
}

inline int Scripted(CadHwnd, CadDlgForm* form) {
  if (form->show_only) {
    if (OnShown()) OnShown()(*form);
    return 0;
  }
  std::vector<Step>& steps = Steps();
  if (steps.empty()) return kVdDlgCancel;
  Step s = steps.front();
  steps.erase(steps.begin());
  return s(*form);
}

// The field with this id (separators skipped); a failure and a blank field when none.
inline CadDlgField* Field(CadDlgForm& f, int id) {
  for (int i = 0; i < f.field_count; ++i)
    if (f.fields[i].id == id && f.fields[i].kind != CAD_DLG_SEPARATOR) return &f.fields[i];
  ADD_FAILURE() << "no field " << id << " in dialog " << f.id;
  static CadDlgField none{};
  return &none;
}

// Whether the form holds a field with this id.
inline bool Has(const CadDlgForm& f, int id) {
  for (int i = 0; i < f.field_count; ++i)
    if (f.fields[i].id == id && f.fields[i].kind != CAD_DLG_SEPARATOR) return true;
  return false;
}

// How many rows of item k's row sample are opaque at the sample's middle column:
// the thickness of a lineweight row's line.
inline int RowSampleThickness(const CadDlgField* f, int k) {
  int rows = 0;
  for (int y = 0; y < f->height; ++y)
    rows += (f->pixels[(size_t(k) * size_t(f->height) + size_t(y)) * size_t(f->width) + size_t(f->width / 2)] >> 24) ==
            0xFF;
  return rows;
}

// Types text into the field with this id.
inline void Type(CadDlgForm& f, int id, const char* text) { std::snprintf(Field(f, id)->text, 256, "%s", text); }

// Installs a host whose message boxes are answered with the answer and kept,
// in order, in the list returned.
inline std::vector<std::string>& CaptureMessages(int answer = kIdOk) {
  static std::vector<std::string> messages;
  static int reply = kIdOk;
  messages.clear();
  reply = answer;
  HostProvider host;
  host.message_box = [](CadHwnd, const char* text, const char*, uint32_t) {
    messages.push_back(text);
    return reply;
  };
  vdSetHostProvider(host);
  return messages;
}

// The steps that Scripted takes, for the tests' own scripts.
inline std::vector<Step>& g_steps = Steps();

}  // namespace dlg_test
