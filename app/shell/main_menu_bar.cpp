// The main menu bar with its File, Stereo, Cloud and Help menus and the about
// window. Each menu is built as data for the current state (menu_model.h) and
// drawn by one drawer.
#include "app/shell/main_menu_bar.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "app/assistant/ask_buttons.h"
#include "app/cadhost/main_mono_wcs_view.h"
#include "app/cadhost/panels/cad_entity_windows.h"
#include "app/cadhost/panels/context_menu.h"
#include "app/cadhost/panels/drawing_levels_panel.h"
#include "app/cadhost/panels/vertex_editor.h"
#include "app/dense/dense_controller.h"
#include "app/features/feature_coding.h"
#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/shell/app_shell.h"
#include "app/terrain/accuracy_controller.h"
#include "app/terrain/map_update_dialog.h"
#include "app/terrain/terrain_check_tool.h"
#include "app/terrain/terrain_contours.h"
#include "app/shell/reference_import.h"
#include "pg/ground/coarse_surface.h"
#include "app/support/user_guide.h"
#include "app/triangulation/bundle_view_window.h"
#include "app/support/support_dialog.h"
#include "app/support/tutorial_player.h"
#include "app/shell/menu_model.h"
#include "app/shell/program_main.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

namespace {

// Tooltip key shared by the entries built through Unavailable; it is a translation key, like the
// other tooltip arguments in these tables, not the shown text.
constexpr const char* kUnavailable = "lmtr.feature.unavailable";

// An item of a part the program does not have yet: shown, disabled, and saying so.
MenuEntry Unavailable(std::string key) { return MenuItem(std::move(key), false, nullptr, kUnavailable); }

// An item of the drawing exchange: disabled and saying so until it is joined.
MenuEntry Transfer(std::string key, bool enabled, bool joined, std::function<void()> action,
                   std::string tooltip = {}) {
  // While joined is false the caller's enabled, action and tooltip are dropped, so an open drawing
  // alone does not enable the entry. The callers derive joined from a callback of the transfer
  // dialogs: with beginExport null, both export rows come out disabled. Only one branch of the
  // conditional runs, so key is moved from once.
  return joined ? MenuItem(std::move(key), enabled, std::move(action), std::move(tooltip)) : Unavailable(std::move(key));
}

// The names the about window shows.
constexpr const char* kProducer = "Lumetra";
constexpr const char* kAuthor = "the Lumetra developers";

// Codes in menu order. Each is appended to "lang." for its label key, so "it" needs a text under
// "lang.it", and each is compared with the stored preference as it stands, so it must be spelt in
// the form NormalizeLanguageCode gives.
constexpr const char* kLanguages[] = {"auto", "en", "it", "fr", "de", "es", "pt"};

}  // namespace

// Builds the File menu from the state at this moment. Draw calls it only while the menu is open,
// so enabled flags and check marks are worked out anew for each frame that shows them. The actions
// run later, on a click, and mostly read shell_ again instead of relying on values captured here.
std::vector<MenuEntry> MainMenuBar::FileMenuEntries() {
  const bool drawing = shell_.DrawingReady();
  std::vector<MenuEntry> recent;
  // An empty list still yields one row, a disabled note, so the submenu can stay enabled and has
  // something to show.
  if (shell_.settings.recentProjects.empty()) {
    recent.push_back(MenuItem("lmtr.menu.file.recent_none", false, nullptr));
  } else {
    for (const std::string& path : shell_.settings.recentProjects) {
      // path is captured by value: the loop variable refers into settings.recentProjects, while
      // the action runs after this loop has ended and may run after that list has changed. The
      // inner callback takes its own copy for the same reason, as the guard may hold it for longer
      // than the click.
      MenuEntry e = MenuItem("lmtr.menu.file.recent_item", true, [this, path] {
        shell_.projectWindows.opening.GuardUnsaved([this, path] {
          try {
            // The conversion from the stored text and the opening are both inside the try, so a
            // stored name that cannot become a path ends as a message to the operator. Uncaught,
            // the exception would leave through the code that runs this callback, in the middle of
            // a drawn frame.
            shell_.OpenProject(PathFromUtf8(path));
          } catch (const std::exception&) {
            shell_.ShowError("not a valid folder name: " + path);
          }
        });
      });
      // The rows share one translation key, so the label is what tells them apart; it is set to
      // the stored path itself.
      e.label = path;
      recent.push_back(std::move(e));
    }
  }
  // The order here is the order on screen. Two conditions recur: drawing, for what works on the
  // open drawing, and no modalJob, for what must not start during a running job. Items that can
  // begin without a project, such as new, open and exit, are enabled outright.
  return {
      MenuItem("lmtr.menu.file.new_project", true, [this] { shell_.projectWindows.newProjectFlow.Request(); }),
      MenuItem("lmtr.menu.file.open_project", true, [this] { shell_.RequestOpenProjectDialog(); }),
      MenuItem(
          "lmtr.menu.file.open_legacy", true, [this] { shell_.projectWindows.newProjectFlow.RequestLegacyProject(); },
          "lmtr.menu.file.open_legacy_tip"),
      // Without a project the photographs to orient start a new one.
      MenuItem(
          "lmtr.menu.file.at", !shell_.triangulationWindows.DialogOpen(),
          [this, drawing] {
            // The captured flag dates from the building of the entry, which is the frame the
            // operator clicked in. With a drawing the orientation dialog opens on an empty
            // request; without one the click leads to the new project flow.
            if (drawing) {
              shell_.triangulationWindows.Open({});
            } else {
              shell_.projectWindows.newProjectFlow.Request();
            }
          },
          "lmtr.menu.file.at_tip"),
      Submenu("lmtr.menu.file.recent", true, std::move(recent)),
      MenuSeparator(),
      Transfer("lmtr.menu.file.import_cad", drawing, shell_.drawingWindows.transferDialogs.Transfer().beginImport != nullptr,
               [this] { shell_.drawingWindows.transferDialogs.RequestImport(); }, "lmtr.menu.file.import_cad_tip"),
      MenuItem(
          "drawlevels.add_reference", drawing && !shell_.modalJob,
          [this] {
            // A false result alone does not tell why no import began. The busy message is
            // therefore shown only when an import is in fact running; for another cause the status
            // line is left as it is here.
            if (!RequestDrawingLevelImport(shell_.session, shell_.window) && IsDrawingLevelImportRunning())
              shell_.SetStatus(Translate("lmtr.drawlevels.busy"));
          },
          "drawlevels.add_reference.tip"),
      MenuCheck("drawlevels.menu", *DrawingLevelsPanelOpenFlag(), drawing,
                [] { *DrawingLevelsPanelOpenFlag() = !*DrawingLevelsPanelOpenFlag(); }),
      MenuItem(
          "lmtr.menu.file.nearby_drawings", drawing && !shell_.modalJob, [this] { shell_.projectWindows.nearby.OpenFromMenu(); },
          "lmtr.menu.file.nearby_drawings_tip"),
      MenuCheck(
          "lmtr.mapupd.menu", shell_.terrainWindows.MapUpdate() && shell_.terrainWindows.MapUpdate()->open,
          drawing && !shell_.modalJob, [this] { shell_.terrainWindows.OpenMapUpdate(); }, "lmtr.mapupd.menu_tip"),
      Transfer("lmtr.menu.file.export_cad", drawing, shell_.drawingWindows.transferDialogs.Transfer().beginExport != nullptr,
               [this] { shell_.drawingWindows.transferDialogs.RequestExport(false); }),
      Transfer("lmtr.menu.file.export_gis", drawing, shell_.drawingWindows.transferDialogs.Transfer().beginExport != nullptr,
               [this] { shell_.drawingWindows.transferDialogs.RequestExport(true); }),
      MenuSeparator(),
      MenuItem(
          "lmtr.menu.file.import_photo", drawing && !shell_.modalJob, [this] { shell_.projectWindows.blocks.OpenPhotoImport(); },
          "lmtr.menu.file.import_photo_tip"),
      Submenu("lmtr.blocks.menu", shell_.ProjectOpen() && shell_.DrawingReady(), shell_.projectWindows.blocks.MenuEntries()),
      // The bundle view shows the oriented block, not the drawing: it is on while the
      // active orientation holds its file, and always while open so it can be closed.
      MenuCheck(
          "lmtr.menu.file.bundle_view", shell_.settings.bundleViewOpen,
          shell_.settings.bundleViewOpen ||
              (shell_.ProjectOpen() && triangulation::BundleViewFileExists(shell_.ProjectFolder())),
          [this] {
            // The target state is worked out at the click and passed for both arguments, so
            // opening sends true, true and closing sends false, false.
            const bool open = !shell_.settings.bundleViewOpen;
            shell_.triangulationWindows.SetBundleViewOpen(open, open);
          },
          "lmtr.menu.file.bundle_view_tip"),
      WithShortcut(MenuCheck("lmtr.triage.menu", shell_.projectWindows.triageWindow.IsOpen(), drawing,
                             [this] { shell_.projectWindows.triageWindow.Open(); }, "lmtr.triage.menu_tip"),
                   ActionShortcutText(shell_.settings, "tools.projectTriage")),
      MenuCheck(
          "lmtr.menu.file.project_tree", shell_.settings.projectTreeOpen, true,
          [this] {
            // The flag is flipped first, so the reason below describes the new state: a closed
            // tree becomes true and is saved as "project tree opened". Swapping the two lines
            // would reverse the texts.
            shell_.settings.projectTreeOpen = !shell_.settings.projectTreeOpen;
            shell_.SaveSettings(shell_.settings.projectTreeOpen ? "project tree opened" : "project tree closed");
          },
          "lmtr.menu.file.project_tree_tip"),
      MenuCheck(
          // Points are measured before the first orientation too: the open
          // project is enough.
          "lmtr.menu.file.gcp", shell_.triangulationWindows.GroundPointsOpen(), shell_.ProjectOpen(),
          [this] { shell_.triangulationWindows.SetGroundPointsOpen(!shell_.triangulationWindows.GroundPointsOpen()); },
          "lmtr.menu.file.gcp_tip"),
      MenuItem("lmtr.menu.file.at_report", shell_.ProjectOpen() && !shell_.triangulationWindows.Report().empty(),
               [this] { shell_.triangulationWindows.OpenReport(); }),
      MenuSeparator(),
      WithShortcut(MenuItem("lmtr.menu.file.save", drawing, [this] { shell_.SaveProject(); }),
                   ActionShortcutText(shell_.settings, "app.save")),
      WithShortcut(MenuItem(
                       "lmtr.menu.file.save_as", drawing && !shell_.modalJob, [this] { shell_.projectWindows.saveAs.Request(); },
                       "lmtr.menu.file.save_as_tip"),
                   ActionShortcutText(shell_.settings, "app.saveAs")),
      MenuItem("lmtr.menu.file.close_project", drawing,
               [this] {
                 // Closing runs as the guard's callback, so it takes place only if the guard goes
                 // on to call it. The status line is emptied after the close and not before, so
                 // that a text set while closing does not remain.
                 shell_.projectWindows.opening.GuardUnsaved([this] {
                   shell_.CloseProject();
                   shell_.SetStatus("");
                 });
               }),
      MenuSeparator(),
      WithShortcut(MenuItem("lmtr.menu.file.exit", true, [this] { shell_.quit.Request(); }), "Alt+F4"),
  };
}

// Builds the Help menu. Unlike the other three builders it is called on each frame that draws the
// bar, even with the menu closed, because Draw passes its result as an argument; work added here
// is paid for continuously.
std::vector<MenuEntry> MainMenuBar::HelpMenuEntries() {
  std::vector<MenuEntry> languages;
  // The check mark follows the stored preference and not the active language. With "auto"
  // preferred, "auto" is marked, even though the texts are shown in one particular language.
  const std::string current = UiLanguagePreference();
  for (const char* code : kLanguages) {
    const std::string key = std::string("lang.") + code;
    // Capturing the pointer code by value is enough: it points to a string literal in kLanguages,
    // which lasts as long as the program, so the action can use it after this function has
    // returned.
    languages.push_back(MenuCheck(key, current == code, true, [this, code] { ChooseLanguage(code); }));
  }
  // The support package's tooltip shows on plain hover, without the delay.
  MenuEntry supportPackage =
      MenuItem("menu.help.support_package", true, [] { OpenSupportDialog(); }, "menu.help.support_package_tooltip");
  supportPackage.tooltipAtOnce = true;
  // The argument of OpenManual is a topic within the guide; the empty string asks for the guide
  // without a topic. The tutorial row is also disabled while a tutorial is active, which keeps a
  // second one from starting over the first.
  return {
      MenuSeparator(),
      WithShortcut(MenuItem("lmtr.menu.help.manual", true, [this] { OpenManual(""); }),
                   ActionShortcutText(shell_.settings, "help.manual")),
      MenuItem("lmtr.menu.help.manual_shortcuts", true, [this] { OpenManual("shortcuts"); }),
      MenuItem("lmtr.menu.help.manual_lm64", true, [this] { OpenManual("from-lumetra64"); }),
      // A tutorial plays on the open drawing, one at a time.
      MenuItem(
          "menu.help.tutorial_cad", shell_.DrawingReady() && !shell_.modalJob && !TutorialPlayer::IsActive(),
          [this] { shell_.drawingWindows.tutorial.Open(); }, "menu.help.tutorial_cad_tip"),
      MenuItem("lmtr.menu.help.manual_troubleshooting", true, [this] { OpenManual("troubleshooting"); }),
      supportPackage,
      MenuSeparator(),
      Submenu("lmtr.menu.help.language", true, std::move(languages)),
      MenuSeparator(),
      MenuItem("lmtr.menu.help.about", true, [this] { aboutOpen_ = true; }),
  };
}

void MainMenuBar::ChooseLanguage(const std::string& code) {
  // Choosing the language already preferred ends here, without a log line or a write of the
  // settings. The code is normalised before the comparison, so another spelling of the same
  // preference counts as no change too.
  if (UiLanguagePreference() == NormalizeLanguageCode(code)) return;
  // The steps depend on their order: the setting is stored in normalised form, then made active,
  // and only then is the status line asked to renew itself, since its text has to come from the
  // new language. Saving comes last, with the change in place.
  shell_.settings.uiLanguage = NormalizeLanguageCode(code);
  SetUiLanguage(shell_.settings.uiLanguage);
  LogInfo("[ui] language preference=%s active=%s", UiLanguagePreference().c_str(), ActiveLanguage().c_str());
  shell_.StatusInNewLanguage();
  shell_.SaveSettings("language changed from Help > Language");
}

void MainMenuBar::OpenManual(const std::string& topic) {
  std::string problem;
  // Two outcomes are told apart. An empty result means no guide could be opened, and a fixed
  // translated message is shown whatever problem holds. A result together with a problem text
  // means something was opened but with a remark, and that remark is shown.
  if (OpenUserGuide(ActiveLanguage(), topic, &problem).empty()) {
    shell_.SetStatus(Translate("lmtr.help.manual_missing"));
  } else if (!problem.empty()) {
    shell_.SetStatus(problem);
  }
}

// Builds the whole Stereo menu in three stages: the conditions are read once into locals, the
// submenus are filled as separate lists, and the return statement puts them in order. The locals
// decide what is enabled and checked in this frame; the toggles read the current value again when
// clicked, so they flip what is then set.
std::vector<MenuEntry> MainMenuBar::StereoMenuEntries() {
  const bool drawing = shell_.DrawingReady();
  const bool pair = shell_.stereo.link->HasPair();
  // The geometry can be null, and it can exist without being ready. Both cases make geometryValid
  // false, so the entries below test that one flag instead of the pointer.
  imagestereo::StereoViewGeometry* g = shell_.stereo.link->Geometry();
  const bool geometryValid = g && g->ready;
  // live needs the stereo switched on as well as a ready geometry. Items that only need an image
  // pair on view, such as zooming, use geometryValid instead and remain usable with the stereo
  // off.
  const bool live = shell_.stereo.switches.On() && geometryValid;
  const bool onCloud = shell_.stereo.link->Navigation() == StereoNavigation::Cloud;
  // A dense cloud, its surface model or the reference surface to navigate on.
  const bool cloudToNavigate = shell_.stereo.CloudNavigationAvailable();
  const bool output = shell_.stereo.outputLink->Created();
  // Pair commands act on an image pair, so they are disabled while navigating on the cloud, even
  // if a pair is still open underneath.
  const bool pairItems = pair && !onCloud;
  // A locked pair disables changing and excluding it, while the lock entry itself stays enabled
  // with pairItems, as it is the way to unlock.
  const bool locked = shell_.stereo.link->PairLocked();

  // Three things must be present: a drawing, a pair and a created output. With one of them missing
  // the entry is disabled, though its mark still shows the real state of the switch.
  MenuEntry on = MenuCheck("lmtr.menu.stereo.on", shell_.stereo.switches.On(), drawing && pair && output,
                           [this] { shell_.stereo.switches.SetOn(!shell_.stereo.switches.On(), "menu"); });
  // The condition repeats the enabling one above, so that the disabled entry explains what it
  // needs. The two have to be changed together.
  on.tooltip = drawing && pair && output ? "lmtr.menu.stereo.on_tip" : "lmtr.menu.stereo.on_tip_unavailable";

  // This entry and the cloud one behave as a pair of radio buttons. The current mode is checked
  // and disabled, the other is enabled if it can be entered: with images current, this one is
  // checked and cannot be clicked, and the cloud entry is open to a click when live and
  // cloudToNavigate hold.
  MenuEntry navImages = MenuCheck("lmtr.menu.stereo.nav_images", !onCloud, live && onCloud,
                                  [this] {
                                    // Going back to the images can be refused, for which
                                    // SetNavigation returns false. The mode may then be unchanged,
                                    // so the operator is told in the status line why the click had
                                    // no effect.
                                    if (!shell_.stereo.link->SetNavigation(StereoNavigation::Images)) {
                                      shell_.SetStatus(Translate("lmtr.menu.stereo.nav_images_failed"));
                                    }
                                  },
                                  "lmtr.menu.stereo.nav_images_tip");
  // One key toggles between the two modes, so the same shortcut text is shown on both entries; the
  // cloud entry copies it below.
  navImages.shortcut = ActionShortcutText(shell_.settings, "stereo.navToggle");
  MenuEntry navCloud = MenuCheck("lmtr.menu.stereo.nav_cloud", onCloud, live && !onCloud && cloudToNavigate,
                                 [this] { shell_.stereo.link->SetNavigation(StereoNavigation::Cloud); });
  navCloud.shortcut = navImages.shortcut;
  // onCloud is part of the test because the cloud may stop being available while it is navigated
  // on. The entry is then still the checked one, and the tooltip about a missing cloud would
  // contradict it.
  navCloud.tooltip = cloudToNavigate || onCloud ? "lmtr.menu.stereo.nav_cloud_tip"
                                                : "lmtr.menu.stereo.nav_cloud_tip_unavailable";
  MenuEntry overlay = MenuCheck("lmtr.menu.stereo.cad_overlay", shell_.stereo.link->CadOverlay(), true,
                                [this] {
                                  // The overlay belongs to the stereo link and not to the shell's
                                  // settings, so it is kept through SaveState. Settings held in
                                  // shell_.settings go through SaveSettings instead; using the
                                  // wrong one would leave the change unsaved by this click.
                                  shell_.stereo.link->SetCadOverlay(!shell_.stereo.link->CadOverlay());
                                  shell_.stereo.link->SaveState();
                                },
                                "lmtr.menu.stereo.cad_overlay_tip");
  overlay.shortcut = ActionShortcutText(shell_.settings, "stereo.cadOverlay");

  // The position of the entries matters here, because the restore entry is given its label by
  // index after the list is made. Restoring is enabled by the number of excluded pairs alone, so
  // it works without an open pair, when everything at hand has been excluded.
  std::vector<MenuEntry> pairMenu = {
      MenuCheck(
          "lmtr.menu.stereo.roaming", shell_.stereo.link->AutoPairChange(), pairItems,
          [this] { shell_.stereo.link->SetAutoPairChange(!shell_.stereo.link->AutoPairChange()); },
          "lmtr.menu.stereo.roaming_tip"),
      MenuCheck(
          "lmtr.menu.stereo.lock_pair", locked, pairItems,
          [this] { shell_.stereo.link->SetPairLocked(!shell_.stereo.link->PairLocked()); }, "lmtr.menu.stereo.lock_pair_tip"),
      MenuItem(
          "lmtr.menu.stereo.change_pair", pairItems && !locked, [this] { shell_.stereo.link->NextPairAtCursor(); },
          "lmtr.menu.stereo.change_pair_tip"),
      MenuItem(
          "lmtr.menu.stereo.exclude_pair", pairItems && !locked, [this] { shell_.stereo.link->ExcludeCurrentPair(); },
          "lmtr.menu.stereo.exclude_pair_tip"),
      MenuItem("lmtr.menu.stereo.restore_pairs", shell_.stereo.link->ExcludedPairCount() > 0,
               [this] { shell_.stereo.link->ClearExcludedPairs(); }),
      MenuCheck(
          "lmtr.menu.stereo.cross_strip", !shell_.stereo.link->SameStrip(), pairItems,
          [this] { shell_.stereo.link->SetSameStrip(!shell_.stereo.link->SameStrip()); }, "lmtr.menu.stereo.cross_strip_tip"),
      MenuCheck(
          "lmtr.menu.stereo.plan_oriented", shell_.stereo.link->PlanOriented(), pairItems,
          [this] { shell_.stereo.link->SetPlanOriented(!shell_.stereo.link->PlanOriented()); },
          "lmtr.menu.stereo.plan_oriented_tip"),
      MenuSeparator(),
      Submenu("lmtr.stereo.pair", drawing, {MenuCustom([this] { shell_.stereo.link->DrawPairMenu(); })}),
  };
  // Index 4 is the restore entry, after roaming 0, lock 1, change 2 and exclude 3. An entry
  // inserted before it must move this index too, or the count lands on the wrong row. With three
  // pairs excluded the text is formatted with 3; with none it shows 0 on a disabled row.
  pairMenu[4].label = TranslateFormat("lmtr.menu.stereo.restore_pairs", shell_.stereo.link->ExcludedPairCount());

  // Makes an action that flips one boolean setting and saves. The inner lambda captures a pointer
  // copied out of the reference, so it keeps pointing at the member of shell_.settings once this
  // call is over. Pass only such members: the address of a local would dangle by the time of the
  // click.
  auto saved = [this](bool& setting, const char* reason) {
    bool* flag = &setting;
    return [this, flag, reason] {
      *flag = !*flag;
      // Saved after the flip, so the written file holds the new value; reason is a literal at each
      // use and can be kept as a bare pointer.
      shell_.SaveSettings(reason);
    };
  };
  // The enabling conditions differ by need: zooming and centring want a ready geometry, the free
  // zone an open pair, roaming the live stereo, and plain preferences nothing. The zoom steps 1.25
  // and 0.8 are reciprocals, 1.25 x 0.8 = 1, so as factors one step in and one step out cancel.
  std::vector<MenuEntry> viewMenu = {
      MenuItem("lmtr.menu.stereo.centre_plan", geometryValid, [this] { shell_.plan.panel.CentreOnCursor(); }),
      MenuCheck("lmtr.menu.stereo.plan_footprints", shell_.settings.stereoPlanFootprints, true,
                saved(shell_.settings.stereoPlanFootprints, "pair footprints on the plan"),
                "lmtr.menu.stereo.plan_footprints_tip"),
      MenuItem(
          "lmtr.stereo.fit", pair, [this] { shell_.stereo.link->FitView(); }, "lmtr.stereo.fit_tip"),
      MenuCheck(
          "lmtr.menu.stereo.free_zone", shell_.stereo.link->FreeZoneOn(), pair,
          [this] {
            // The new value is read from the link at the click and then stored with the link's
            // state, as with the drawing overlay.
            shell_.stereo.link->SetFreeZone(!shell_.stereo.link->FreeZoneOn());
            shell_.stereo.link->SaveState();
          },
          "lmtr.menu.stereo.free_zone_tip"),
      WithShortcut(MenuCheck(
                       "lmtr.menu.stereo.visit_point", shell_.stereo.navigator->visitWindowOpen,
                       shell_.DrawingReady() && shell_.stereo.link->HasBlock(), [this] { shell_.plan.visit.Start(); },
                       "lmtr.menu.stereo.visit_point_tip"),
                   ActionShortcutText(shell_.settings, "stereo.visitPoint")),
      WithShortcut(MenuCheck(
                       "lmtr.menu.stereo.roam", shell_.plan.coupler.Roaming(), live,
                       [this] { shell_.plan.coupler.SetRoaming(!shell_.plan.coupler.Roaming(), "the Stereo menu"); },
                       "lmtr.menu.stereo.roam_tip"),
                   ActionShortcutText(shell_.settings, "stereo.roam")),
      MenuCheck("lmtr.menu.stereo.hints", shell_.settings.stereoNavHints, true,
                saved(shell_.settings.stereoNavHints, "hints inside the stereo"), "lmtr.menu.stereo.hints_tip"),
      MenuItem(
          "lmtr.menu.stereo.nav_card", true, [this] { shell_.stereo.navigator->cardRequested = true; },
          "lmtr.menu.stereo.nav_card_tip"),
      MenuCustom([this, pair] {
        // The widget needs both a pair and the free zone switched on. pair was captured when the
        // menu was built, while the zone is asked for here, so the slider follows a switch made
        // meanwhile.
        ImGui::BeginDisabled(!(pair && shell_.stereo.link->FreeZoneOn()));
        // Widths are given in font sizes, so the slider grows with the interface text instead of
        // being cut short at a larger scale.
        ImGui::SetNextItemWidth(9 * ImGui::GetFontSize());
        // The link keeps a fraction and the slider shows whole percent. Rounding matters: 0.58 x
        // 100 falls just below 58 in floating point, and plain truncation would show 57.
        int percent = static_cast<int>(std::lround(shell_.stereo.link->FreeZoneSize() * 100));
        if (ImGui::SliderInt(Translate("lmtr.menu.stereo.free_zone_size"), &percent, 30, 90, "%d%%")) {
          // The slider's range bounds dragging, but ImGui also lets a value be typed after
          // Ctrl+click, which may lie outside it. The conversion clamps: a typed 120 becomes 0.9.
          shell_.stereo.link->SetFreeZoneSize(FreeZoneSizeFromPercent(percent));
          shell_.stereo.link->SaveState();
        }
        // Has to be reached whether or not the slider changed, since ImGui requires each
        // BeginDisabled to be matched.
        ImGui::EndDisabled();
      },
                 "lmtr.menu.stereo.free_zone_size_tip"),
      Submenu("lmtr.menu.stereo.tone_menu", shell_.stereo.link->HasBlock(),
              {MenuCustom([this] { shell_.stereo.link->DrawToneMenu(); })}, "lmtr.menu.stereo.tone_menu_tip"),
      MenuCheck(
          "lmtr.menu.stereo.sync", shell_.settings.stereoPlanSync, true,
          [this] {
            shell_.settings.stereoPlanSync = !shell_.settings.stereoPlanSync;
            // Done when switching on as well as off, so a follow point from before the change does
            // not carry over into the new state.
            shell_.plan.coupler.DropFollowPoint();
            LogInfo("[stereo-sync] %s by the operator", shell_.settings.stereoPlanSync ? "on" : "off");
            shell_.SaveSettings("plan and stereo in step switched");
          },
          "lmtr.menu.stereo.sync_tip"),
      MenuCheck(
          "lmtr.menu.stereo.same_area", shell_.settings.stereoPlanSameArea, shell_.settings.stereoPlanSync,
          [this] {
            shell_.settings.stereoPlanSameArea = !shell_.settings.stereoPlanSameArea;
            // Requested after the setting has been flipped, in both directions. The entry itself
            // is enabled only while stereoPlanSync is on, as framing the same ground has a meaning
            // only with the two views in step.
            shell_.plan.coupler.RequestScaleFromPlan();
            LogInfo("[stereo-sync] same ground in plan and stereo %s by the operator",
                    shell_.settings.stereoPlanSameArea ? "on" : "off");
            shell_.SaveSettings("plan framing the stereo's ground switched");
          },
          "lmtr.menu.stereo.same_area_tip"),
      WithShortcut(MenuItem(
                       "lmtr.menu.stereo.zoom_in", geometryValid, [this] { shell_.plan.coupler.ZoomStereoStep(1.25); },
                       "lmtr.menu.stereo.zoom_tip"),
                   ActionShortcutText(shell_.settings, "stereo.zoomIn")),
      WithShortcut(MenuItem(
                       "lmtr.menu.stereo.zoom_out", geometryValid, [this] { shell_.plan.coupler.ZoomStereoStep(0.8); },
                       "lmtr.menu.stereo.zoom_tip"),
                   ActionShortcutText(shell_.settings, "stereo.zoomOut")),
      WithShortcut(MenuItem(
                       "lmtr.menu.stereo.zoom_one", geometryValid, [this] { shell_.plan.coupler.StereoOneToOne(); },
                       "lmtr.menu.stereo.zoom_tip"),
                   ActionShortcutText(shell_.settings, "stereo.oneToOne")),
      WithShortcut(MenuCheck(
                       "lmtr.menu.stereo.fine", shell_.settings.stereoFinePointing, true,
                       [this] { shell_.plan.coupler.ToggleFinePointing(); }, "lmtr.menu.stereo.fine_tip"),
                   ActionShortcutText(shell_.settings, "stereo.finePointing")),
      MenuCustom([this] {
        ImGui::SetNextItemWidth(10 * ImGui::GetFontSize());
        // ImGui edits a float, so the setting is copied into a local for this frame and written
        // back only if the slider reports a change; an untouched setting keeps its full precision.
        float gain = static_cast<float>(shell_.settings.stereoMouseGain);
        if (ImGui::SliderFloat(Translate("lmtr.menu.stereo.mouse_gain"), &gain, 0.1f, 2.0f, "x%.2f",
                               ImGuiSliderFlags_Logarithmic)) {
          // Applied at each step of the drag, so the effect is felt at once. The clamp catches
          // typed values outside the slider's range, for example 5 becomes 2.0.
          shell_.settings.stereoMouseGain = ClampMouseGain(gain);
        }
        // Saving waits for the release of a slider that was really changed, so one drag writes the
        // settings once and not on every frame. The call refers to the last item drawn, so nothing
        // may be drawn between the slider and this line.
        if (ImGui::IsItemDeactivatedAfterEdit()) shell_.SaveSettings("stereo mouse gain");
      },
                 "lmtr.menu.stereo.mouse_gain_tip"),
      WithShortcut(MenuCheck(
                       "lmtr.photomouse.title", shell_.inputDevices.PhotoMouseDialogOpen(), true,
                       [this] { shell_.inputDevices.TogglePhotoMouseDialog(); }, "lmtr.photomouse.menu_tip"),
                   ActionShortcutText(shell_.settings, "tools.photoMouse")),
      WithShortcut(MenuCheck(
                       "lmtr.menu.stereo.hold", shell_.stereo.switches.Held(), shell_.stereo.switches.On(),
                       [this] { shell_.stereo.switches.ToggleHold(); }, "lmtr.menu.stereo.hold_tip"),
                   Translate("lmtr.menu.stereo.hold_key")),
      MenuSeparator(),
      MenuCheck(
          "lmtr.menu.stereo.image_view", shell_.stereo.imageViewOpen, true,
          [this] { shell_.stereo.imageViewOpen = !shell_.stereo.imageViewOpen; }, "lmtr.menu.stereo.image_view_tip"),
  };

  // Like saved above, with one more step: the changed switch must also reach the running elevation
  // code. ApplyAutoZSettings comes after the flip, which it needs in order to see the new value,
  // and before saving.
  auto autoZSwitch = [this](bool& setting, const char* reason) {
    bool* flag = &setting;
    return [this, flag, reason] {
      *flag = !*flag;
      shell_.stereo.ApplyAutoZSettings();
      shell_.SaveSettings(reason);
    };
  };
  // Two keys can lead to a measurement, and either may have no shortcut. The text joins those that
  // exist: keys A and B give "A / B", only the second gives "B", and none gives an empty text
  // without a stray slash.
  std::string measureShortcut = ActionShortcutText(shell_.settings, "stereo.snapZ");
  const std::string autoZ = ActionShortcutText(shell_.settings, "stereo.autoZ");
  if (!autoZ.empty()) measureShortcut = measureShortcut.empty() ? autoZ : measureShortcut + " / " + autoZ;
  // Modes are 0 off, 1 on request and 2 continuous, matching the numbers passed to SetAutoZMode.
  // Exactly one of the three rows is checked for a value in that range; measuring now is offered
  // in modes 1 and 2.
  const int mode = shell_.settings.stereoAutoZMode;
  std::vector<MenuEntry> autoZMenu = {
      MenuCheck(
          "lmtr.autoz.mode_off", mode == 0, true, [this] { shell_.stereo.SetAutoZMode(0); }, "lmtr.autoz.mode_off_tip"),
      WithShortcut(MenuCheck(
                       "lmtr.autoz.mode_request", mode == 1, true, [this] { shell_.stereo.SetAutoZMode(1); },
                       "lmtr.autoz.mode_request_tip"),
                   measureShortcut),
      MenuCheck(
          "lmtr.autoz.mode_continuous", mode == 2, true, [this] { shell_.stereo.SetAutoZMode(2); },
          "lmtr.autoz.mode_continuous_tip"),
      MenuSeparator(),
      MenuCheck("lmtr.autoz.at_click", shell_.settings.stereoAutoZAtClick, true,
                autoZSwitch(shell_.settings.stereoAutoZAtClick, "automatic elevation at click"),
                "lmtr.autoz.at_click_tip"),
      MenuCheck("lmtr.autoz.multi_rescue", shell_.settings.stereoAutoZMultiRescue, true,
                autoZSwitch(shell_.settings.stereoAutoZMultiRescue, "automatic elevation multi-view rescue"),
                "lmtr.autoz.multi_rescue_tip"),
      MenuCheck("lmtr.autoz.lsm_rescue", shell_.settings.stereoAutoZLsmRescue, true,
                autoZSwitch(shell_.settings.stereoAutoZLsmRescue, "automatic elevation least-squares rescue"),
                "lmtr.autoz.lsm_rescue_tip"),
      WithShortcut(
          MenuItem(
              "lmtr.autoz.measure", mode != 0, [this] { shell_.stereo.link->MeasureNow(); }, "lmtr.autoz.measure_tip"),
          measureShortcut),
  };

  // A row that only informs: it is disabled and has no action. It starts with the text for no
  // surface, and its label is replaced below when there is something better to tell.
  MenuEntry surfaceStatus = MenuItem("lmtr.surface.status_none", false, nullptr, "lmtr.surface.status_tip");
  long long surfaceDone = 0, surfaceTotal = 0;
  // The call answers whether a job runs and fills the two counters. It is asked before the
  // finished surface, so during a recomputation the progress is shown even if an earlier surface
  // is still there to navigate on.
  if (shell_.stereo.surfaces.SurfaceJobRunning(&surfaceDone, &surfaceTotal)) {
    // A job that has not yet set its total would divide by zero, so it shows 0. Multiplying first
    // keeps the integer division useful: 45 of 60 gives 4500 / 60 = 75, whereas 45 / 60 would
    // already be 0. The product is formed in long long and narrowed only as a percentage.
    const int percent = surfaceTotal > 0 ? static_cast<int>(surfaceDone * 100 / surfaceTotal) : 0;
    surfaceStatus.label = TranslateFormat("lmtr.surface.status_running", percent);
  } else if (const surface::CoarseSurface* s = shell_.stereo.surfaces.NavigationCoarseSurface()) {
    // The fractions are turned into percentages for the text, so 0.82 measured is passed as 82.
    // The step is passed unchanged, and the order of the three values has to match the
    // placeholders in the translations.
    surfaceStatus.label = TranslateFormat("lmtr.surface.status_ready", s->step, 100.0 * s->MeasuredFraction(),
                                          100.0 * s->FilledFraction());
  }
  // Recomputing needs an open project with a block and is held back by a running surface job as
  // well as by a modal job, so a second computation is not started from here over the first.
  std::vector<MenuEntry> surfaceMenu = {
      surfaceStatus,
      MenuSeparator(),
      MenuCheck(
          "lmtr.surface.follow", shell_.settings.stereoFollowSurface, true,
          [this] {
            shell_.settings.stereoFollowSurface = !shell_.settings.stereoFollowSurface;
            // The link holds its own copy of this switch, so it is told the new value; changing
            // only the setting would leave the cursor's behaviour as it was.
            shell_.stereo.link->SetFollowSurface(shell_.settings.stereoFollowSurface);
            shell_.SaveSettings("stereo cursor follows the reference surface");
          },
          "lmtr.surface.follow_tip"),
      MenuItem(
          "lmtr.surface.recompute",
          shell_.ProjectOpen() && shell_.stereo.link->HasBlock() && !shell_.stereo.surfaces.SurfaceJobRunning() &&
              !shell_.modalJob,
          [this] { shell_.stereo.surfaces.RecomputeReferenceSurface(); }, "lmtr.surface.recompute_tip"),
  };

  // The mark's switch, followed by controls drawn by the stereo part itself. The submenu is
  // enabled without a pair, since these are preferences.
  std::vector<MenuEntry> markMenu = {
      MenuCheck("lmtr.menu.stereo.fixed_mark", shell_.settings.stereoFixedMark, true,
                [this] {
                  shell_.settings.stereoFixedMark = !shell_.settings.stereoFixedMark;
                  // Fetched again at the click instead of capturing g from the building of the
                  // menu, because the geometry may have been replaced or lost its readiness since.
                  imagestereo::StereoViewGeometry* geometry = shell_.stereo.link->Geometry();
                  if (shell_.settings.stereoFixedMark && geometry && geometry->ready) {
                    // Only switching the fixed mark on moves the cursor, to the middle of the
                    // viewport: in one of 1000 by 600 it goes to 500, 300. Switching it off leaves
                    // the cursor where it is, and without a ready geometry there is nothing to
                    // centre on.
                    geometry->SetCursor({0.5 * geometry->viewportWidth, 0.5 * geometry->viewportHeight});
                  }
                  shell_.SaveSettings("stereo mark changed from the Stereo menu");
                },
                "lmtr.menu.stereo.fixed_mark_tip"),
      MenuSeparator(),
      MenuCustom([this] { shell_.stereo.DrawMarkControls(); }),
  };

  // The submenus are moved into the list, so the local vectors are empty afterwards and must not
  // be used below this point. Automatic elevation is disabled on the cloud, like the pair items;
  // the monitor and support submenus need the created output.
  return {
      MenuSeparator(),
      on,
      MenuCheck("menu.stereo.swap_eyes", shell_.settings.stereoSwapEyes, true,
                saved(shell_.settings.stereoSwapEyes, "swap eyes changed from the Stereo menu"),
                "lmtr.stereoout.swap_tooltip"),
      MenuSeparator(),
      navImages,
      navCloud,
      MenuCustom([this, onCloud] {
        // Relief applies to navigation on the cloud, so the slider is shown but disabled in image
        // navigation.
        ImGui::BeginDisabled(!onCloud);
        ImGui::SetNextItemWidth(9 * ImGui::GetFontSize());
        float relief = static_cast<float>(shell_.stereo.link->CloudRelief());
        // On the logarithmic scale 1 lies in the middle of the range, because 0.25 and 4 are a
        // quarter and four times it. Halving and doubling the relief therefore take equal travel.
        if (ImGui::SliderFloat(Translate("lmtr.menu.stereo.nav_relief"), &relief, 0.25f, 4.0f, "x%.2f",
                               ImGuiSliderFlags_Logarithmic)) {
          // The view follows the drag at once, while the state is stored only on release, two
          // lines on, which avoids a write per frame.
          shell_.stereo.link->SetCloudRelief(relief);
        }
        if (ImGui::IsItemDeactivatedAfterEdit()) shell_.stereo.link->SaveState();
        // Placed after the check for the end of the edit; that check asks about the slider, which
        // was drawn inside the disabled block.
        ImGui::EndDisabled();
      },
                 "lmtr.menu.stereo.nav_relief_tip"),
      overlay,
      MenuSeparator(),
      Submenu("lmtr.menu.stereo.pair_menu", drawing, std::move(pairMenu)),
      Submenu("lmtr.menu.stereo.view_menu", true, std::move(viewMenu)),
      Submenu("lmtr.autoz.menu", pair && !onCloud, std::move(autoZMenu)),
      Submenu("lmtr.surface.menu", drawing && shell_.stereo.link->HasBlock(), std::move(surfaceMenu)),
      Submenu("lmtr.menu.stereo.mark", true, std::move(markMenu)),
      MenuSeparator(),
      MenuCustom([this] { shell_.stereo.presenter.DrawOutputStatus(); }),
      Submenu("lmtr.stereo.setup_monitor", output, {MenuCustom([this] { shell_.stereo.presenter.DrawMonitorMenu(); })}),
      Submenu("lmtr.stereo.support_menu", output, {MenuCustom([this] { shell_.stereo.presenter.DrawSupportMenu(); })}),
      MenuSeparator(),
      MenuCustom([] { DrawAskAssistantMenuItem(AskTopic::Stereo, false); }),
  };
}

// Turns whole percent into the fraction the link keeps, within 0.3 to 0.9: 58 gives 0.58, 10 gives
// 0.3 and 120 gives 0.9. The limits equal the slider's 30 and 90 and have to be changed along with
// them.
double FreeZoneSizeFromPercent(int percent) { return std::clamp(percent / 100.0, 0.3, 0.9); }

// Keeps the gain within the slider's range of 0.1 to 2.0. The lower limit also rules out zero and
// negative values, with which the mouse would stand still or run backwards.
double ClampMouseGain(double gain) { return std::clamp(gain, 0.1, 2.0); }

// Builds the Cloud menu, where two places swap one entry for another instead of greying it out:
// the difference layer gives way to the way of making a comparison, and inserting an orthophoto to
// making one. The number of rows stays the same in both cases.
std::vector<MenuEntry> MainMenuBar::CloudMenuEntries() {
  // Makes the action of a layer row, which flips its setting and saves. As in the Stereo menu, a
  // pointer to the member is captured, so only settings that outlive the menu may be passed.
  auto layer = [this](bool& setting) {
    bool* flag = &setting;
    return [this, flag] {
      *flag = !*flag;
      shell_.SaveSettings("plan layers (Cloud menu)");
    };
  };
  // Makes the action of a colour row. It assigns its mode instead of toggling, so clicking the
  // checked row keeps it chosen, and the rows exclude one another because they share a single
  // setting.
  auto colour = [this](int mode) {
    return [this, mode] {
      shell_.settings.denseColorMode = mode;
      shell_.SaveSettings("dense colour (Cloud menu)");
    };
  };
  const int mode = shell_.settings.denseColorMode;
  // May be null, so each use below tests it first. The actions that call StartOrtho fetch the
  // controller again and use it without a test; they rely on their entries being enabled only when
  // it exists and can start.
  const DenseCloudController* const dense = shell_.denseWindows.Controller();
  // False without a controller as well as for a layer without such values, so one flag serves both
  // confidence rows.
  const bool confidence = dense && dense->LayerHasConfidence();
  // May be null too. The reference layer then shows disabled, and the difference row falls back to
  // its opening form, also disabled.
  const AccuracyController* accuracy = shell_.terrainWindows.Accuracy();
  return {
      MenuCheck(
          "lmtr.dense.menu", shell_.denseWindows.PanelOpen(), shell_.ProjectOpen() && shell_.DrawingReady(),
          [this] { shell_.denseWindows.SetPanelOpen(!shell_.denseWindows.PanelOpen()); }, "lmtr.dense.menu_tip"),
      MenuCheck(
          "lmtr.dense.menu_area", dense && dense->area.tracing, shell_.ProjectOpen() && shell_.DrawingReady(),
          [this] { shell_.denseWindows.ArmArea(); }, "lmtr.dense.area_draw_tip"),
      MenuCheck(
          "lmtr.acc.menu", shell_.terrainWindows.AccuracyOpen(), shell_.ProjectOpen() && shell_.DrawingReady(),
          [this] { shell_.terrainWindows.ToggleAccuracy(); }, "lmtr.acc.menu_tip"),
      MenuItem(
          "lmtr.ground.menu", shell_.ProjectOpen(), [this] { shell_.terrainWindows.OpenGroundClassify(); },
          "lmtr.ground.menu_tip"),
      MenuSeparator(),
      MenuCheck(
          "lmtr.view3d.menu", shell_.plan.view3d.On(), shell_.DrawingReady(), [this] { shell_.plan.view3d.Toggle(); },
          "lmtr.view3d.menu_tip"),
      MenuSeparator(),
      MenuCheck("lmtr.layers.ortho", shell_.settings.planShowOrtho, true, layer(shell_.settings.planShowOrtho),
                "lmtr.layers.ortho_tip"),
      MenuCheck("lmtr.layers.dsm", shell_.settings.planShowDsm, true, layer(shell_.settings.planShowDsm),
                "lmtr.layers.dsm_tip"),
      MenuCheck("lmtr.layers.dtm", shell_.settings.planShowDtm, true, layer(shell_.settings.planShowDtm),
                "lmtr.layers.dtm_tip"),
      MenuCheck("lmtr.layers.reference", shell_.settings.planShowReference, accuracy && !accuracy->references.empty(),
                layer(shell_.settings.planShowReference), "lmtr.layers.reference_tip"),
      // Without a comparison yet: the way to make one.
      accuracy && accuracy->differenceOverlay.cols > 0
          ? MenuCheck("lmtr.layers.difference", shell_.settings.planShowDifference, true,
                      layer(shell_.settings.planShowDifference), "lmtr.layers.difference_tip")
          : MenuItem(
                "lmtr.layers.difference_open", accuracy && !accuracy->references.empty() && !accuracy->products.empty(),
                [this] { shell_.terrainWindows.OpenAccuracy(); }, "lmtr.layers.difference_tip"),
      MenuCheck(
          "lmtr.layers.cloud", CloudLayerShown(shell_), true, [this] { shell_.plan.TogglePlanCloud(); },
          "lmtr.layers.cloud_tip"),
      MenuCheck("lmtr.layers.cad", shell_.settings.planShowCad, true, layer(shell_.settings.planShowCad),
                "lmtr.layers.cad_tip"),
      MenuSeparator(),
      MenuCheck("lmtr.dense.color_rgb", mode == 0, true, colour(0)),
      MenuCheck("lmtr.dense.color_height", mode == 1, true, colour(1)),
      MenuCheck("lmtr.dense.color_image", mode == 2, true, colour(2)),
      // The confidence items need a shown cloud with confidence values; the
      // filter shows unchecked without them, whatever the setting.
      MenuCheck("lmtr.dense.color_conf", mode == 3, confidence, colour(3), "lmtr.dense.color_tip"),
      MenuCheck(
          "lmtr.dense.conf_filter", confidence && shell_.settings.denseConfFilter, confidence,
          [this] {
            // Flips the stored setting and not the displayed mark, which also depends on the
            // confidence values. The two agree whenever this action can run, since the entry is
            // enabled only with confidence present.
            shell_.settings.denseConfFilter = !shell_.settings.denseConfFilter;
            shell_.SaveSettings("dense confidence filter (Cloud menu)");
          },
          "lmtr.dense.conf_filter_tip"),
      MenuCheck(
          "lmtr.dense.splat", shell_.settings.denseSplat, true,
          [this] {
            shell_.settings.denseSplat = !shell_.settings.denseSplat;
            shell_.SaveSettings("dense splat (Cloud menu)");
          },
          "lmtr.dense.splat_tip"),
      MenuSeparator(),
      // With an orthophoto on the shown layer: put it into the drawing; else
      // make one. Either needs the drawing open.
      !shell_.drawingWindows.drawingOrthophotos.ShownLayerOrthophoto().empty()
          ? MenuItem(
                "lmtr.dense.ortho_insert", shell_.DrawingReady() && !shell_.modalJob,
                [this] { shell_.drawingWindows.drawingOrthophotos.Insert(shell_.drawingWindows.drawingOrthophotos.ShownLayerOrthophoto()); },
                "lmtr.dense.ortho_insert_tip")
          : MenuItem(
                "lmtr.dense.ortho_make", shell_.DrawingReady() && dense && dense->CanStartOrtho(),
                [this] { shell_.denseWindows.Controller()->StartOrtho(0, false); }, "lmtr.dense.ortho_make_tip"),
      // Not at full resolution on the navigation cloud: its level is chosen to stay light.
      MenuItem("lmtr.dense.ortho_make_full",
               shell_.DrawingReady() && dense && dense->CanStartOrtho() && !dense->IsNavigationCloudShown(),
               [this] { shell_.denseWindows.Controller()->StartOrtho(0, true); }, "lmtr.dense.ortho_make_full_tip"),
      ContoursMenuEntry(),
      TerrainMenuEntry(),
  };
}

// Contours on the point cloud shown in the plan, enabled while one is;
// checked while their window is open.
MenuEntry MainMenuBar::ContoursMenuEntry() {
  // One flag decides both whether the entry is enabled and which tooltip it carries, so the
  // disabled entry tells that a cloud is missing.
  const bool cloud = shell_.terrainWindows.ContourCloudShown();
  const TerrainContours* contours = shell_.terrainWindows.Contours();
  // The window object may not exist yet, which counts as not open. It is only read here; opening
  // goes through OpenContoursOnShownCloud.
  return MenuCheck("lmtr.contours.menu", contours && contours->open, cloud,
                   [this] { shell_.terrainWindows.OpenContoursOnShownCloud(); },
                   cloud ? "lmtr.contours.menu_tip" : "lmtr.contours.menu_no_cloud");
}

// The terrain check, enabled with the base cloud or any product of the cloud
// controller, checked while its window is open, with its next-square key.
MenuEntry MainMenuBar::TerrainMenuEntry() {
  // Either source is enough, so the check can be opened on products alone, without the base cloud.
  // The tooltip for the disabled case is the one of the contours entry, as both lack the same
  // thing.
  const bool enabled = shell_.terrainWindows.BaseCloudLoaded() || shell_.terrainWindows.DenseProductsLoaded();
  const TerrainCheckTool* check = shell_.terrainWindows.Check();
  // The key shown belongs to the action "terrain.next", not to opening the window, which is what a
  // click on this entry does.
  return WithShortcut(MenuCheck("lmtr.terrain.menu", check && check->windowOpen, enabled,
                                [this] { shell_.terrainWindows.OpenTerrainCheck(); },
                                enabled ? "lmtr.terrain.menu_tip" : "lmtr.contours.menu_no_cloud"),
                      ActionShortcutText(shell_.settings, "terrain.next"));
}

void MainMenuBar::DrawStereoMenu() {
  const char* title = Translate("lmtr.menu.stereo");
  // Runs once and then leaves the recorded place alone until the flag is cleared. It has to come
  // before BeginMenu, which draws the title and moves the cursor on.
  if (!shell_.stereo.menuTitle.stereoMenuTitleDrawn) {
    // Where the title is, for the scenarios that click it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(title);
    // The middle of the title: its left edge plus the frame padding plus half the text width. With
    // the cursor at 200, a padding of 8 and a text 50 wide this gives 233; the height uses half a
    // frame in the same way.
    shell_.stereo.menuTitle.stereoMenuTitleX = at.x + ImGui::GetStyle().FramePadding.x + 0.5f * size.x;
    shell_.stereo.menuTitle.stereoMenuTitleY = at.y + 0.5f * ImGui::GetFrameHeight();
    shell_.stereo.menuTitle.stereoMenuTitleDrawn = true;
  }
  // ImGui forms the identity from the part beginning with "###" and shows only what stands before
  // it. The menu thus keeps its identity when the title changes with the language, and scenarios
  // can address it by a fixed name.
  if (ImGui::BeginMenu((std::string(title) + "###StereoMenu").c_str())) {
    DrawMenuEntries(StereoMenuEntries());
    ImGui::EndMenu();
  }
}

// Draws the bar from left to right, so the order of the calls is the order of the menus. File,
// Stereo and Cloud entries are built only inside an open menu, which keeps their state queries out
// of frames where nobody looks at them.
void MainMenuBar::Draw() {
  // EndMainMenuBar may be called only after a true result, hence the early return before anything
  // else is begun.
  if (!ImGui::BeginMainMenuBar()) return;
  // A modal job disables every menu up to EndDisabled. The conditions on modalJob inside the
  // entries are narrower and remain meaningful wherever a list is used outside this bar.
  ImGui::BeginDisabled(shell_.modalJob != nullptr);
  // Draws a menu from entries made beforehand. The argument is evaluated before BeginMenu is
  // asked, so the list is built even when the menu is closed; the longer menus are written out
  // instead.
  auto menu = [](const char* key, const std::vector<MenuEntry>& entries) {
    if (ImGui::BeginMenu(Translate(key))) {
      DrawMenuEntries(entries);
      ImGui::EndMenu();
    }
  };
  if (ImGui::BeginMenu(Translate("lmtr.menu.file"))) {
    DrawMenuEntries(FileMenuEntries());
    ImGui::EndMenu();
  }
  // The drawing's menus stand at their place without a drawing too, disabled,
  // so that the menus after them keep theirs.
  shell_.drawingWindows.cadPanels.DrawMainMenus();
  // The coding menu is given the current target on each frame, so it acts on whatever is then
  // active and holds no target from earlier here.
  shell_.drawingWindows.coding.Coding().DrawMenu(shell_.drawingWindows.coding.Target());
  DrawStereoMenu();
  if (ImGui::BeginMenu(Translate("lmtr.menu.cloud"))) {
    DrawMenuEntries(CloudMenuEntries());
    ImGui::EndMenu();
  }
  shell_.inputDevices.DrawToolsMenu();
  menu("lmtr.menu.help", HelpMenuEntries());
  ImGui::EndDisabled();
  // Outside the disabled block on purpose of the layout: the assistant button and the update badge
  // stay usable during a modal job, and both must still come before the bar is ended.
  shell_.assistant->DrawMenuButton();
  shell_.support.DrawUpdateBadge();
  ImGui::EndMainMenuBar();
}

// Called apart from the menu: the Help entry only sets aboutOpen_, and the popup is opened here.
// ImGui ties a popup's identity to the window in which it is opened, so OpenPopup and
// BeginPopupModal have to run at the same level, which would not hold for a call from within the
// menu.
void MainMenuBar::DrawAbout() {
  if (aboutOpen_) {
    ImGui::OpenPopup("###AboutLumetra");
    // Cleared at once, so one click opens the window once; left set, it would be opened again on
    // each frame and could not be closed.
    aboutOpen_ = false;
  }
  // The part from "###" on must equal the name given to OpenPopup. The translated text before it
  // does not count for the identity, so the two match in each language.
  const std::string title = std::string(Translate("lmtr.about.title")) + "###AboutLumetra";
  // The null argument leaves out the cross in the title bar, so the button below is the way to
  // close it with the mouse. EndPopup belongs to a true result only, which is why a closed window
  // returns here.
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // ImGui takes colour parts from 0 to 1, so the bytes are divided by 255: 0x6f is 111 and gives
  // about 0.44. The divisor is a float, which keeps this from being an integer division with
  // result 0.
  ImGui::TextColored(ImVec4(0x6f / 255.0f, 0xf5 / 255.0f, 0xe4 / 255.0f, 1), "Lumetra");
  ImGui::TextUnformatted(TranslateFormat("lmtr.about.version", ProgramVersion()));
  // TextDisabled takes a format string, so the translated text goes in through "%s"; a percent
  // sign in it would otherwise be read as a placeholder. TextUnformatted, used for the other
  // lines, has no such step.
  ImGui::TextDisabled("%s", TranslateFormat("lmtr.about.platform", ProgramBuildId()));
  ImGui::Separator();
  ImGui::TextUnformatted(TranslateFormat("lmtr.about.producer", kProducer));
  ImGui::TextUnformatted(TranslateFormat("lmtr.about.author", kAuthor));
  ImGui::Separator();
  // The width follows the font, and a height of 0 lets ImGui choose its usual one. Closing takes
  // effect through the popup itself, so EndPopup is still called in this frame.
  if (ImGui::Button(Translate("lmtr.about.close"), ImVec2(8 * ImGui::GetFontSize(), 0))) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace lumetra
