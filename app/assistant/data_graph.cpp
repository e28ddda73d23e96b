#include "app/assistant/data_graph.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <system_error>

#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/foundation/ui_style.h"
#include "app/platform/frame_wake.h"

namespace fs = std::filesystem;

namespace {

const char* StateName(NodeState s) {
  switch (s) {
    case NodeState::Have: return "have";
    case NodeState::Missing: return "missing";
    case NodeState::Running: return "running";
    case NodeState::Optional: return "optional";
    case NodeState::Blocked: return "blocked";
  }
  return "?";
}

void Set(DataGraphNode& n, NodeState state, std::string detail, const char* action = nullptr,
         const char* actionKey = nullptr) {
  n.state = state;
  n.detail = std::move(detail);
  if (action) {
    n.action = action;
    n.actionLabel = Translate(actionKey);
  }
}

ImU32 Fill(NodeState s) {
  switch (s) {
    case NodeState::Have: return IM_COL32(38, 92, 58, 255);
    case NodeState::Missing: return IM_COL32(62, 62, 66, 255);
    case NodeState::Running: return IM_COL32(22, 92, 96, 255);
    case NodeState::Optional: return IM_COL32(48, 48, 52, 255);
    case NodeState::Blocked: return IM_COL32(40, 40, 43, 255);
  }
  return IM_COL32(62, 62, 66, 255);
}

// The pulse of a running box steps through its period a few times a second
// rather than in every frame: the loop draws then only for its steps, a few
// frames a second instead of a whole core while the window shows it.
constexpr double kPulseStepsPerSecond = 8;

double PulseTime() {
  const double now = ImGui::GetTime();
  const double step = std::floor(now * kPulseStepsPerSecond);
  lumetra::platform::WantTimedFrameWithin((step + 1) / kPulseStepsPerSecond - now);
  return step / kPulseStepsPerSecond;
}

ImU32 Border(NodeState s, float* thickness, bool pulse = true) {
  switch (s) {
    case NodeState::Have: *thickness = 1.6f; return IM_COL32(90, 200, 120, 255);
    case NodeState::Running:
      *thickness = 2.5f;
      if (!pulse) return IM_COL32(40, 220, 210, 255);
      return IM_COL32(40, 220, 210, static_cast<int>(255 * (0.55 + 0.45 * std::sin(4 * PulseTime()))));
    case NodeState::Optional: *thickness = 1; return IM_COL32(105, 105, 110, 255);
    case NodeState::Blocked: *thickness = 1; return IM_COL32(80, 80, 84, 255);
    default: *thickness = 1; return IM_COL32(150, 150, 156, 255);
  }
}

struct Edge {
  const char* from;
  const char* to;
};
constexpr Edge kEdges[] = {{"images", "orientation"}, {"camera", "orientation"}, {"gcp", "orientation"},
                           {"orientation", "surface"}, {"orientation", "cloud"},  {"cloud", "dsm"},
                           {"dsm", "ortho"},           {"orientation", "stereo"}, {"surface", "stereo"},
                           {"cloud", "stereo"},        {"stereo", "drawing"}};

}  // namespace

DataGraphNode& AddDataGraphNode(std::vector<DataGraphNode>& nodes, const char* id, int column, int row,
                                const char* labelKey) {
  DataGraphNode n;
  n.id = id;
  n.column = column;
  n.row = row;
  n.label = Translate(labelKey);
  nodes.push_back(std::move(n));
  return nodes.back();
}

std::string OrientationSourceLabel(const std::string& f) {
  if (f == "lumetra-at" || f == "lmtr") return "Lumetra AT";
  if (f == "metashape" || f == "photoscan-bundler") return "Metashape";
  if (f == "pix4d") return "Pix4D";
  if (f == "colmap") return "COLMAP";
  if (f == "tervo") return "Tervo";
  if (f == "q3xt") return "Kestrio";
  if (f == "oriva" || f == "orvs") return "Oriva";
  if (f == "opals") return "OPALS";
  if (f == "imagestation") return "ImageStation";
  if (f == "generic" || f == "pardex") return "OPK";
  if (f == "vistel") return "Vistel";
  return "";
}

int CountImageFiles(const fs::path& folder) {
  if (folder.empty()) return 0;
  static const char* const kExt[] = {".jpg", ".jpeg", ".tif", ".tiff", ".png", ".jp2", ".iiq", ".dng", ".ecw"};
  int count = 0;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string ext = PathText(it->path().extension());
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (std::find_if(std::begin(kExt), std::end(kExt), [&ext](const char* e) { return ext == e; }) != std::end(kExt))
      ++count;
  }
  return count;
}

std::vector<DataGraphNode> BuildDataGraphNodes(const DataGraphFacts& f) {
  std::vector<DataGraphNode> nodes;
  const bool anyCloudRun = f.navigationCloudRunning || f.cloudRunning;

  DataGraphNode& images =
      AddDataGraphNode(nodes, "images", 0, 0, f.satellite ? "lmtr.graph.scenes" : "lmtr.graph.images");
  if (f.imageCount < 1)
    Set(images, NodeState::Missing, Translate("lmtr.graph.images_none"), "import_orientation", "lmtr.graph.do_import");
  else
    Set(images, NodeState::Have,
        TranslateFormat(f.imagesInBlock ? "lmtr.graph.images_oriented_fmt" : "lmtr.graph.images_found_fmt",
                        f.imageCount));

  DataGraphNode& camera = AddDataGraphNode(nodes, "camera", 0, 1, "lmtr.graph.camera");
  if (f.cameraCount < 1)
    Set(camera, NodeState::Missing, Translate("lmtr.graph.camera_none"), "aerial_triangulation", "lmtr.graph.do_at");
  else
    Set(camera, NodeState::Have, TranslateFormat("lmtr.graph.cameras_fmt", f.cameraCount));

  DataGraphNode& gcp = AddDataGraphNode(nodes, "gcp", 0, 2, "lmtr.graph.gcp");
  if (f.controlPointCount < 1) {
    if (f.oriented)
      Set(gcp, NodeState::Optional, Translate("lmtr.graph.gcp_none"), "ground_control", "lmtr.graph.do_gcp");
    else
      Set(gcp, NodeState::Optional, Translate("lmtr.graph.gcp_none"), "aerial_triangulation", "lmtr.graph.do_at");
  } else {
    Set(gcp, NodeState::Have, TranslateFormat("lmtr.graph.gcp_fmt", f.controlPointCount));
  }

  DataGraphNode& orientation = AddDataGraphNode(nodes, "orientation", 1, 1, "lmtr.graph.orientation");
  if (f.triangulationRunning) {
    Set(orientation, NodeState::Running, Translate("lmtr.graph.orientation_running"));
  } else if (f.oriented) {
    std::string detail = f.orientationSource.empty()
                             ? TranslateFormat("lmtr.graph.orientation_fmt", f.imageCount)
                             : TranslateFormat("lmtr.graph.orientation_from_fmt", f.imageCount,
                                               f.orientationSource.c_str());
    if (!f.orientationNote.empty()) detail += "\n" + f.orientationNote;
    Set(orientation, NodeState::Have, detail);
  } else if (f.imageCount < 1) {
    Set(orientation, NodeState::Blocked, Translate("lmtr.graph.needs_images"), "aerial_triangulation",
        "lmtr.graph.do_at");
  } else {
    Set(orientation, NodeState::Missing, Translate("lmtr.graph.orientation_none"), "aerial_triangulation",
        "lmtr.graph.do_at");
  }

  DataGraphNode& surface = AddDataGraphNode(nodes, "surface", 2, 0, "lmtr.graph.surface");
  if (f.surfaceReady)
    Set(surface, NodeState::Have,
        f.surfaceStep > 0 ? std::string(TranslateFormat("lmtr.graph.surface_fmt", f.surfaceStep))
                          : std::string(Translate("lmtr.graph.ready")));
  else if (f.surfaceRunning)
    Set(surface, NodeState::Running, Translate("lmtr.graph.surface_running"));
  else if (f.oriented && f.satellite)
    Set(surface, NodeState::Optional, Translate("lmtr.graph.surface_satellite"));
  else if (f.oriented)
    Set(surface, NodeState::Missing, Translate("lmtr.graph.surface_auto"));
  else
    Set(surface, NodeState::Blocked, Translate("lmtr.graph.needs_orientation"));

  DataGraphNode& cloud = AddDataGraphNode(nodes, "cloud", 2, 1, "lmtr.graph.cloud");
  if (anyCloudRun)
    Set(cloud, NodeState::Running,
        Translate(f.navigationCloudRunning ? "lmtr.graph.cloud_nav_running" : "lmtr.graph.cloud_running"));
  else if (f.cloudCount > 0 && f.navigationOnly)
    Set(cloud, NodeState::Have, Translate("lmtr.graph.cloud_nav"), "dense_dsm_ortho", "lmtr.graph.do_dense");
  else if (f.cloudCount > 0)
    Set(cloud, NodeState::Have, TranslateFormat("lmtr.graph.clouds_fmt", f.cloudCount));
  else if (f.oriented)
    Set(cloud, NodeState::Missing, Translate("lmtr.graph.cloud_none"), "dense_dsm_ortho", "lmtr.graph.do_dense");
  else
    Set(cloud, NodeState::Blocked, Translate("lmtr.graph.needs_orientation"));

  DataGraphNode& dsm = AddDataGraphNode(nodes, "dsm", 2, 2, "lmtr.graph.dsm");
  if (f.dsmCount > 0)
    Set(dsm, NodeState::Have, TranslateFormat("lmtr.graph.dsms_fmt", f.dsmCount));
  else if (anyCloudRun)
    Set(dsm, NodeState::Running, Translate("lmtr.graph.with_cloud"));
  else if (f.oriented)
    Set(dsm, NodeState::Missing, Translate("lmtr.graph.dsm_none"), "dense_dsm_ortho", "lmtr.graph.do_dense");
  else
    Set(dsm, NodeState::Blocked, Translate("lmtr.graph.needs_orientation"));

  DataGraphNode& ortho = AddDataGraphNode(nodes, "ortho", 2, 3, "lmtr.graph.ortho");
  if (f.hasOrthophoto)
    Set(ortho, NodeState::Have, Translate("lmtr.graph.ready"));
  else if (f.dsmCount < 1)
    Set(ortho, NodeState::Blocked, Translate("lmtr.graph.needs_dsm"));
  else
    Set(ortho, NodeState::Optional, Translate("lmtr.graph.ortho_none"), "dense_dsm_ortho", "lmtr.graph.do_ortho");

  DataGraphNode& stereo = AddDataGraphNode(nodes, "stereo", 3, 1, "lmtr.graph.stereo");
  if (f.stereoPairAvailable && f.stereoOn)
    Set(stereo, NodeState::Have, Translate("lmtr.graph.stereo_on"));
  else if (f.stereoPairAvailable)
    Set(stereo, NodeState::Have, Translate("lmtr.graph.stereo_ready"), "stereo_plotting", "lmtr.graph.do_stereo");
  else
    Set(stereo, NodeState::Blocked,
        Translate(f.oriented ? "lmtr.graph.stereo_no_pair" : "lmtr.graph.needs_orientation"));

  DataGraphNode& drawing = AddDataGraphNode(nodes, "drawing", 3, 2, "lmtr.graph.drawing");
  if (f.entityCount < 1)
    Set(drawing, NodeState::Optional,
        Translate(f.entityCount == -1 ? "lmtr.graph.drawing_none" : "lmtr.graph.drawing_empty"), "import_cad",
        "lmtr.graph.do_import_cad");
  else
    Set(drawing, NodeState::Have, TranslateFormat("lmtr.graph.entities_fmt", static_cast<long long>(f.entityCount)));
  return nodes;
}

std::string DataGraphText(const std::vector<DataGraphNode>& nodes) {
  std::string out;
  for (const DataGraphNode& n : nodes) {
    if (!out.empty()) out += ' ';
    out += n.id + "=" + StateName(n.state);
    if (!n.action.empty()) out += "(" + n.action + ")";
  }
  return out;
}

void DrawLegendItem(NodeState state, const char* key, bool pulse) {
  const float s = ImGui::GetFontSize();
  const ImVec2 p = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const ImVec2 a(p.x, p.y + 0.15f * s), b(p.x + 0.8f * s, p.y + 0.95f * s);
  float thickness = 1;
  draw->AddRectFilled(a, b, Fill(state), 2);
  draw->AddRect(a, b, Border(state, &thickness, pulse), 2, 0, 1);
  ImGui::Dummy(ImVec2(0.8f * s, s));
  ImGui::SameLine(0, 0.25f * s);
  ImGui::TextUnformatted(Translate(key));
}

std::string DrawDataGraph(const std::vector<DataGraphNode>& nodes, const std::vector<std::string>& startableIds) {
  const float s = ImGui::GetFontSize();
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  ImDrawList* draw = ImGui::GetWindowDrawList();
  const float w = std::max((ImGui::GetContentRegionAvail().x - 3 * 2.2f * s) / 4, 6.5f * s);
  const float pitch = w + 2.2f * s, wrap = w - s, head = 1.4f * s, gap = 0.7f * s;
  float h = 4.8f * s;
  int rows = 1;
  for (const DataGraphNode& n : nodes) {
    float bh = 0.3f * s + ImGui::CalcTextSize(n.label.c_str(), nullptr, false, wrap).y + 0.15f * s;
    if (!n.detail.empty()) bh += ImGui::CalcTextSize(n.detail.c_str(), nullptr, false, wrap).y;
    if (!n.action.empty()) bh += 1.25f * s;
    h = std::max(h, bh + 0.3f * s);
    rows = std::max(rows, n.row + 1);
  }
  const char* heads[4] = {"lmtr.graph.col_data", "lmtr.graph.col_orientation", "lmtr.graph.col_surfaces",
                          "lmtr.graph.col_work"};
  for (int k = 0; k < 4; ++k)
    draw->AddText(ImVec2(origin.x + k * pitch, origin.y), ImGui::GetColorU32(ImGuiCol_TextDisabled), Translate(heads[k]));
  auto boxMin = [&](const DataGraphNode& n) {
    return ImVec2(origin.x + n.column * pitch, origin.y + head + n.row * (h + gap));
  };
  auto find = [&nodes](const char* id) -> const DataGraphNode* {
    for (const DataGraphNode& n : nodes) {
      if (n.id == id) return &n;
    }
    return nullptr;
  };
  for (const Edge& e : kEdges) {
    const DataGraphNode* from = find(e.from);
    const DataGraphNode* to = find(e.to);
    if (!from || !to) continue;
    const bool live = from->state == NodeState::Have && (to->state == NodeState::Have || to->state == NodeState::Running);
    const ImU32 colour = live ? IM_COL32(90, 200, 120, 200) : IM_COL32(120, 120, 126, 150);
    const float thick = live ? 2.0f : 1.2f;
    const ImVec2 a = boxMin(*from), b = boxMin(*to);
    if (from->column == to->column) {
      const ImVec2 p0(a.x + w / 2, a.y + h), p1(b.x + w / 2, b.y);
      draw->AddLine(p0, ImVec2(p1.x, p1.y - 0.56f * s), colour, thick);
      draw->AddTriangleFilled(ImVec2(p1.x - 0.35f * s, p1.y - 0.56f * s), ImVec2(p1.x + 0.35f * s, p1.y - 0.56f * s),
                              p1, colour);
    } else {
      const ImVec2 p0(a.x + w, a.y + h / 2), p3(b.x, b.y + h / 2);
      const float dx = (p3.x - p0.x) / 2;
      draw->AddBezierCubic(p0, ImVec2(p0.x + dx, p0.y), ImVec2(p3.x - dx, p3.y), ImVec2(p3.x - 0.56f * s, p3.y), colour,
                           thick);
      draw->AddTriangleFilled(ImVec2(p3.x - 0.56f * s, p3.y - 0.35f * s), ImVec2(p3.x - 0.56f * s, p3.y + 0.35f * s),
                              p3, colour);
    }
  }
  std::string result;
  for (const DataGraphNode& n : nodes) {
    const ImVec2 a = boxMin(n), b(a.x + w, a.y + h);
    float thickness = 1;
    const ImU32 border = Border(n.state, &thickness);
    draw->AddRectFilled(a, b, Fill(n.state), 0.35f * s);
    draw->AddRect(a, b, border, 0.35f * s, 0, thickness);
    const bool dim = n.state == NodeState::Optional || n.state == NodeState::Blocked;
    draw->PushClipRect(a, b, true);
    const ImVec2 labelPos(a.x + 0.5f * s, a.y + 0.3f * s);
    draw->AddText(nullptr, 0, labelPos, dim ? IM_COL32(170, 170, 175, 255) : IM_COL32(240, 240, 240, 255),
                  n.label.c_str(), nullptr, wrap);
    const float labelH = ImGui::CalcTextSize(n.label.c_str(), nullptr, false, wrap).y;
    if (!n.detail.empty())
      draw->AddText(nullptr, 0, ImVec2(labelPos.x, labelPos.y + labelH + 0.15f * s),
                    dim ? IM_COL32(135, 135, 140, 255) : IM_COL32(200, 205, 205, 255), n.detail.c_str(), nullptr, wrap);
    draw->PopClipRect();
    ImGui::PushID(n.id.c_str());
    ImGui::SetCursorScreenPos(a);
    ImGui::InvisibleButton("box", ImVec2(w, h));
    const bool hovered = ImGui::IsItemHovered();
    const bool startable = !n.action.empty() &&
                           std::find(startableIds.begin(), startableIds.end(), n.action) != startableIds.end();
    if (startable) {
      const std::string link = "> " + n.actionLabel;
      const ImVec2 size = ImGui::CalcTextSize(link.c_str());
      draw->AddText(ImVec2(b.x - 0.5f * s - size.x, b.y - 0.2f * s - size.y),
                    hovered ? IM_COL32(120, 255, 240, 255) : IM_COL32(60, 210, 200, 255), link.c_str());
      if (hovered) {
        draw->AddRect(a, b, IM_COL32(60, 210, 200, 255), 0.35f * s, 0, 2);
        ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
      }
      if (ImGui::IsItemClicked(ImGuiMouseButton_Left)) result = n.action;
    }
    if (hovered) {
      std::string tip = n.label + "\n" + n.detail;
      if (startable) tip += std::string("\n\n") + TranslateFormat("lmtr.graph.click_fmt", n.actionLabel.c_str());
      ShowWrappedTooltip("%s", tip.c_str());
    }
    ImGui::PopID();
  }
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + rows * h + head + (rows - 1) * gap + 0.5f * s));
  ImGui::Dummy(ImVec2(4 * w + 3 * 2.2f * s, 0));
  const struct {
    NodeState state;
    const char* key;
  } legend[] = {{NodeState::Have, "lmtr.graph.legend_have"},
                {NodeState::Missing, "lmtr.graph.legend_missing"},
                {NodeState::Running, "lmtr.graph.legend_running"},
                {NodeState::Optional, "lmtr.graph.legend_optional"},
                {NodeState::Blocked, "lmtr.graph.legend_blocked"}};
  // With nothing being made the legend's pulse alone would keep the frame
  // loop drawing for as long as the window is open: it pulses beside a
  // running box only.
  const bool running = std::any_of(nodes.begin(), nodes.end(),
                                   [](const DataGraphNode& n) { return n.state == NodeState::Running; });
  for (size_t i = 0; i < 5; ++i) {
    if (i) ImGui::SameLine(0, s);
    DrawLegendItem(legend[i].state, legend[i].key, running);
  }
  return result;
}
