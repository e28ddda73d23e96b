// The main menu bar with its File, Stereo, Cloud and Help menus, the plan's
// context menu and the about window. Each menu is built as data for the
// current state (menu_model.h) and drawn by one drawer.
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
#include "app/shell/menu_model.h"
#include "app/shell/program_main.h"
#include "app/stereo/stereo_navigation.h"
#include "app/stereo/stereo_view_geometry.h"

namespace lumetra {

namespace {

// Passed by Unavailable in the tooltip position, so a disabled entry explains itself.
constexpr const char* kUnavailable = "lmtr.feature.unavailable";

// An item of a part the program does not have yet: shown, disabled, and saying so.
MenuEntry Unavailable(std::string key) { return MenuItem(std::move(key), false, nullptr, kUnavailable); }

// An item of the drawing exchange: disabled and saying so until it is joined.
MenuEntry Transfer(std::string key, bool enabled, bool joined, std::function<void()> action) {
  // joined is tested first: without the exchange hook the entry is disabled even with a drawing
  // open, and both enabled and action are dropped.
  return joined ? MenuItem(std::move(key), enabled, std::move(action)) : Unavailable(std::move(key));
}

// The names the about window shows.
constexpr const char* kProducer = "Lumetra";
constexpr const char* kAuthor = "the Lumetra developers";

// Each code serves twice: appended to "lang." it gives the label key, and unchanged it is the
// argument of ChooseLanguage. A new code therefore also needs its "lang." text.
constexpr const char* kLanguages[] = {"auto", "en", "it", "fr", "de", "es", "pt"};

}  // namespace

// Builds the File entries from the state at the moment of the call. DrawMainMenu calls it only
// while the menu is open, so ticks and enabled flags are fresh on each draw and nothing has to be
// updated when a project opens or closes.
std::vector<MenuEntry> AppShell::FileMenuEntries() {
  const bool drawing = DrawingReady();
  std::vector<MenuEntry> recent;
  // An empty list still gives one disabled line, so the submenu is never without content.
  if (settings.recentProjects.empty()) {
    recent.push_back(MenuItem("lmtr.menu.file.recent_none", false, nullptr));
  } else {
    for (const std::string& path : settings.recentProjects) {
      // The path is copied into both lambdas, so neither refers to the settings list or the loop
      // variable after this function has returned.
      MenuEntry e = MenuItem("lmtr.menu.file.recent_item", true, [this, path] {
        // The try block sits inside the guarded callback, so it covers the path conversion and the
        // opening whenever the guard runs them. Around GuardUnsaved it would miss a callback that
        // runs later.
        opening.GuardUnsaved([this, path] {
          try {
            OpenProject(PathFromUtf8(path));
          } catch (const std::exception&) {
            ShowError("not a valid folder name: " + path);
          }
        });
      });
      // All recent entries are built from the same key, so the label is replaced with the path to
      // tell them apart.
      e.label = path;
      recent.push_back(std::move(e));
    }
  }
  // Entries are gated by what they touch: some need nothing, some an open project, some a ready
  // drawing, and several of the drawing ones also need modalJob to be empty. MapUpdate() can be
  // null, so it is tested before its open flag is read. The two exports share one hook,
  // beginExport, and differ only in the flag given to RequestExport.
  return {
      MenuItem("lmtr.menu.file.new_project", true, [this] { newProjectFlow.Request(); }),
      MenuItem("lmtr.menu.file.open_project", true, [this] { RequestOpenProjectDialog(); }),
      MenuItem("lmtr.menu.file.open_legacy", true, [this] { newProjectFlow.RequestLegacyProject(); },
               "lmtr.menu.file.open_legacy_tip"),
      MenuItem("lmtr.menu.file.at", !triangulationWindows.Running(), [this] { triangulationWindows.Open({}); }),
      Submenu("lmtr.menu.file.recent", true, std::move(recent)),
      MenuSeparator(),
      Transfer("lmtr.menu.file.import_cad", drawing, drawingWindows.transferDialogs.Transfer().beginImport != nullptr,
               [this] { drawingWindows.transferDialogs.RequestImport(); }),
      MenuItem(
          "drawlevels.add_reference", drawing,
          [this] {
            // A refused request is reported as busy only when an import is really running. A false
            // result for another reason sets no status here.
            if (!RequestDrawingLevelImport(session, window) && IsDrawingLevelImportRunning())
              SetStatus(Translate("lmtr.drawlevels.busy"));
          },
          "drawlevels.add_reference.tip"),
      MenuCheck("drawlevels.menu", *DrawingLevelsPanelOpenFlag(), drawing,
                [] { *DrawingLevelsPanelOpenFlag() = !*DrawingLevelsPanelOpenFlag(); }),
      MenuItem("lmtr.menu.file.nearby_drawings", drawing && !modalJob, [this] { nearby.OpenFromMenu(); },
               "lmtr.menu.file.nearby_drawings_tip"),
      MenuCheck("lmtr.mapupd.menu", terrainWindows.MapUpdate() && terrainWindows.MapUpdate()->open, drawing && !modalJob,
                [this] { terrainWindows.OpenMapUpdate(); }, "lmtr.mapupd.menu_tip"),
      Transfer("lmtr.menu.file.export_cad", drawing, drawingWindows.transferDialogs.Transfer().beginExport != nullptr,
               [this] { drawingWindows.transferDialogs.RequestExport(false); }),
      Transfer("lmtr.menu.file.export_gis", drawing, drawingWindows.transferDialogs.Transfer().beginExport != nullptr,
               [this] { drawingWindows.transferDialogs.RequestExport(true); }),
      MenuSeparator(),
      MenuItem("lmtr.menu.file.import_photo", drawing && !modalJob, [this] { blocks.OpenPhotoImport(); },
               "lmtr.menu.file.import_photo_tip"),
      Submenu("lmtr.blocks.menu", ProjectOpen() && DrawingReady(), blocks.MenuEntries()),
      // The bundle view shows the oriented block, not the drawing: it is on while the
      // active orientation holds its file, and always while open so it can be closed.
      MenuCheck("lmtr.menu.file.bundle_view", settings.bundleViewOpen,
                settings.bundleViewOpen ||
                    (ProjectOpen() && triangulation::BundleViewFileExists(ProjectFolder())),
                [this] {
                  // The flag is flipped before saving, so the reason text is chosen from the new
                  // state: false becomes true and the reason reads "bundle view opened".
                  settings.bundleViewOpen = !settings.bundleViewOpen;
                  SaveSettings(settings.bundleViewOpen ? "bundle view opened" : "bundle view closed");
                },
                "lmtr.menu.file.bundle_view_tip"),
      MenuItem("lmtr.triage.menu", ProjectOpen(), [this] { triageWindow.Open(); }),
      MenuCheck("lmtr.menu.file.project_tree", settings.projectTreeOpen, true,
                [this] {
                  // Flipped first for the same reason as the bundle view, since the save text
                  // names the state just reached.
                  settings.projectTreeOpen = !settings.projectTreeOpen;
                  SaveSettings(settings.projectTreeOpen ? "project tree opened" : "project tree closed");
                },
                "lmtr.menu.file.project_tree_tip"),
      MenuItem("lmtr.menu.file.gcp", ProjectOpen(), [this] { triangulationWindows.SetGroundPointsOpen(true); }, "lmtr.menu.file.gcp_tip"),
      MenuItem("lmtr.menu.file.at_report", ProjectOpen() && !triangulationWindows.Report().empty(),
               [this] { triangulationWindows.OpenReport(); }),
      MenuSeparator(),
      WithShortcut(MenuItem("lmtr.menu.file.save", drawing, [this] { SaveProject(); }),
                   ActionShortcutText(settings, "app.save")),
      WithShortcut(MenuItem("lmtr.menu.file.save_as", drawing && !modalJob, [this] { saveAs.Request(); },
                            "lmtr.menu.file.save_as_tip"),
                   ActionShortcutText(settings, "app.saveAs")),
      MenuItem("lmtr.menu.file.close_project", drawing,
               [this] {
                 // Closing happens only inside the guard's callback. The status is cleared after
                 // CloseProject, so a text set while closing does not stay behind either.
                 opening.GuardUnsaved([this] {
                   CloseProject();
                   SetStatus("");
                 });
               }),
      MenuSeparator(),
      WithShortcut(MenuItem("lmtr.menu.file.exit", true, [this] { opening.GuardUnsaved([this] { quitConfirmed = true; }); }),
                   "Alt+F4"),
  };
}

// Unlike the File, Stereo and Cloud lists, this one is built on each pass of DrawMainMenu, open or
// not, because it is handed over as a finished argument. Keep the work in here light.
std::vector<MenuEntry> AppShell::HelpMenuEntries() {
  std::vector<MenuEntry> languages;
  // The tick follows the stored preference, not the active language: with the preference "auto"
  // the auto entry is ticked, whichever language is being shown.
  const std::string current = UiLanguagePreference();
  for (const char* code : kLanguages) {
    const std::string key = std::string("lang.") + code;
    // Capturing the bare pointer works because the codes are string literals, which live as long
    // as the program.
    languages.push_back(MenuCheck(key, current == code, true, [this, code] { ChooseLanguage(code); }));
  }
  return {
      MenuSeparator(),
      WithShortcut(MenuItem("lmtr.menu.help.manual", true, [this] { OpenManual(""); }),
                   ActionShortcutText(settings, "help.manual")),
      MenuItem("lmtr.menu.help.manual_shortcuts", true, [this] { OpenManual("shortcuts"); }),
      MenuItem("lmtr.menu.help.manual_lm64", true, [this] { OpenManual("from-lumetra64"); }),
      MenuItem("menu.help.tutorial_cad", true, [this] { drawingWindows.tutorial.Open(); }, "menu.help.tutorial_cad_tip"),
      MenuItem("lmtr.menu.help.manual_troubleshooting", true, [this] { OpenManual("troubleshooting"); }),
      MenuItem("menu.help.support_package", true, [] { OpenSupportDialog(); }, "menu.help.support_package_tooltip"),
      MenuSeparator(),
      Submenu("lmtr.menu.help.language", true, std::move(languages)),
      MenuSeparator(),
      MenuItem("lmtr.menu.help.about", true, [this] { aboutOpen = true; }),
  };
}

// Changes the preference, applies it and stores it. Picking the language already chosen does
// nothing, so it causes neither a log line nor a save.
void AppShell::ChooseLanguage(const std::string& code) {
  if (UiLanguagePreference() == NormalizeLanguageCode(code)) return;
  settings.uiLanguage = NormalizeLanguageCode(code);
  SetUiLanguage(settings.uiLanguage);
  // Both values are read back after SetUiLanguage, so the log shows the preference and the
  // language that resulted from it.
  LogInfo("[ui] language preference=%s active=%s", UiLanguagePreference().c_str(), ActiveLanguage().c_str());
  SaveSettings("language changed from Help > Language");
}

// Opens the guide in the active language at a topic; the plain manual entry passes an empty topic.
// There are two levels of trouble: an empty result gives the "manual missing" status, and a result
// with a problem text shows that text.
void AppShell::OpenManual(const std::string& topic) {
  std::string problem;
  if (OpenUserGuide(ActiveLanguage(), topic, &problem).empty()) {
    SetStatus(Translate("lmtr.help.manual_missing"));
  } else if (!problem.empty()) {
    // Reached only when the guide returned something, so with an empty result the problem text is
    // not shown and the missing message wins.
    SetStatus(problem);
  }
}

// Reads the stereo state once into constants, builds the submenus from them, then moves these into
// the final list. Using one set of constants keeps the entries of a single draw consistent with
// each other. The actions ask the stereo again when they run, since they act on the state of that
// moment.
std::vector<MenuEntry> AppShell::StereoMenuEntries() {
  const bool drawing = DrawingReady();
  const bool pair = stereo->HasPair();
  // The geometry can be null, so it is tested before ready. It serves only for enabling entries
  // here; the fixed mark action fetches its own pointer instead of capturing this one.
  imagestereo::StereoViewGeometry* g = stereo->Geometry();
  const bool geometryValid = g && g->ready;
  // Being switched on is not enough: entries that steer the running view also need a ready
  // geometry.
  const bool live = stereoSwitches.On() && geometryValid;
  const bool onCloud = stereo->Navigation() == StereoNavigation::Cloud;
  const bool cloudToNavigate = stereo->HasReferenceGrid();
  const bool output = stereoOutputLink->Created();
  // Pair handling is off while navigating on the cloud, even with a pair loaded. Entries such as
  // fit and free zone test pair alone and stay usable there.
  const bool pairItems = pair && !onCloud;
  const bool locked = stereo->PairLocked();

  MenuEntry on = MenuCheck("lmtr.menu.stereo.on", stereoSwitches.On(), drawing && pair && output,
                           [this] { stereoSwitches.SetOn(!stereoSwitches.On(), "menu"); });
  // The tooltip uses the same three conditions as the enabled flag, so a greyed entry gets the
  // text for the unavailable case. Change both together.
  on.tooltip = drawing && pair && output ? "lmtr.menu.stereo.on_tip" : "lmtr.menu.stereo.on_tip_unavailable";

  // The two navigation entries act like radio buttons: the ticked one is disabled and only the
  // other can be chosen. On images, this one is ticked and greyed, and the cloud entry is enabled
  // if the view is live and there is a reference grid.
  MenuEntry navImages = MenuCheck("lmtr.menu.stereo.nav_images", !onCloud, live && onCloud,
                                  [this] {
                                    // The switch back to images can fail. The tick comes from
                                    // Navigation(), not from the click, so after a failure it
                                    // still shows the real mode beside the status message.
                                    if (!stereo->SetNavigation(StereoNavigation::Images)) {
                                      SetStatus(Translate("lmtr.menu.stereo.nav_images_failed"));
                                    }
                                  },
                                  "lmtr.menu.stereo.nav_images_tip");
  // One key toggles between both modes, so both entries show the same shortcut.
  navImages.shortcut = ActionShortcutText(settings, "stereo.navToggle");
  MenuEntry navCloud = MenuCheck("lmtr.menu.stereo.nav_cloud", onCloud, live && !onCloud && cloudToNavigate,
                                 [this] { stereo->SetNavigation(StereoNavigation::Cloud); });
  navCloud.shortcut = navImages.shortcut;
  // While already on the cloud the normal tip is kept, even if no reference grid is reported.
  navCloud.tooltip = cloudToNavigate || onCloud ? "lmtr.menu.stereo.nav_cloud_tip"
                                                : "lmtr.menu.stereo.nav_cloud_tip_unavailable";
  MenuEntry overlay = MenuCheck("lmtr.menu.stereo.cad_overlay", stereo->CadOverlay(), true,
                                [this] {
                                  stereo->SetCadOverlay(!stereo->CadOverlay());
                                  // This option is stored through the stereo's own SaveState, not
                                  // through SaveSettings as the options in settings are.
                                  stereo->SaveState();
                                },
                                "lmtr.menu.stereo.cad_overlay_tip");
  overlay.shortcut = ActionShortcutText(settings, "stereo.cadOverlay");

  // Locking greys the two entries that would replace the current pair, while the lock entry itself
  // stays enabled so it can be undone. Restoring depends only on the excluded count, so it also
  // works during cloud navigation. The cross-strip tick is the inverse of SameStrip().
  std::vector<MenuEntry> pairMenu = {
      MenuCheck("lmtr.menu.stereo.roaming", stereo->AutoPairChange(), pairItems,
                [this] { stereo->SetAutoPairChange(!stereo->AutoPairChange()); }, "lmtr.menu.stereo.roaming_tip"),
      MenuCheck("lmtr.menu.stereo.lock_pair", locked, pairItems, [this] { stereo->SetPairLocked(!stereo->PairLocked()); },
                "lmtr.menu.stereo.lock_pair_tip"),
      MenuItem("lmtr.menu.stereo.change_pair", pairItems && !locked, [this] { stereo->NextPairAtCursor(); },
               "lmtr.menu.stereo.change_pair_tip"),
      MenuItem("lmtr.menu.stereo.exclude_pair", pairItems && !locked, [this] { stereo->ExcludeCurrentPair(); },
               "lmtr.menu.stereo.exclude_pair_tip"),
      MenuItem("lmtr.menu.stereo.restore_pairs", stereo->ExcludedPairCount() > 0, [this] { stereo->ClearExcludedPairs(); }),
      MenuCheck("lmtr.menu.stereo.cross_strip", !stereo->SameStrip(), pairItems,
                [this] { stereo->SetSameStrip(!stereo->SameStrip()); }, "lmtr.menu.stereo.cross_strip_tip"),
      MenuCheck("lmtr.menu.stereo.plan_oriented", stereo->PlanOriented(), pairItems,
                [this] { stereo->SetPlanOriented(!stereo->PlanOriented()); }, "lmtr.menu.stereo.plan_oriented_tip"),
      MenuSeparator(),
      Submenu("lmtr.stereo.pair", drawing, {MenuCustom([this] { stereo->DrawPairMenu(); })}),
  };
  // Index 4 is the restore entry: roaming 0, lock 1, change 2, exclude 3, restore 4. Its label
  // gets the count filled in. An entry inserted above it shifts the index, and the label would
  // then land on the wrong entry.
  pairMenu[4].label = TranslateFormat("lmtr.menu.stereo.restore_pairs", stereo->ExcludedPairCount());

  // Makes an action that flips one setting and saves it. The reason is kept as a bare pointer, so
  // pass a string literal; a temporary string would be gone when the action runs.
  auto saved = [this](bool& setting, const char* reason) {
    // The address of the setting is taken here and copied into the action, which then needs
    // nothing from this helper. The setting itself must outlive the entries.
    bool* flag = &setting;
    return [this, flag, reason] {
      *flag = !*flag;
      SaveSettings(reason);
    };
  };
  // Zooming and centring need a ready geometry, fit and free zone need a pair, and roaming needs
  // the live view. The zoom steps 1.25 and 0.8 are reciprocal, 1.25 * 0.8 = 1. "Same area" is
  // greyed while plan and stereo are not in step, but its tick keeps the stored value.
  std::vector<MenuEntry> viewMenu = {
      MenuItem("lmtr.menu.stereo.centre_plan", geometryValid, [this] { drawingPanel.CentreOnCursor(); }),
      MenuCheck("lmtr.menu.stereo.plan_footprints", settings.stereoPlanFootprints, true,
                saved(settings.stereoPlanFootprints, "pair footprints on the plan"),
                "lmtr.menu.stereo.plan_footprints_tip"),
      MenuItem("lmtr.stereo.fit", pair, [this] { stereo->FitView(); }, "lmtr.stereo.fit_tip"),
      MenuCheck("lmtr.menu.stereo.free_zone", stereo->FreeZoneOn(), pair,
                [this] {
                  stereo->SetFreeZone(!stereo->FreeZoneOn());
                  stereo->SaveState();
                },
                "lmtr.menu.stereo.free_zone_tip"),
      WithShortcut(MenuItem("lmtr.menu.stereo.visit_point", DrawingReady(), [this] { visit.Start(); }),
                   ActionShortcutText(settings, "stereo.visitPoint")),
      WithShortcut(MenuCheck("lmtr.menu.stereo.roam", planStereo.Roaming(), live,
                             [this] { planStereo.SetRoaming(!planStereo.Roaming(), "the Stereo menu"); },
                             "lmtr.menu.stereo.roam_tip"),
                   ActionShortcutText(settings, "stereo.roam")),
      MenuCheck("lmtr.menu.stereo.hints", settings.stereoNavHints, true,
                saved(settings.stereoNavHints, "hints inside the stereo"), "lmtr.menu.stereo.hints_tip"),
      MenuItem("lmtr.menu.stereo.nav_card", true, [this] { navigator->cardRequested = true; },
               "lmtr.menu.stereo.nav_card_tip"),
      MenuCustom([this, pair] {
        // pair was captured when the list was built, while FreeZoneOn() is read during drawing.
        // Each BeginDisabled needs its EndDisabled, so that call stays outside the slider's if.
        ImGui::BeginDisabled(!(pair && stereo->FreeZoneOn()));
        ImGui::SetNextItemWidth(9 * ImGui::GetFontSize());
        // Rounded, not cut off: in double arithmetic 0.57 * 100 falls just below 57, and a plain
        // cast would show 56.
        int percent = static_cast<int>(std::lround(stereo->FreeZoneSize() * 100));
        if (ImGui::SliderInt(Translate("lmtr.menu.stereo.free_zone_size"), &percent, 30, 90, "%d%%")) {
          // ImGui lets the user type a value into a slider, and without a clamp flag it may exceed
          // the limits. A typed 120 ends as 0.9 here.
          stereo->SetFreeZoneSize(FreeZoneSizeFromPercent(percent));
          stereo->SaveState();
        }
        ImGui::EndDisabled();
      }),
      Submenu("lmtr.menu.stereo.tone_menu", stereo->HasBlock(), {MenuCustom([this] { stereo->DrawToneMenu(); })},
              "lmtr.menu.stereo.tone_menu_tip"),
      MenuCheck("lmtr.menu.stereo.sync", settings.stereoPlanSync, true,
                [this] {
                  settings.stereoPlanSync = !settings.stereoPlanSync;
                  // Logged after the flip, so the text names the state now in force.
                  LogInfo("[stereo-sync] %s by the operator", settings.stereoPlanSync ? "on" : "off");
                  SaveSettings("plan and stereo in step switched");
                },
                "lmtr.menu.stereo.sync_tip"),
      MenuCheck("lmtr.menu.stereo.same_area", settings.stereoPlanSameArea, settings.stereoPlanSync,
                [this] {
                  settings.stereoPlanSameArea = !settings.stereoPlanSameArea;
                  LogInfo("[stereo-sync] same ground in plan and stereo %s by the operator",
                          settings.stereoPlanSameArea ? "on" : "off");
                  SaveSettings("plan framing the stereo's ground switched");
                },
                "lmtr.menu.stereo.same_area_tip"),
      WithShortcut(MenuItem("lmtr.menu.stereo.zoom_in", geometryValid, [this] { planStereo.ZoomStereoStep(1.25); },
                            "lmtr.menu.stereo.zoom_tip"),
                   ActionShortcutText(settings, "stereo.zoomIn")),
      WithShortcut(MenuItem("lmtr.menu.stereo.zoom_out", geometryValid, [this] { planStereo.ZoomStereoStep(0.8); },
                            "lmtr.menu.stereo.zoom_tip"),
                   ActionShortcutText(settings, "stereo.zoomOut")),
      WithShortcut(MenuItem("lmtr.menu.stereo.zoom_one", geometryValid,
                            [this] { planStereo.StereoOneToOne(); },
                            "lmtr.menu.stereo.zoom_tip"),
                   ActionShortcutText(settings, "stereo.oneToOne")),
      WithShortcut(MenuCheck("lmtr.menu.stereo.fine", settings.stereoFinePointing, true,
                             [this] { planStereo.ToggleFinePointing(); }, "lmtr.menu.stereo.fine_tip"),
                   ActionShortcutText(settings, "stereo.finePointing")),
      MenuCustom([this] {
        ImGui::SetNextItemWidth(10 * ImGui::GetFontSize());
        // The slider edits a float, so it works on a copy and the result is written back through
        // the clamp.
        float gain = static_cast<float>(settings.stereoMouseGain);
        // The logarithmic scale gives small gains more travel: halfway along lies the square root
        // of 0.1 * 2.0, about 0.45, where a linear slider would have 1.05.
        if (ImGui::SliderFloat(Translate("lmtr.menu.stereo.mouse_gain"), &gain, 0.1f, 2.0f, "x%.2f",
                               ImGuiSliderFlags_Logarithmic)) {
          // The gain acts during the drag, but this line does not save it.
          settings.stereoMouseGain = ClampMouseGain(gain);
        }
        // Refers to the item drawn last, so it must directly follow the slider. It is true once,
        // when an edit ends, which gives one save per drag instead of one per frame.
        if (ImGui::IsItemDeactivatedAfterEdit()) SaveSettings("stereo mouse gain");
      }),
      WithShortcut(MenuCheck("lmtr.photomouse.title", inputDevices.PhotoMouseDialogOpen(), true,
                             [this] { inputDevices.TogglePhotoMouseDialog(); },
                             "lmtr.photomouse.menu_tip"),
                   ActionShortcutText(settings, "tools.photoMouse")),
      WithShortcut(MenuCheck("lmtr.menu.stereo.hold", stereoSwitches.Held(), stereoSwitches.On(), [this] { stereoSwitches.ToggleHold(); },
                             "lmtr.menu.stereo.hold_tip"),
                   Translate("lmtr.menu.stereo.hold_key")),
      MenuSeparator(),
      MenuCheck("lmtr.menu.stereo.image_view", imageViewOpen, true, [this] { imageViewOpen = !imageViewOpen; },
                "lmtr.menu.stereo.image_view_tip"),
  };

  // Like the saved helper above, but the new value is also applied between flipping and saving. A
  // switch for automatic elevation built with the plain helper would be stored without
  // ApplyAutoZSettings being called.
  auto autoZSwitch = [this](bool& setting, const char* reason) {
    bool* flag = &setting;
    return [this, flag, reason] {
      *flag = !*flag;
      ApplyAutoZSettings();
      SaveSettings(reason);
    };
  };
  std::string measureShortcut = ActionShortcutText(settings, "stereo.snapZ");
  const std::string autoZ = ActionShortcutText(settings, "stereo.autoZ");
  // Two actions share one shortcut text. With Z and Shift+Z assigned it reads "Z / Shift+Z"; with
  // only one assigned it is that key alone, without a stray slash; with none it stays empty.
  if (!autoZ.empty()) measureShortcut = measureShortcut.empty() ? autoZ : measureShortcut + " / " + autoZ;
  // 0 is off, 1 on request, 2 continuous. The entries tick by equality, so at most one is ticked,
  // and measuring is possible in every mode but 0.
  const int mode = settings.stereoAutoZMode;
  std::vector<MenuEntry> autoZMenu = {
      MenuCheck("lmtr.autoz.mode_off", mode == 0, true, [this] { SetAutoZMode(0); }, "lmtr.autoz.mode_off_tip"),
      WithShortcut(MenuCheck("lmtr.autoz.mode_request", mode == 1, true, [this] { SetAutoZMode(1); },
                             "lmtr.autoz.mode_request_tip"),
                   measureShortcut),
      MenuCheck("lmtr.autoz.mode_continuous", mode == 2, true, [this] { SetAutoZMode(2); },
                "lmtr.autoz.mode_continuous_tip"),
      MenuSeparator(),
      MenuCheck("lmtr.autoz.at_click", settings.stereoAutoZAtClick, true,
                autoZSwitch(settings.stereoAutoZAtClick, "automatic elevation at click"), "lmtr.autoz.at_click_tip"),
      MenuCheck("lmtr.autoz.multi_rescue", settings.stereoAutoZMultiRescue, true,
                autoZSwitch(settings.stereoAutoZMultiRescue, "automatic elevation multi-view rescue"),
                "lmtr.autoz.multi_rescue_tip"),
      MenuCheck("lmtr.autoz.lsm_rescue", settings.stereoAutoZLsmRescue, true,
                autoZSwitch(settings.stereoAutoZLsmRescue, "automatic elevation least-squares rescue"),
                "lmtr.autoz.lsm_rescue_tip"),
      WithShortcut(MenuItem("lmtr.autoz.measure", mode != 0, [this] { stereo->MeasureNow(); }, "lmtr.autoz.measure_tip"),
                   measureShortcut),
  };

  // Starts as the "none" line and keeps that label unless a branch below replaces it. It is
  // disabled and has no action because it only informs.
  MenuEntry surfaceStatus = MenuItem("lmtr.surface.status_none", false, nullptr, "lmtr.surface.status_tip");
  long long surfaceDone = 0, surfaceTotal = 0;
  // A running job comes first, so its progress is shown even when a surface is already available.
  if (surfaces.SurfaceJobRunning(&surfaceDone, &surfaceTotal)) {
    // Multiplied before the integer division: 3 of 8 gives 300 / 8 = 37, while dividing first
    // would give 0. A total of 0, with no amount known yet, shows 0 instead of dividing by it.
    const int percent = surfaceTotal > 0 ? static_cast<int>(surfaceDone * 100 / surfaceTotal) : 0;
    surfaceStatus.label = TranslateFormat("lmtr.surface.status_running", percent);
  } else if (const surface::CoarseSurface* s = surfaces.NavigationCoarseSurface()) {
    // The fractions become percentages, so 0.25 is passed as 25. The surface pointer is used only
    // within this branch and is not captured by any entry.
    surfaceStatus.label = TranslateFormat("lmtr.surface.status_ready", s->step, 100.0 * s->MeasuredFraction(),
                                          100.0 * s->FilledFraction());
  }
  std::vector<MenuEntry> surfaceMenu = {
      surfaceStatus,
      MenuSeparator(),
      MenuCheck("lmtr.surface.follow", settings.stereoFollowSurface, true,
                [this] {
                  settings.stereoFollowSurface = !settings.stereoFollowSurface;
                  // The stereo is told directly, because changing the setting alone does not call
                  // it.
                  stereo->SetFollowSurface(settings.stereoFollowSurface);
                  SaveSettings("stereo cursor follows the reference surface");
                },
                "lmtr.surface.follow_tip"),
      MenuItem("lmtr.surface.recompute", ProjectOpen() && stereo->HasBlock(), [this] { surfaces.RecomputeReferenceSurface(); },
               "lmtr.surface.recompute_tip"),
  };

  std::vector<MenuEntry> markMenu = {
      MenuCheck("lmtr.menu.stereo.fixed_mark", settings.stereoFixedMark, true,
                [this] {
                  settings.stereoFixedMark = !settings.stereoFixedMark;
                  imagestereo::StereoViewGeometry* geometry = stereo->Geometry();
                  // The entry is always enabled, so there may be no geometry or one that is not
                  // ready. The setting is then still changed and saved, only without moving the
                  // cursor.
                  if (settings.stereoFixedMark && geometry && geometry->ready) {
                    // Switching the fixed mark on puts the cursor in the middle of the viewport:
                    // at 800 by 600 that is 400, 300. Switching it off leaves the cursor where it
                    // is.
                    geometry->SetCursor({0.5 * geometry->viewportWidth, 0.5 * geometry->viewportHeight});
                  }
                  SaveSettings("stereo mark changed from the Stereo menu");
                },
                "lmtr.menu.stereo.fixed_mark_tip"),
      MenuSeparator(),
      MenuCustom([this] { DrawMarkControls(); }),
  };

  // Conditions on a submenu come on top of those of its entries: the elevation submenu is closed
  // off during cloud navigation whatever the mode, and the pair submenu needs a drawing. Swapping
  // the eyes, the view submenu and the mark submenu stay reachable without a pair.
  return {
      MenuSeparator(),
      on,
      MenuCheck("menu.stereo.swap_eyes", settings.stereoSwapEyes, true,
                saved(settings.stereoSwapEyes, "swap eyes changed from the Stereo menu"),
                "lmtr.stereoout.swap_tooltip"),
      MenuSeparator(),
      navImages,
      navCloud,
      MenuCustom([this, onCloud] {
        // The relief slider has a use only on the cloud, so it is greyed on images. EndDisabled
        // below runs in both cases to keep the calls matched.
        ImGui::BeginDisabled(!onCloud);
        ImGui::SetNextItemWidth(9 * ImGui::GetFontSize());
        float relief = static_cast<float>(stereo->CloudRelief());
        // On a logarithmic scale from 0.25 to 4 the middle is 1, so flattening and exaggerating
        // get equal travel.
        if (ImGui::SliderFloat(Translate("lmtr.menu.stereo.nav_relief"), &relief, 0.25f, 4.0f, "x%.2f",
                               ImGuiSliderFlags_Logarithmic)) {
          stereo->SetCloudRelief(relief);
        }
        // The relief changes live during the drag, and the state is saved once, when the edit
        // ends.
        if (ImGui::IsItemDeactivatedAfterEdit()) stereo->SaveState();
        ImGui::EndDisabled();
      }),
      overlay,
      MenuSeparator(),
      Submenu("lmtr.menu.stereo.pair_menu", drawing, std::move(pairMenu)),
      Submenu("lmtr.menu.stereo.view_menu", true, std::move(viewMenu)),
      Submenu("lmtr.autoz.menu", pair && !onCloud, std::move(autoZMenu)),
      Submenu("lmtr.surface.menu", drawing && stereo->HasBlock(), std::move(surfaceMenu)),
      Submenu("lmtr.menu.stereo.mark", true, std::move(markMenu)),
      MenuSeparator(),
      MenuCustom([this] { stereoPresenter.DrawOutputStatus(); }),
      Submenu("lmtr.stereo.setup_monitor", output, {MenuCustom([this] { stereoPresenter.DrawMonitorMenu(); })}),
      Submenu("lmtr.stereo.support_menu", output, {MenuCustom([this] { stereoPresenter.DrawSupportMenu(); })}),
      MenuSeparator(),
      MenuCustom([] { DrawAskAssistantMenuItem(AskTopic::Stereo, false); }),
  };
}

// Divides by 100.0 to stay in floating point, then limits: 55 gives 0.55, 10 gives 0.3 and 100
// gives 0.9. The limits match the slider's 30 to 90, so change them together.
double FreeZoneSizeFromPercent(int percent) { return std::clamp(percent / 100.0, 0.3, 0.9); }

// The same limits as the gain slider, applied again for typed values: 5 becomes 2.0 and 0 becomes
// 0.1.
double ClampMouseGain(double gain) { return std::clamp(gain, 0.1, 2.0); }

// The controls write straight into the settings, so an edit is in place before it is saved. Clicks
// count as changed at once; the colour and the sliders count only when their edit ends, which
// avoids a save for each frame of a drag.
void AppShell::DrawMarkControls() {
  StereoMarkStyle& m = settings.stereoMarkStyle;
  bool changed = false;
  // The order must match the numeric values of MarkShape, since the loop index is cast to the enum
  // and compared with it.
  const char* shapes[5] = {"lmtr.mark.point", "lmtr.mark.point_cross", "lmtr.mark.point_x", "lmtr.mark.cross",
                           "lmtr.mark.x"};
  for (int i = 0; i < 5; ++i) {
    // RadioButton reports a click even on the shape already selected, so that click also leads to
    // a save.
    if (ImGui::RadioButton(Translate(shapes[i]), static_cast<int>(m.shape) == i)) {
      m.shape = static_cast<MarkShape>(i);
      changed = true;
    }
  }
  // The |= always evaluates its right side. With || the control would not be drawn in a frame
  // where changed is already true.
  changed |= ImGui::Checkbox(Translate("lmtr.mark.ring"), &m.ring);
  ImGui::Separator();
  // ColorEdit4 reads and writes four consecutive floats, the last being alpha. Its return value is
  // ignored because it reports each step of the drag.
  ImGui::ColorEdit4(Translate("lmtr.mark.color"), m.color.data(), ImGuiColorEditFlags_AlphaBar);
  // Asks about the item just drawn, so nothing may be drawn between a control and its check. The
  // same holds for each slider below.
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.dot"), &m.radiusPx, 0, 10, "%.1f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.size"), &m.crossArmHalfPx, 4, 48, "%.0f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::SliderFloat(Translate("lmtr.mark.thickness"), &m.thicknessPx, 1, 8, "%.1f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  ImGui::Separator();
  changed |= ImGui::Checkbox(Translate("lmtr.mark.coords"), &m.coordsEnabled);
  ImGui::SliderFloat(Translate("lmtr.mark.coords_height"), &m.coordsHeightPx, 5, 80, "%.0f px");
  changed |= ImGui::IsItemDeactivatedAfterEdit();
  // Gathers all controls into a single save, however many reported a change in this frame.
  if (changed) SaveSettings("stereo mark look changed from the Stereo menu");
}

// Builds the Cloud entries, called only while the menu is open. Entries whose meaning depends on
// loaded data switch their action as well as their text: the difference layer and the orthophoto
// line each choose between two entries.
std::vector<MenuEntry> AppShell::CloudMenuEntries() {
  // Flips one plan layer and saves, with one reason for all layers. The setting's address is
  // captured, so the setting has to outlive the entry.
  auto layer = [this](bool& setting) {
    bool* flag = &setting;
    return [this, flag] {
      *flag = !*flag;
      SaveSettings("plan layers (Cloud menu)");
    };
  };
  // Sets an absolute mode instead of toggling, so clicking the ticked colour keeps it and one of
  // the modes stays chosen.
  auto colour = [this](int mode) {
    return [this, mode] {
      settings.denseColorMode = mode;
      SaveSettings("dense colour (Cloud menu)");
    };
  };
  const int mode = settings.denseColorMode;
  // The controller can be null, hence the test before each use. The orthophoto actions fetch it
  // again and dereference it untested, relying on their entries being enabled only when it exists.
  const DenseCloudController* const dense = denseWindows.Controller();
  // Requires both a controller and a shown layer with confidence values. It enables the confidence
  // colour and the filter.
  const bool confidence = dense && dense->LayerHasConfidence();
  // Also allowed to be null. The reference layer then is disabled, and the difference line falls
  // back to its second form, disabled too.
  const AccuracyController* accuracy = terrainWindows.Accuracy();
  return {
      MenuCheck("lmtr.dense.menu", denseWindows.PanelOpen(), ProjectOpen() && DrawingReady(),
                [this] { denseWindows.SetPanelOpen(!denseWindows.PanelOpen()); }, "lmtr.dense.menu_tip"),
      MenuCheck("lmtr.dense.menu_area", dense && dense->area.tracing, ProjectOpen() && DrawingReady(),
                [this] { denseWindows.ArmArea(); }, "lmtr.dense.area_draw_tip"),
      MenuCheck("lmtr.acc.menu", terrainWindows.AccuracyOpen(), ProjectOpen() && DrawingReady(),
                [this] { terrainWindows.ToggleAccuracy(); }, "lmtr.acc.menu_tip"),
      MenuItem("lmtr.ground.menu", ProjectOpen(), [this] { terrainWindows.OpenGroundClassify(); }, "lmtr.ground.menu_tip"),
      MenuSeparator(),
      MenuCheck("lmtr.view3d.menu", view3d.On(), DrawingReady(), [this] { view3d.Toggle(); }, "lmtr.view3d.menu_tip"),
      MenuSeparator(),
      MenuCheck("lmtr.layers.ortho", settings.planShowOrtho, true, layer(settings.planShowOrtho), "lmtr.layers.ortho_tip"),
      MenuCheck("lmtr.layers.dsm", settings.planShowDsm, true, layer(settings.planShowDsm), "lmtr.layers.dsm_tip"),
      MenuCheck("lmtr.layers.dtm", settings.planShowDtm, true, layer(settings.planShowDtm), "lmtr.layers.dtm_tip"),
      MenuCheck("lmtr.layers.reference", settings.planShowReference, accuracy && !accuracy->references.empty(),
                layer(settings.planShowReference), "lmtr.layers.reference_tip"),
      // Without a comparison yet: the way to make one.
      accuracy && accuracy->differenceOverlay.cols > 0
          ? MenuCheck("lmtr.layers.difference", settings.planShowDifference, true, layer(settings.planShowDifference),
                      "lmtr.layers.difference_tip")
          : MenuItem("lmtr.layers.difference_open",
                     accuracy && !accuracy->references.empty() && !accuracy->products.empty(),
                     [this] { terrainWindows.ToggleAccuracy(); }, "lmtr.layers.difference_tip"),
      MenuCheck("lmtr.layers.cloud", CloudLayerShown(*this), true, [this] { TogglePlanCloud(); }, "lmtr.layers.cloud_tip"),
      MenuCheck("lmtr.layers.cad", settings.planShowCad, true, layer(settings.planShowCad), "lmtr.layers.cad_tip"),
      MenuSeparator(),
      MenuCheck("lmtr.dense.color_rgb", mode == 0, true, colour(0)),
      MenuCheck("lmtr.dense.color_height", mode == 1, true, colour(1)),
      MenuCheck("lmtr.dense.color_image", mode == 2, true, colour(2)),
      // The confidence items need a shown cloud with confidence values; the
      // filter shows unchecked without them, whatever the setting.
      MenuCheck("lmtr.dense.color_conf", mode == 3, confidence, colour(3), "lmtr.dense.color_tip"),
      MenuCheck("lmtr.dense.conf_filter", confidence && settings.denseConfFilter, confidence,
                [this] {
                  // Can be reached only with confidence values present, and then the tick equals
                  // the setting, so the flip matches what the user sees.
                  settings.denseConfFilter = !settings.denseConfFilter;
                  SaveSettings("dense confidence filter (Cloud menu)");
                },
                "lmtr.dense.conf_filter_tip"),
      MenuCheck("lmtr.dense.splat", settings.denseSplat, true,
                [this] {
                  settings.denseSplat = !settings.denseSplat;
                  SaveSettings("dense splat (Cloud menu)");
                },
                "lmtr.dense.splat_tip"),
      MenuSeparator(),
      // With an orthophoto on the shown layer: put it into the drawing.
      !drawingWindows.drawingOrthophotos.ShownLayerOrthophoto().empty()
          ? MenuItem("lmtr.dense.ortho_insert", DrawingReady() && !modalJob,
                     [this] {
                       // The shown layer is asked again at the click, so the orthophoto inserted
                       // is the one shown then, not the one from when the list was built.
                       DrawingOrthophotoLayer& orthophotos = drawingWindows.drawingOrthophotos;
                       orthophotos.Insert(orthophotos.ShownLayerOrthophoto());
                     },
                     "lmtr.dense.ortho_insert_tip")
          : MenuItem("lmtr.dense.ortho_make", dense && dense->CanStartOrtho(),
                     [this] { denseWindows.Controller()->StartOrtho(0, false); }),
      // Not at full resolution on the navigation cloud: its level is chosen to stay light.
      MenuItem("lmtr.dense.ortho_make_full", dense && dense->CanStartOrtho() && !dense->IsNavigationCloudShown(),
               [this] { denseWindows.Controller()->StartOrtho(0, true); }),
      ContoursMenuEntry(),
      TerrainMenuEntry(),
  };
}

// Contours on the project's base cloud, enabled while it is loaded; checked
// while their window is open.
MenuEntry AppShell::ContoursMenuEntry() {
  // One flag decides both the enabled state and the tooltip, so a greyed entry carries the "no
  // cloud" text.
  const bool base = terrainWindows.BaseCloudLoaded();
  // Null is possible here and reads as not open. The action goes through terrainWindows and does
  // not need this pointer.
  const TerrainContours* contours = terrainWindows.Contours();
  return MenuCheck("lmtr.contours.menu", contours && contours->open, base,
                   [this] { terrainWindows.OpenContoursOnBaseCloud(); },
                   base ? "lmtr.contours.menu_tip" : "lmtr.contours.menu_no_cloud");
}

// The terrain check, enabled with the base cloud or any product of the cloud
// controller, checked while its window is open, with its next-square key.
MenuEntry AppShell::TerrainMenuEntry() {
  // Either source is enough, unlike for the contours, which accept the base cloud alone.
  const bool enabled = terrainWindows.BaseCloudLoaded() || terrainWindows.DenseProductsLoaded();
  const TerrainCheckTool* check = terrainWindows.Check();
  return WithShortcut(MenuCheck("lmtr.terrain.menu", check && check->windowOpen, enabled,
                                [this] { terrainWindows.OpenTerrainCheck(); },
                                enabled ? "lmtr.terrain.menu_tip" : "lmtr.contours.menu_no_cloud"),
                      ActionShortcutText(settings, "terrain.next"));
}

// Draws the Stereo title and, while it is open, its entries. It is separate from the other menus
// because of the recorded title position and the fixed id.
void AppShell::DrawStereoMenu() {
  const char* title = Translate("lmtr.menu.stereo");
  // Recorded on the first draw only, and before BeginMenu, which moves the layout cursor on.
  if (!stereoMenuTitle.stereoMenuTitleDrawn) {
    // Where the title is, for the scenarios that click it.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size = ImGui::CalcTextSize(title);
    // Gives the centre of the title text: with the cursor at 100, a padding of 4 and a text 50
    // wide it is 100 + 4 + 25 = 129. The next line takes half the frame height in the same way.
    stereoMenuTitle.stereoMenuTitleX = at.x + ImGui::GetStyle().FramePadding.x + 0.5f * size.x;
    stereoMenuTitle.stereoMenuTitleY = at.y + 0.5f * ImGui::GetFrameHeight();
    stereoMenuTitle.stereoMenuTitleDrawn = true;
  }
  // ImGui forms the id from the part starting at "###", so the menu keeps its identity when the
  // translated title changes.
  if (ImGui::BeginMenu((std::string(title) + "###StereoMenu").c_str())) {
    DrawMenuEntries(StereoMenuEntries());
    ImGui::EndMenu();
  }
}

// Draws the bar from left to right, so the order of the calls is the order on screen. Menus and
// tools lie inside the disabled block, and the assistant button and update badge after it.
void AppShell::DrawMainMenu() {
  // EndMainMenuBar may be called only when this returned true, hence the early return before
  // anything else is opened.
  if (!ImGui::BeginMainMenuBar()) return;
  // While a modal job exists the menus are greyed as a whole, whatever their entries say. Actions
  // started by other means are not stopped by this.
  ImGui::BeginDisabled(modalJob != nullptr);
  // Takes a finished list, so its caller pays for building it even when the menu is closed. File
  // and Cloud are written out below so that their longer lists are built only when open.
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
  DrawStereoMenu();
  if (ImGui::BeginMenu(Translate("lmtr.menu.cloud"))) {
    DrawMenuEntries(CloudMenuEntries());
    ImGui::EndMenu();
  }
  // The CAD menus appear only with a ready drawing; they are left out of the bar, not greyed.
  if (DrawingReady()) drawingWindows.cadPanels.DrawMainMenus();
  drawingWindows.coding.Coding().DrawMenu(drawingWindows.coding.Target());
  inputDevices.DrawToolsMenu();
  menu("lmtr.menu.help", HelpMenuEntries());
  // Ends the block before the last two items, so they stay usable while a job runs.
  ImGui::EndDisabled();
  assistant->DrawMenuButton();
  support.DrawUpdateBadge();
  ImGui::EndMainMenuBar();
}

// Called to turn the request flag into a popup and then to draw it. The menu action sets only the
// flag, because ImGui ties a popup to the id stack where it is opened, and inside a menu that
// differs from the one here.
void AppShell::DrawAbout() {
  if (aboutOpen) {
    ImGui::OpenPopup("###AboutLumetra");
    // Cleared at once, so one request opens the popup once and closing it is not undone in the
    // next frame.
    aboutOpen = false;
  }
  // The translated title shows, while the part from "###" on gives the same id as in OpenPopup
  // above. If the two differ, the popup never appears.
  const std::string title = std::string(Translate("lmtr.about.title")) + "###AboutLumetra";
  // When this returns false nothing was begun, so EndPopup must not be called.
  if (!ImGui::BeginPopupModal(title.c_str(), nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
  // Colour bytes scaled to the 0 to 1 range ImGui expects: 0x6f is 111, and 111 / 255 is about
  // 0.44.
  ImGui::TextColored(ImVec4(0x6f / 255.0f, 0xf5 / 255.0f, 0xe4 / 255.0f, 1), "Lumetra");
  ImGui::TextUnformatted(TranslateFormat("lmtr.about.version", ProgramVersion()));
  // TextDisabled takes a format string, so the translated text goes through "%s" and a percent
  // sign in it is not read as a format. TextUnformatted needs no such step.
  ImGui::TextDisabled("%s", TranslateFormat("lmtr.about.platform", ProgramBuildId()));
  ImGui::Separator();
  ImGui::TextUnformatted(TranslateFormat("lmtr.about.producer", kProducer));
  ImGui::TextUnformatted(TranslateFormat("lmtr.about.author", kAuthor));
  ImGui::Separator();
  // The width follows the font size, and a height of 0 means the default. The popup is still ended
  // normally below after a click.
  if (ImGui::Button(Translate("lmtr.about.close"), ImVec2(8 * ImGui::GetFontSize(), 0))) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

}  // namespace lumetra
