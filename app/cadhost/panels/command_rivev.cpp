/*
 * Describes the CAD commands a panel can offer, starts a chosen one through callbacks supplied by
 * the host, and keeps the commands' dialog values in a per-user text profile. The tables are built
 * from constants and refer to one another through spans, so a row leads to its steps and values,
 * and a value leads to its options. The sign of a row's id and its action key decide which
 * callback starts it. Reads and writes share one path lookup and the same line parsers, which is
 * how a saved value is found again. No file content is cached between calls.
 */
#include "app/cadhost/panels/command_rivev.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/program_path.h"
#include "base/text.h"
#include "app/cadhost/panels/cad_host_records.h"
#include "app/foundation/translate.h"
#include "base/atomic_file.h"

namespace qv3d::app {

namespace {

using K = CadRivevValueKind;

// In each option pair the first text is the token used for defaults and the second is a text key
// for display. A token needs to be unique within its own list alone, because every choice is
// stored under its own key: COUNT occurs in both kZInterp and kDensMode without a clash.
constexpr CadRivevOption kProjection[] = {{"View", "cadatlas.choice.proj_view"}, {"UCS", "cadatlas.choice.proj_ucs"}};
constexpr CadRivevOption kZSource[] = {{"DTM", "cadatlas.choice.src_dtm"}, {"CLOUD", "cadatlas.choice.src_cloud"}};
constexpr CadRivevOption kZInterp[] = {{"DIST", "cadatlas.choice.by_distance"}, {"COUNT", "cadatlas.choice.by_vertices"}};
constexpr CadRivevOption kZRound[] = {{"NEAR", "cadatlas.choice.round_near"},
                                      {"DOWN", "cadatlas.choice.round_down"},
                                      {"UP", "cadatlas.choice.round_up"}};
constexpr CadRivevOption kZProject[] = {{"ZERO", "zproject.mode.zero"},
                                        {"CONST", "zproject.mode.const"},
                                        {"DTM", "zproject.mode.dtm"},
                                        {"DSM", "zproject.mode.dsm"}};
constexpr CadRivevOption kDensMode[] = {{"INTERVAL", "cadatlas.choice.by_interval"},
                                        {"COUNT", "cadatlas.choice.per_side"}};
constexpr CadRivevOption kSimpAlgo[] = {{"DP", "cadatlas.choice.simp_dp"},
                                        {"VW", "cadatlas.choice.simp_vw"},
                                        {"MIN", "cadatlas.choice.simp_min"}};
constexpr CadRivevOption kLenEnd[] = {{"END", "cadatlas.choice.end_last"},
                                      {"START", "cadatlas.choice.end_first"},
                                      {"BOTH", "cadatlas.choice.end_both"}};
constexpr CadRivevOption kFenceKeep[] = {{"INSIDE", "cadatlas.choice.keep_inside"},
                                         {"OUTSIDE", "cadatlas.choice.keep_outside"}};
constexpr CadRivevOption kReshapeZ[] = {{"STRETCH", "cadatlas.choice.z_from_stretch"},
                                        {"INTERP", "cadatlas.choice.z_interp_ends"}};

// Profile section shared by many commands. Its keys must differ across all of them, even when case
// is ignored, which is why they carry a command prefix: ZDrapeDensify and ZProjectDensify use the
// same label but have to be stored separately.
constexpr const char* kDlg = "QV3D Dialog";

// Builds a value picked from a fixed list. The options are held as a span, so the array passed in
// must outlive the value; the namespace-level constants above do. The default should be a token
// from that list, as "View" is in kProjection, since reading a value does not compare it with the
// options.
constexpr CadRivevValue Choice(const char* label, const char* tip, const char* section, const char* key,
                               const char* def, std::span<const CadRivevOption> options) {
  CadRivevValue v;
  v.kind = K::Choice;
  v.labelKey = label;
  v.tooltipKey = tip;
  v.section = section;
  v.key = key;
  v.defaultText = def;
  v.options = options;
  return v;
}

// Builds the kinds that have no option list. The range is only carried along for users of the
// table: neither ReadCadDialogValue nor WriteCadDialogValue applies it. An omitted maximum stays 0
// even beside a positive minimum, as with ZDrapeDensInterval (0.05 and 0), so the two numbers are
// not always a closed interval.
constexpr CadRivevValue Value(K kind, const char* label, const char* tip, const char* section, const char* key,
                              const char* def, const char* unit = "", double minimum = 0, double maximum = 0,
                              bool fromCursor = false, const char* promptKey = "") {
  CadRivevValue v;
  v.kind = kind;
  v.labelKey = label;
  v.tooltipKey = tip;
  v.section = section;
  v.key = key;
  v.defaultText = def;
  v.unit = unit;
  v.minimum = minimum;
  v.maximum = maximum;
  v.fromCursor = fromCursor;
  // Where a prompt key is given, it repeats a key from the same command's step list, such as
  // cadprompt.offset_distance in kOffsetSteps. Renaming the text key means changing both places.
  v.promptKey = promptKey;
  return v;
}

// Builds an entry that triggers something instead of storing text. It sets no profile key, and the
// dialog read and write functions test for the Action kind before they look at the key. The number
// tells actions apart: 1 for the fence entry, 2 for the reshape entry.
constexpr CadRivevValue ActionValue(const char* label, const char* tip, int action) {
  CadRivevValue v;
  v.kind = K::Action;
  v.labelKey = label;
  v.tooltipKey = tip;
  v.section = kDlg;
  v.action = action;
  return v;
}

// Trim, Extend and Fillet each store a key named Projection, but in sections of their own, so
// changing one leaves the others alone.
constexpr CadRivevValue kTrimValues[] = {Choice("cadatlas.opt.projection", "cadatlas.opt.projection_tip", "Trim",
                                                "Projection", "View", kProjection)};
constexpr CadRivevValue kExtendValues[] = {Choice("cadatlas.opt.projection", "cadatlas.opt.projection_tip",
                                                  "Extend", "Projection", "View", kProjection)};
// Section and key texts are the names looked up in the profile. If one is renamed, an existing
// saved entry is no longer found and the default comes back, so "Distanza" has to stay as spelled
// for stored distances to survive.
constexpr CadRivevValue kOffsetValues[] = {Value(K::Number, "cadatlas.opt.distance", "cadatlas.opt.offset_distance_tip",
                                                 "Offset", "Distanza", "1.0", "m", 0, 0, false,
                                                 "cadprompt.offset_distance")};
constexpr CadRivevValue kOffset3dValues[] = {Value(K::Number, "cadatlas.opt.distance",
                                                   "cadatlas.opt.offset_distance_tip", "Offset3d", "Distanza", "1.0",
                                                   "m", 0, 0, false, "cadprompt.offset3d_distance")};
// One command can spread its values over two sections: the radius is in the shared dialog section,
// the projection in "Fillet". That is why the section belongs to each value and not to the
// command.
constexpr CadRivevValue kFilletValues[] = {
    Value(K::FilletRadius, "cadatlas.opt.radius", "cadatlas.opt.radius_tip", kDlg, "FilletRadius", "0", "m"),
    Choice("cadatlas.opt.projection", "cadatlas.opt.projection_tip", "Fillet", "Projection", "View", kProjection)};
constexpr CadRivevValue kSquareValues[] = {
    Value(K::Number, "cadatlas.opt.sq_angle", "cadatlas.opt.sq_angle_tip", "Squaring", "AngleTolerance", "10.0", "deg",
          0, 45),
    Value(K::Number, "cadatlas.opt.sq_shift", "cadatlas.opt.sq_shift_tip", "Squaring", "ShiftTolerance", "10.0", "m"),
    Value(K::Number, "cadatlas.opt.sq_offset", "cadatlas.opt.sq_offset_tip", "Squaring", "OffsetTolerance", "1.0",
          "m")};
// Defaults are text even for numbers, because the profile stores text. Each should lie inside its
// own range; here "2" is the lowest count that 2 to 10000 allows.
constexpr CadRivevValue kDivideValues[] = {Value(K::Count, "cadatlas.opt.segments", "cadatlas.opt.segments_tip",
                                                 "Dividi", "Segmenti", "2", "", 2, 10000, false,
                                                 "cadprompt.divide_count")};
constexpr CadRivevValue kRotateValues[] = {Value(K::PromptNumber, "cadatlas.opt.angle", "cadatlas.opt.angle_tip", kDlg,
                                                 "RotateAngle", "90", "deg", 0, 0, false, "cadprompt.rotate_angle")};
constexpr CadRivevValue kScaleValues[] = {Value(K::PromptNumber, "cadatlas.opt.factor", "cadatlas.opt.factor_tip", kDlg,
                                                "ScaleFactor", "2", "", 0, 0, false, "cadprompt.scale_factor")};
constexpr CadRivevValue kZConstValues[] = {Value(K::Number, "cadatlas.opt.z_value", "cadatlas.opt.z_value_tip", kDlg,
                                                 "ZConstValue", "0", "m", 0, 0, true)};
// Flags use the texts "0" and "1". The densify interval is a separate entry from its flag, so its
// stored number is kept while the flag is "0".
constexpr CadRivevValue kDrapeValues[] = {
    Choice("cadatlas.opt.z_source", "cadatlas.opt.z_source_tip", kDlg, "ZDrapeSource", "DTM", kZSource),
    Value(K::Number, "cadatlas.opt.z_offset", "cadatlas.opt.z_offset_tip", kDlg, "ZDrapeOffset", "0", "m"),
    Value(K::Number, "cadatlas.opt.z_radius", "cadatlas.opt.z_radius_tip", kDlg, "ZDrapeRadius", "1.0", "m", 0.05, 50),
    Value(K::Flag, "cadatlas.opt.z_densify", "cadatlas.opt.z_densify_tip", kDlg, "ZDrapeDensify", "0"),
    Value(K::Number, "cadatlas.opt.interval", "cadatlas.opt.z_dens_interval_tip", kDlg, "ZDrapeDensInterval", "1.0",
          "m", 0.05)};
constexpr CadRivevValue kZInterpValues[] = {Choice("cadatlas.opt.z_distribution", "cadatlas.opt.z_distribution_tip",
                                                   kDlg, "ZInterpMode", "DIST", kZInterp)};
constexpr CadRivevValue kZContourValues[] = {
    Value(K::Number, "cadatlas.opt.z_interval", "cadatlas.opt.z_interval_tip", kDlg, "ZContourInterval", "5", "m",
          0.01),
    Choice("cadatlas.opt.z_round", "cadatlas.opt.z_round_tip", kDlg, "ZContourRound", "NEAR", kZRound),
    Value(K::Flag, "cadatlas.opt.z_warn", "cadatlas.opt.z_warn_tip", kDlg, "ZContourWarn", "1")};
constexpr CadRivevValue kZProjectValues[] = {
    Choice("zproject.opt.mode", "zproject.opt.mode_tip", kDlg, "ZProjectMode", "ZERO", kZProject),
    Value(K::Number, "zproject.opt.value", "zproject.opt.value_tip", kDlg, "ZProjectValue", "0", "m", 0, 0, true),
    Value(K::Number, "cadatlas.opt.z_offset", "zproject.opt.offset_tip", kDlg, "ZProjectOffset", "0", "m"),
    Value(K::Flag, "cadatlas.opt.z_densify", "zproject.opt.densify_tip", kDlg, "ZProjectDensify", "0"),
    Value(K::Number, "cadatlas.opt.interval", "cadatlas.opt.z_dens_interval_tip", kDlg, "ZProjectDensInterval", "1.0",
          "m", 0.05)};
constexpr CadRivevValue kDensifyValues[] = {
    Choice("cadatlas.opt.method", "cadatlas.opt.dens_method_tip", kDlg, "DensMode", "INTERVAL", kDensMode),
    Value(K::Number, "cadatlas.opt.interval", "cadatlas.opt.dens_interval_tip", kDlg, "DensInterval", "2", "m", 0.01),
    Value(K::Count, "cadatlas.opt.per_side", "cadatlas.opt.per_side_tip", kDlg, "DensCount", "1", "", 1, 1000),
    Value(K::Flag, "cadatlas.opt.interp_z", "cadatlas.opt.interp_z_tip", kDlg, "DensInterpZ", "1")};
constexpr CadRivevValue kSmoothValues[] = {
    Value(K::Count, "cadatlas.opt.iterations", "cadatlas.opt.smooth_iter_tip", kDlg, "SmoothIter", "3", "", 1, 6),
    Value(K::Flag, "cadatlas.opt.keep_ends", "cadatlas.opt.keep_ends_tip", kDlg, "SmoothKeepEnds", "1")};
constexpr CadRivevValue kSimplifyValues[] = {
    Choice("cadatlas.opt.algorithm", "cadatlas.opt.simp_algo_tip", kDlg, "SimpAlgo", "DP", kSimpAlgo),
    Value(K::Number, "cadatlas.opt.tolerance", "cadatlas.opt.simp_tol_tip", kDlg, "SimpTol", "0.15", "m"),
    Value(K::Flag, "cadatlas.opt.use_z", "cadatlas.opt.use_z_tip", kDlg, "SimpUseZ", "0")};
constexpr CadRivevValue kDedupValues[] = {
    Value(K::Number, "cadatlas.opt.tolerance", "cadatlas.opt.dedup_tol_tip", kDlg, "DedupTol", "0.01", "m"),
    Value(K::Flag, "cadatlas.opt.use_z", "cadatlas.opt.use_z_tip", kDlg, "DedupUseZ", "1")};
constexpr CadRivevValue kLengthenValues[] = {
    Choice("cadatlas.opt.which_end", "cadatlas.opt.which_end_tip", kDlg, "LenEnd", "END", kLenEnd),
    Value(K::Number, "cadatlas.opt.distance", "cadatlas.opt.len_dist_tip", kDlg, "LenDist", "1.5", "m"),
    Value(K::Flag, "cadatlas.opt.keep_slope", "cadatlas.opt.keep_slope_tip", kDlg, "LenKeepSlope", "1")};
constexpr CadRivevValue kSplitValues[] = {
    Value(K::Flag, "cadatlas.opt.ignore_overpass", "cadatlas.opt.ignore_overpass_tip", kDlg, "SplitIgnoreOverpass",
          "1"),
    Value(K::Number, "cadatlas.opt.min_dz", "cadatlas.opt.min_dz_tip", kDlg, "SplitMinDz", "1.0", "m")};
constexpr CadRivevValue kFenceValues[] = {
    ActionValue("cadatlas.btn.set_fence", "cadatlas.btn.set_fence_tip", 1),
    Choice("cadatlas.opt.keep", "cadatlas.opt.keep_tip", kDlg, "FenceKeep", "INSIDE", kFenceKeep),
    Value(K::Flag, "cadatlas.opt.cut_border", "cadatlas.opt.cut_border_tip", kDlg, "FenceCutBorder", "1")};
constexpr CadRivevValue kReshapeValues[] = {
    ActionValue("cadatlas.btn.set_reshape", "cadatlas.btn.set_reshape_tip", 2),
    Choice("cadatlas.opt.new_z", "cadatlas.opt.new_z_tip", kDlg, "ReshapeZ", "STRETCH", kReshapeZ),
    Value(K::Flag, "cadatlas.opt.erase_stretch", "cadatlas.opt.erase_stretch_tip", kDlg, "ReshapeEraseStretch", "1")};

// Variadic so that lists of different lengths can be declared on one line each. The expansion
// already ends in a semicolon, so the uses carry none, and the macro is undefined after the last
// list to keep its short name from spreading.
#define STEPS(name, ...) constexpr const char* name[] = {__VA_ARGS__};
// Several lists serve more than one command, so editing one changes every command that uses it:
// kSelectEnter covers Join, Explode and Erase, and kZSteps covers all five height commands.
STEPS(kLineSteps, "cadprompt.line_first", "cadprompt.line_next")
STEPS(kPlineSteps, "cadprompt.pline_first", "cadprompt.pline_next", "cadatlas.step.pline_close")
STEPS(kRectSteps, "cadprompt.rect_corner1", "cadprompt.rect_corner2")
STEPS(kRect3Steps, "cadprompt.rect_3p_1", "cadprompt.rect_3p_2", "cadprompt.rect_3p_3")
STEPS(kCircleSteps, "cadprompt.circ_center", "cadprompt.circ_radius")
STEPS(kArcSteps, "cadprompt.arc_start", "cadprompt.arc_second", "cadprompt.arc_end")
STEPS(kClickPoints, "cadatlas.step.click_points")
STEPS(kClickPoint, "cadatlas.step.click_point")
STEPS(kAddVSteps, "cadprompt.addvertices_select", "cadprompt.addvertices_onpoly", "cadprompt.addvertices_newpoint")
STEPS(kTrimSteps, "cadprompt.trim_edges", "cadprompt.trim_objects")
STEPS(kExtendSteps, "cadprompt.extend_edges", "cadprompt.extend_objects")
STEPS(kBreakSteps, "cadprompt.break_select", "cadprompt.break_first", "cadprompt.break_second")
STEPS(kStretchSteps, "cadprompt.stretch_select", "cadprompt.corner2")
STEPS(kOffsetSteps, "cadprompt.offset_distance", "cadprompt.offset_select", "cadprompt.offset_side")
STEPS(kOffset3dSteps, "cadprompt.offset3d_distance", "cadprompt.offset3d_select", "cadprompt.offset3d_side",
      "cadprompt.offset3d_newz")
STEPS(kFilletSteps, "cadprompt.fillet_first", "cadprompt.fillet_second")
STEPS(kSquareSteps, "cadatlas.step.select_closed", "cadatlas.step.run_on_selection")
STEPS(kDivideSteps, "cadprompt.divide_select", "cadprompt.divide_count")
STEPS(kSelectEnter, "cadprompt.select_entities", "cadatlas.step.enter_runs")
STEPS(kCloseSteps, "cadprompt.closepolylines_select", "cadatlas.step.enter_runs")
STEPS(kInvertSteps, "cadprompt.invertway_select")
STEPS(kMoveSteps, "cadprompt.select_entities", "cadprompt.move_base", "cadprompt.move_second")
STEPS(kCopySteps, "cadprompt.select_entities", "cadprompt.move_base", "cadprompt.move_second", "cadprompt.move_next")
STEPS(kRotateSteps, "cadprompt.select_entities", "cadprompt.rotate_base", "cadprompt.rotate_angle")
STEPS(kScaleSteps, "cadprompt.select_entities", "cadprompt.scale_base", "cadprompt.scale_factor")
STEPS(kMirrorSteps, "cadprompt.select_entities", "cadprompt.mirror_1", "cadprompt.mirror_2")
STEPS(kMatchSteps, "cadprompt.matchprop_source", "cadprompt.matchprop_targets")
STEPS(kZSteps, "cadatlas.step.select_z_targets", "cadatlas.step.apply_selection")
STEPS(kPlineSelSteps, "cadatlas.step.select_plines", "cadatlas.step.apply_selection")
STEPS(kLineSelSteps, "cadatlas.step.select_lines", "cadatlas.step.apply_selection")
STEPS(kFenceSteps, "cadatlas.step.fence_pick", "cadatlas.step.fence_targets", "cadatlas.step.apply_selection")
STEPS(kReshapeSteps, "cadatlas.step.reshape_pick", "cadatlas.step.reshape_draw", "cadatlas.step.apply_selection")
#undef STEPS

constexpr std::span<const char* const> kNoSteps;
// A default-constructed span is empty, so code that loops over a row's steps or values needs no
// special case for rows without them.
constexpr std::span<const CadRivevValue> kNoValues;

// Builds one row. Rows with a positive id rely on the defaults for the last two arguments; rows
// with id 0 must supply a host action, since that id cannot start anything by itself; rows with a
// negative id pass nullptr for the action so that they can still name an icon.
constexpr CadRivevCommand Cmd(const char* name, const char* shortName, int32_t id, const char* label,
                              const char* shortLabel, int32_t group, const char* alias, const char* description,
                              std::span<const char* const> steps, std::span<const CadRivevValue> values,
                              const char* hostAction = nullptr, uint16_t icon = 0) {
  // The initialisation is positional, so this order must match the member order of
  // CadRivevCommand. The last member is worked out from the sign, which keeps it from disagreeing
  // with the id: -101 gives true, while 205 and 0 give false.
  return CadRivevCommand{name,  shortName, id,     label,      shortLabel, group, alias, description,
                         steps, values,    hostAction, icon, id < 0};
}

// The size is written out and must follow the number of rows: one row too many does not compile,
// while one too few leaves a default row at the end. Nonzero ids must stay unique because
// FindCadRivevRow returns the first match. Rows of one group are not all adjacent (Densify has
// group 1 but follows group 7), so grouping has to go by the number, not by position.
const std::array<CadRivevCommand, 46> kTable = {{
    Cmd("Line", "Lin", 205, "cad.cmd.line", "cad.cmd.line.short", 0, "L", "cadatlas.desc.line", kLineSteps, kNoValues),
    Cmd("Polyline", "PLin", 209, "cad.cmd.polyline", "cad.cmd.polyline.short", 0, "PL", "cadatlas.desc.polyline",
        kPlineSteps, kNoValues),
    Cmd("Rectangle (2 corners)", "Rect", 212, "cad.cmd.rect", "cad.cmd.rect.short", 0, "R2", "cadatlas.desc.rect",
        kRectSteps, kNoValues),
    Cmd("Rectangle (3-point, rotated)", "Rec3", 5058, "cad.cmd.rect3p", "cad.cmd.rect3p.short", 0, "R3",
        "cadatlas.desc.rect3p", kRect3Steps, kNoValues),
    Cmd("Circle", "Cir", 220, "cad.cmd.circle", "cad.cmd.circle.short", 0, "C", "cadatlas.desc.circle", kCircleSteps,
        kNoValues),
    Cmd("Arc", "Arc", 228, "cad.cmd.arc", "cad.cmd.arc.short", 0, "A", "cadatlas.desc.arc", kArcSteps, kNoValues),
    Cmd("Spline", "Spl", 242, "cad.cmd.spline", "cad.cmd.spline.short", 0, "SPL", "cadatlas.desc.spline", kClickPoints,
        kNoValues),
    Cmd("Ellipse", "Ell", 211, "cad.cmd.ellipse", "cad.cmd.ellipse.short", 0, "EL", "cadatlas.desc.ellipse",
        kClickPoints, kNoValues),
    Cmd("Point", "Pnt", 201, "cad.cmd.point", "cad.cmd.point.short", 0, "PO", "cadatlas.desc.point", kClickPoint,
        kNoValues),
    Cmd("Vertices", "Vert", 0, "panel.vertices", "cad.cmd.vertexeditor.short", 1, "VERT", "cadatlas.desc.vertexeditor",
        kNoSteps, kNoValues, "cad.vertexEditor", 83),
    Cmd("Add vertices", "AddV", 5057, "cad.cmd.addvertices", "cad.cmd.addvertices.short", 1, "AV",
        "cadatlas.desc.addvertices", kAddVSteps, kNoValues),
    Cmd("Trim", "Trm", 319, "cad.cmd.trim", "cad.cmd.trim.short", 2, "TR", "cadatlas.desc.trim", kTrimSteps,
        kTrimValues),
    Cmd("Extend", "Ext", 320, "cad.cmd.extend", "cad.cmd.extend.short", 2, "XT", "cadatlas.desc.extend", kExtendSteps,
        kExtendValues),
    Cmd("Break", "Brk", 5060, "cad.cmd.break", "cad.cmd.break.short", 2, "BR", "cadatlas.desc.break", kBreakSteps,
        kNoValues),
    Cmd("Stretch", "Str", 5088, "cad.cmd.stretch", "cad.cmd.stretch.short", 2, "S", "cadatlas.desc.stretch",
        kStretchSteps, kNoValues),
    Cmd("Parallel", "Par", 0, "menu.modify.parallel", "cad.cmd.parallel.short", 3, "PAR", "cadatlas.desc.parallel",
        kNoSteps, kNoValues, "cad.parallel", 45),
    Cmd("Stereo parallel", "ParS", 0, "menu.modify.parallel_stereo", "cad.cmd.parallel_stereo.short", 3, "PARS",
        "cadatlas.desc.parallel_stereo", kNoSteps, kNoValues, "cad.parallelStereo", 46),
    Cmd("Offset", "Off", 336, "cad.cmd.offset", "cad.cmd.offset.short", 3, "OFF", "cadatlas.desc.offset", kOffsetSteps,
        kOffsetValues),
    Cmd("Offset 3D", "Off3", 337, "cad.cmd.offset3d", "cad.cmd.offset3d.short", 3, "OFF3", "cadatlas.desc.offset3d",
        kOffset3dSteps, kOffset3dValues),
    Cmd("Fillet", "Fil", 5085, "cad.cmd.fillet", "cad.cmd.fillet.short", 3, "FI", "cadatlas.desc.fillet", kFilletSteps,
        kFilletValues),
    Cmd("Square", "Sqr", 5019, "cad.cmd.squaring", "cad.cmd.squaring.short", 3, "SQ", "cadatlas.desc.squaring",
        kSquareSteps, kSquareValues),
    Cmd("Divide", "Div", 5094, "cad.cmd.divide", "cad.cmd.divide.short", 3, "DIV", "cadatlas.desc.divide",
        kDivideSteps, kDivideValues),
    Cmd("Join", "Join", 318, "cad.cmd.join", "cad.cmd.join.short", 4, "J", "cadatlas.desc.join", kSelectEnter,
        kNoValues),
    Cmd("Close polylines", "Cls", 5059, "cad.cmd.closepolylines", "cad.cmd.closepolylines.short", 4, "CPL",
        "cadatlas.desc.closepolylines", kCloseSteps, kNoValues),
    Cmd("Explode", "Exp", 317, "cad.cmd.explode", "cad.cmd.explode.short", 4, "X", "cadatlas.desc.explode",
        kSelectEnter, kNoValues),
    Cmd("Reverse direction", "Rev", 5061, "cad.cmd.invertway", "cad.cmd.invertway.short", 5, "IW",
        "cadatlas.desc.invertway", kInvertSteps, kNoValues),
    Cmd("Erase", "Ers", 311, "cad.cmd.erase", "cad.cmd.erase.short", 5, "E", "cadatlas.desc.erase", kSelectEnter,
        kNoValues),
    Cmd("Move", "Mov", 313, "cad.cmd.move", "cad.cmd.move.short", 6, "M", "cadatlas.desc.move", kMoveSteps, kNoValues),
    Cmd("Copy", "Cpy", 312, "cad.cmd.copy", "cad.cmd.copy.short", 6, "CO", "cadatlas.desc.copy", kCopySteps, kNoValues),
    Cmd("Rotate", "Rot", 314, "cad.cmd.rotate", "cad.cmd.rotate.short", 6, "RO", "cadatlas.desc.rotate", kRotateSteps,
        kRotateValues),
    Cmd("Scale", "Scl", 315, "cad.cmd.scale", "cad.cmd.scale.short", 6, "SC", "cadatlas.desc.scale", kScaleSteps,
        kScaleValues),
    Cmd("Mirror", "Mir", 316, "cad.cmd.mirror", "cad.cmd.mirror.short", 6, "MI", "cadatlas.desc.mirror", kMirrorSteps,
        kNoValues),
    Cmd("Match properties", "MtP", 5080, "cad.cmd.matchprop", "cad.cmd.matchprop.short", 6, "MP",
        "cadatlas.desc.matchprop", kMatchSteps, kNoValues),
    Cmd("Constant height", "QZ", -101, "cad.cmd.zconst", "cad.cmd.zconst.short", 7, "QZ", "cadatlas.desc.zconst",
        kZSteps, kZConstValues, nullptr, 47),
    Cmd("Drape", "Drp", -102, "cad.cmd.zdrape", "cad.cmd.zdrape.short", 7, "DRP", "cadatlas.desc.zdrape", kZSteps,
        kDrapeValues, nullptr, 48),
    Cmd("Interpolate Z", "IZ", -103, "cad.cmd.zinterp", "cad.cmd.zinterp.short", 7, "IZ", "cadatlas.desc.zinterp",
        kZSteps, kZInterpValues, nullptr, 49),
    Cmd("Level to contour interval", "LZ", -104, "cad.cmd.zcontour", "cad.cmd.zcontour.short", 7, "LZ",
        "cadatlas.desc.zcontour", kZSteps, kZContourValues, nullptr, 50),
    Cmd("Project to height", "PZ", -105, "cad.cmd.zproject", "cad.cmd.zproject.short", 7, "PZ",
        "cadatlas.desc.zproject", kZSteps, kZProjectValues, nullptr, 51),
    Cmd("Densify", "Dens", -201, "cad.cmd.densify", "cad.cmd.densify.short", 1, "DENS", "cadatlas.desc.densify",
        kPlineSelSteps, kDensifyValues, nullptr, 52),
    Cmd("Smooth line", "Smth", -202, "cad.cmd.smooth", "cad.cmd.smooth.short", 1, "SMOOTH", "cadatlas.desc.smooth",
        kPlineSelSteps, kSmoothValues, nullptr, 53),
    Cmd("Simplify", "Simp", -203, "cad.cmd.simplify", "cad.cmd.simplify.short", 5, "SIMP", "cadatlas.desc.simplify",
        kPlineSelSteps, kSimplifyValues, nullptr, 54),
    Cmd("Remove duplicate vertices", "Dup", -204, "cad.cmd.dedupe", "cad.cmd.dedupe.short", 5, "DUPV",
        "cadatlas.desc.dedupe", kPlineSelSteps, kDedupValues, nullptr, 55),
    Cmd("Lengthen", "Len", -301, "cad.cmd.lengthen", "cad.cmd.lengthen.short", 2, "LEN", "cadatlas.desc.lengthen",
        kLineSelSteps, kLengthenValues, nullptr, 56),
    Cmd("Break at intersections", "BrkX", -302, "cad.cmd.splitx", "cad.cmd.splitx.short", 2, "SPX",
        "cadatlas.desc.splitx", kLineSelSteps, kSplitValues, nullptr, 57),
    Cmd("Clip with fence", "Clip", -303, "cad.cmd.fenceclip", "cad.cmd.fenceclip.short", 2, "CLIP",
        "cadatlas.desc.fenceclip", kFenceSteps, kFenceValues, nullptr, 58),
    Cmd("Reshape", "Rshp", -304, "cad.cmd.reshape", "cad.cmd.reshape.short", 5, "RSH", "cadatlas.desc.reshape",
        kReshapeSteps, kReshapeValues, nullptr, 59),
}};

// The profile: sections and keys compared without case, the first match wins,
// values of at most 255 characters, surrounding quotes dropped on reading.
bool SameWord(const std::string& a, const std::string& b) { return lumetra::base::EqualsIgnoreCaseAscii(a, b); }

// Carriage returns are trimmed along with blanks and tabs, but not line feeds, which std::getline
// has already removed.
std::string Trimmed(const std::string& s) { return std::string(lumetra::base::TrimChars(s, " \t\r")); }

// "[name]" gives name; false for other lines.
bool SectionName(const std::string& line, std::string& name) {
  // Text after the first closing bracket is ignored and blanks inside are trimmed, so "[ Trim ] x"
  // gives "Trim". "[]" counts as a section with an empty name. An opening bracket without a
  // closing one is no section, and callers go on to try the line as a key. The name is left
  // untouched when the result is false.
  const std::string t = Trimmed(line);
  if (t.size() < 2 || t.front() != '[') return false;
  const size_t close = t.find(']');
  if (close == std::string::npos) return false;
  name = Trimmed(t.substr(1, close - 1));
  return true;
}

// Splits at the first equals sign, so "a=b=c" gives key "a" and value "b=c". Both outputs may be
// overwritten even when the result is false, so callers must test the result before using them.
bool KeyLine(const std::string& line, std::string& key, std::string& value) {
  const size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  key = Trimmed(line.substr(0, eq));
  value = Trimmed(line.substr(eq + 1));
  // The empty test has to come first, as it guards the look at the first character. A line such as
  // "; Projection=UCS" is rejected here as a comment; a semicolon within the value has no special
  // meaning and stays part of it.
  return !key.empty() && key[0] != ';';
}

// Returns every line in order, comments and blanks included, because WriteProfileString puts the
// file back together from this list. A missing file gives an empty list, so the first save simply
// starts a new profile.
std::vector<std::string> ProfileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    // Files with CRLF endings leave a carriage return on each line. Dropping it here means a later
    // save writes all lines with plain line feeds instead of a mixture.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
  }
  return lines;
}

// Returns a reference to a single function-local string, so the setter and the path lookup work on
// the same object and it exists from its first use. An empty string means no override.
std::string& ProfilePathOverride() {
  static std::string path;
  return path;
}

// A program file named draw.bin with HOME set to /home/u and no XDG_CONFIG_HOME gives
// /home/u/.config/draw/draw.ini. The result is empty when neither variable helps, and callers
// treat that as having no profile.
std::string DefaultProfilePath() {
  std::string program = lumetra::base::ProgramPath().stem().string();
  if (program.empty()) program = "drafcore";
  std::string base;
  // A variable that is set but empty counts as unset; otherwise the path would start at the root
  // directory.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
    base = config;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    base = std::string(home) + "/.config";
  }
  if (base.empty()) return {};
  return base + "/" + program + "/" + program + ".ini";
}

// Empty on success, else the reason.
std::string WriteProfileString(const std::string& path, const std::string& section, const std::string& key,
                        const std::string& text) {
  // The whole file is read, changed in memory and written back, so unrelated sections, comments
  // and blank lines keep their text and order.
  std::vector<std::string> lines = ProfileLines(path);
  // Uses the same limit as ReadCadProfileString, so what is stored is no longer than what a read
  // can return.
  const std::string entry = key + "=" + text.substr(0, 255);
  // Line indexes, with -1 for not found. If end is still -1 after the scan, no further header
  // follows and the section runs to the end of the file.
  long sectionAt = -1, end = -1, keyAt = -1;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, v;
    if (SectionName(lines[i], name)) {
      // Tested before the name is compared, so any header after the matching one closes the
      // section, even a second header with the same name. The entry therefore always goes into the
      // first such section.
      if (sectionAt >= 0) {
        end = static_cast<long>(i);
        break;
      }
      if (SameWord(name, section)) sectionAt = static_cast<long>(i);
      continue;
    }
    // The keyAt test keeps the first of several equal keys. That is also the one a read returns,
    // so replacing it is enough for the new value to take effect.
    if (sectionAt >= 0 && keyAt < 0 && KeyLine(lines[i], k, v) && SameWord(k, key)) keyAt = static_cast<long>(i);
  }
  if (keyAt >= 0) {
    // Replaces the whole line, so the key takes the spelling of this call even if the file had it
    // in another case.
    lines[static_cast<size_t>(keyAt)] = entry;
  } else if (sectionAt < 0) {
    lines.push_back("[" + section + "]");
    lines.push_back(entry);
  } else {
    long at = end < 0 ? static_cast<long>(lines.size()) : end;
    while (at > sectionAt + 1 && Trimmed(lines[static_cast<size_t>(at - 1)]).empty()) --at;
    lines.insert(lines.begin() + at, entry);
  }
  std::string bytes;
  for (const std::string& line : lines) bytes += line + "\n";
  // The program's settings folder may not exist before its first save.
  std::error_code ec;
  // The error_code overload reports trouble without throwing. The code is not examined, because a
  // folder that could not be made shows up as a failed write, whose message is returned below.
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
  const lumetra::base::Status written = lumetra::base::WriteFileAtomic(path, bytes);
  return written.ok() ? std::string() : written.message();
}

}  // namespace

// The span refers to a constant with static storage, so it and pointers to its rows stay valid
// while the program runs.
std::span<const CadRivevCommand> CadRivevTable() { return kTable; }

const CadRivevCommand* FindCadRivevRow(int32_t id) {
  // Zero is shared by the three rows that start through a host action key, so it cannot identify
  // one of them. Unknown ids also give null, which callers must check.
  if (id == 0) return nullptr;
  for (const CadRivevCommand& row : kTable) {
    if (row.id == id) return &row;
  }
  return nullptr;
}

// Tries the routes in a fixed order: host operation for negative ids, then named host action, then
// plain command id. In the first two cases true means the row took that route, whether or not the
// callback was set; in the last case the host's own answer is passed back.
bool StartRivevCommand(const CadRivevHost& host, const CadRivevCommand& row) {
  if (row.hostOperation) {
    if (host.runHostOperation) host.runHostOperation(row.id);
    return true;
  }
  // Has to come before runCommand: rows with an action key have id 0, which would otherwise be
  // sent on as a command number.
  if (row.hostActionKey) {
    if (host.runHostCommandName) host.runHostCommandName(row.hostActionKey);
    return true;
  }
  if (!host.runCommand) return false;
  return host.runCommand(row.id, Translate(row.labelKey));
}

std::string CadCommandProfilePath() {
  // Checked on every call, so an override takes effect at once even when the default path has
  // already been worked out.
  if (!ProfilePathOverride().empty()) return ProfilePathOverride();
  static std::string path;
  // A path once found is kept, and later changes to the environment no longer affect it. An empty
  // result is not kept, so the lookup is tried again on the next call.
  if (path.empty()) path = DefaultProfilePath();
  return path;
}

// Passing an empty string removes the override and brings back the default path.
void SetCadCommandProfilePathForTest(const std::string& path) { ProfilePathOverride() = path; }

// Reads the file afresh on each call, so changes made by a previous write or another program are
// seen. The default is returned when there is no path, file, section or key, and is cut to the
// same length as a stored value.
std::string ReadCadProfileString(const std::string& section, const std::string& key, const std::string& defaultText) {
  const std::string path = CadCommandProfilePath();
  if (!path.empty()) {
    bool inSection = false;
    for (const std::string& line : ProfileLines(path)) {
      std::string name, k, v;
      if (SectionName(line, name)) {
        // Set again at every header, so a later section with the same name is searched too if the
        // first lacks the key. Once WriteProfileString adds the key to the first section, that
        // entry is met first and wins.
        inSection = SameWord(name, section);
        continue;
      }
      if (inSection && KeyLine(line, k, v) && SameWord(k, key)) {
        // Needs two characters so that a lone quote is left as it is. Quotes go before the cut, so
        // they do not use up any of the 255 characters. A key with nothing after the equals sign
        // returns an empty text, not the default.
        if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
        return v.substr(0, 255);
      }
    }
  }
  return defaultText.substr(0, 255);
}

std::string ReadCadDialogValue(const CadRivevValue& value) {
  // A value without a section or key has no place in the profile, so its default is returned
  // without opening the file.
  if (value.kind == CadRivevValueKind::Action || !*value.section || !*value.key) return value.defaultText;
  return ReadCadProfileString(value.section, value.key, value.defaultText);
}

bool WriteCadDialogValue(const CadRivevHost& host, const CadRivevValue& value, const std::string& text) {
  // Entries that cannot be stored are refused quietly, with no log line or status message, unlike
  // a write that was tried and failed.
  if (value.kind == CadRivevValueKind::Action || !*value.key) return false;
  const std::string path = CadCommandProfilePath();
  // A missing path is turned into a reason like any other, so both kinds of failure share the
  // reporting below.
  std::string reason = path.empty() ? "no user profile folder" : WriteProfileString(path, value.section, value.key, text);
  if (reason.empty()) {
    if (host.log) host.log(std::string("[cad-dialog] [") + value.section + "] " + value.key + "=" + text);
    return true;
  }
  if (host.log) {
    host.log(std::string("[cad-dialog] ERROR step=write_profile section=") + value.section + " key=" + value.key +
             " path=" + path + " reason=" + reason);
  }
  // The user gets a short translated message, while the path and the reason go to the log. Both
  // callbacks are optional, so the return value is the one result a caller can count on.
  if (host.setStatus) host.setStatus(Translate("cadatlas.err_profile"));
  return false;
}

}  // namespace qv3d::app
