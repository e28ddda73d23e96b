#pragma once
// The CAD interface's layouts (which panels and toolbars are shown, where the
// floating ones stand, the tools column's width) as the operator arranges
// them: a change is stored with the settings at the end of the frame, once the
// left button is up, so that a drag is saved once when it ends.
#include <functional>
#include <string>

#include "app/foundation/cad_ui_state.h"

namespace lumetra {

class FrameActions;

class CadUiLayouts {
 public:
  struct Host {
    // Stores the settings (which take the layouts first, through Take).
    std::function<void(const char* reason)> save;
    // What waits for the end of a frame.
    FrameActions* frameActions = nullptr;
  };
  explicit CadUiLayouts(Host host) : host_(std::move(host)) {}

  CadUiState& State() { return state_; }
  const CadUiState& State() const { return state_; }
  // The layouts read from the settings' text (the defaults where it says nothing).
  void Load(const std::string& jsonText) { ParseCadUiState(state_, jsonText); }
  // The operator changed them: saved at the end of the first frame without a
  // left button held.
  void MarkChanged();
  bool Changed() const { return changed_; }
  // The layouts as the settings' text; the change counts as stored.
  std::string Take();

 private:
  Host host_;
  CadUiState state_;
  bool changed_ = false;
};

}  // namespace lumetra
