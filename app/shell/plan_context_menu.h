#pragma once
// The plan's right-click menu: the CAD host's menu (the selection's commands,
// or repeat, zoom, pan, undo and redo) over this program's own plan items.
#include <functional>
#include <string>
#include <vector>

#include "app/cadhost/panels/context_menu.h"
#include "app/shell/menu_model.h"

namespace qv3d::cadviews {
class MainMonoWcsView;
}

namespace lumetra {

class PlanContextMenu {
 public:
  struct Host {
    // A drawing is open and no modal job runs.
    std::function<bool()> ready;
    std::function<qv3d::cadviews::MainMonoWcsView*()> cadView;
    std::function<bool()> hasBlock;
    // The right click fell on the selection.
    std::function<bool()> onSelection;
    std::function<bool()> hasLastCommand;
    std::function<bool()> canUndo;
    std::function<bool()> canRedo;
    std::function<bool(int id, const char* name)> runCommand;
    // Frames the block on the plan (and brings a 3D view back over it).
    std::function<void()> frameBlock;
    std::function<void()> startVisit;
    std::function<std::string()> visitShortcut;
    std::function<void()> openVertexEditor;
    // Closes the selected polyline as the entity editing does (the entity
    // stays selected); true when the engine closed it.
    std::function<bool()> closeSelectedPolyline;
    std::function<void()> repeatLast;
    std::function<void(const std::string&)> status;
  };
  explicit PlanContextMenu(Host host) : host_(std::move(host)) {}

  // Draws the popup "##PlanContext" when it is open.
  void Draw();
  // The plan view's own items, after the zoom and the pan.
  std::vector<MenuEntry> Entries();
  qv3d::ui::CadContextMenuHost MenuHost();

  bool IsOpen() const { return open_; }
  // The menu closes on the next frame.
  void RequestClose() { closeRequested_ = true; }
  // The translation key of the item last chosen.
  const std::string& LastChoice() const { return lastChoice_; }

 private:
  Host host_;
  bool open_ = false;
  bool closeRequested_ = false;
  std::string lastChoice_;
};

}  // namespace lumetra
