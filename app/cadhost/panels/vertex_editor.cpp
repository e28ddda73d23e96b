/*
 * Reads and edits the vertices of one selected entity, working from the snapshot in
 * CadEntityInspectInfo and handing changes to optional callbacks of CadEntityEditHost. Elevation
 * changes and moves alter a copy of the vertex list and pass it to WriteVertices, while deletion
 * and insertion use callbacks of their own and then select the entity again and drop its marks.
 * Indices are zero-based in the code and count from 1 in the texts for the user. The snapshot
 * itself is not changed, so a caller needs a fresh one after an edit.
 */
#include "app/cadhost/panels/vertex_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui.h>

#include "app/foundation/translate.h"

namespace qv3d::ui {

namespace {

void Status(const CadEntityEditHost& host, const std::string& text) {
  if (host.setStatus) host.setStatus(text);
}

void Log(const CadEntityEditHost& host, const std::string& text) {
  if (host.log) host.log(text);
}

// The detailed reason goes to the log alone; the status line gets one general text.
void Refused(const CadEntityEditHost& host, const std::string& logLine) {
  Log(host, logLine);
  Status(host, Translate("panel.entity.vertex_edit_failed"));
}

// Elevation is left out, so two vertices that differ only in Z are 0 apart.
double PlanSide(const std::array<double, 3>& a, const std::array<double, 3>& b) {
  return std::hypot(b[0] - a[0], b[1] - a[1]);
}

// Insertion and deletion renumber the vertices behind the change, so marks kept by index would now
// point at other vertices.
void AfterStructureChange(const CadEntityEditHost& host, const CadEntityInspectInfo& info) {
  if (host.selectEntity) host.selectEntity(static_cast<unsigned long>(info.entityId));
  if (host.clearMarkedVertices) host.clearMarkedVertices();
}

}  // namespace

// The first property named Closed decides, and just the exact text "yes" counts; an entity without
// that property is taken as open.
bool InspectIsClosed(const CadEntityInspectInfo& info) {
  for (const auto& [name, value] : info.properties) {
    if (name == "Closed") return value == "yes";
  }
  return false;
}

bool InspectIsLine(const CadEntityInspectInfo& info) { return info.typeName == "Line"; }
bool InspectIsPolyline(const CadEntityInspectInfo& info) { return info.typeName == "Polyline"; }
std::vector<std::array<double, 3>> InspectVertices(const CadEntityInspectInfo& info) { return info.vertices; }

int TrackCurrentVertex(int* currentVertex, unsigned long* entityId, const CadEntityInspectInfo& info,
                       bool preferPicked) {
  if (!currentVertex || !entityId) return -1;
  // A new entity resets the index to -1 and not to 0, so that the choice below can still take the
  // picked vertex.
  if (*entityId != static_cast<unsigned long>(info.entityId)) {
    *entityId = static_cast<unsigned long>(info.entityId);
    *currentVertex = -1;
  }
  const int n = static_cast<int>(info.vertices.size());
  const bool pickedInRange = info.pickedVertex >= 0 && info.pickedVertex < n;
  // With 3 vertices and vertex 2 picked, a current -1 becomes 2, but a current 9 becomes 0 unless
  // preferPicked is set.
  if (preferPicked && pickedInRange) {
    *currentVertex = info.pickedVertex;
  } else if (*currentVertex < 0) {
    *currentVertex = pickedInRange ? info.pickedVertex : (n > 0 ? 0 : -1);
  } else if (*currentVertex >= n) {
    *currentVertex = n > 0 ? 0 : -1;
  }
  return *currentVertex;
}

std::vector<int> SelectedVertices(const CadEntityEditHost& host, const CadEntityInspectInfo& info) {
  std::vector<int> out;
  if (!host.markedVertices) return out;
  const int n = static_cast<int>(info.vertices.size());
  // Indices outside the present vertex list are dropped, so callers can index info.vertices with
  // the result.
  for (const int i : host.markedVertices(static_cast<unsigned long>(info.entityId))) {
    if (i >= 0 && i < n) out.push_back(i);
  }
  // IsVertexSelected does a binary search, which works only on a sorted list.
  std::sort(out.begin(), out.end());
  return out;
}

bool IsVertexSelected(const std::vector<int>& selected, int i) {
  return std::binary_search(selected.begin(), selected.end(), i);
}

std::vector<int> TargetVertices(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int current) {
  std::vector<int> selected = SelectedVertices(host, info);
  if (selected.empty() && current >= 0 && current < static_cast<int>(info.vertices.size())) selected.push_back(current);
  return selected;
}

VertexMeasures MeasureVertices(const CadEntityInspectInfo& info, bool closed) {
  VertexMeasures m;
  const auto& v = info.vertices;
  const size_t n = v.size();
  if (n == 0) return m;
  // A closed outline has one more side, from the last vertex back to the first: 3 vertices give 3
  // sides closed and 2 open. The empty case has already returned, so n - 1 cannot wrap round.
  const size_t sides = closed ? n : n - 1;
  for (size_t i = 0; i < sides; ++i) {
    const auto& a = v[i];
    const auto& b = v[(i + 1) % n];
    const double plan = PlanSide(a, b);
    m.planLength += plan;
    // The side in space is the hypotenuse of its plan length and its rise: 3 in plan with a rise
    // of 4 adds 5.
    m.length3d += std::hypot(plan, b[2] - a[2]);
  }
  m.zMin = m.zMax = v[0][2];
  double twice = 0;
  for (size_t i = 0; i < n; ++i) {
    m.zMin = std::min(m.zMin, v[i][2]);
    m.zMax = std::max(m.zMax, v[i][2]);
    const auto& a = v[i];
    const auto& b = v[(i + 1) % n];
    // Shoelace formula: the sum is twice the signed area, negative for clockwise order, hence the
    // fabs below. The modulo joins the last vertex to the first whatever closed says, so an open
    // polyline gets the area it would enclose with its ends joined.
    twice += a[0] * b[1] - b[0] * a[1];
  }
  m.planArea = std::fabs(twice) / 2;
  return m;
}

// Shared last step of ApplyVertexZ and MoveCurrentVertex. The type check comes first, so the
// callback gets only lines and polylines. Marks are left alone, unlike after a deletion or
// insertion, because both callers keep the number and order of the vertices.
bool WriteVertices(const CadEntityEditHost& host, const CadEntityInspectInfo& info,
                   const std::vector<std::array<double, 3>>& vertices, const char* undoLabel) {
  const std::string id = std::to_string(info.entityId);
  if (!InspectIsLine(info) && !InspectIsPolyline(info)) {
    Refused(host, "[vertices] ERROR step=write entity=" + id + " reason=type " + info.typeName +
                      " has no editable vertices");
    return false;
  }
  std::string reason;
  if (host.replaceVertices && host.replaceVertices(info, vertices, undoLabel, &reason)) {
    if (host.selectEntity) host.selectEntity(static_cast<unsigned long>(info.entityId));
    return true;
  }
  // A missing callback leaves reason empty, so it gets words of its own in the log.
  Refused(host, "[vertices] ERROR step=write entity=" + id + " reason=" +
                    (host.replaceVertices ? reason : std::string("no vertex writer")));
  return false;
}

// Changes a copy and writes it once at the end, so an early return leaves the entity as it was.
// The value is ignored for Interpolate.
bool ApplyVertexZ(const CadEntityEditHost& host, const CadEntityInspectInfo& info, std::vector<int> indices,
                  VertexZOp op, double value) {
  std::vector<std::array<double, 3>> v = InspectVertices(info);
  const int n = static_cast<int>(v.size());
  // An index past the line names no vertex: it neither counts nor bounds an interpolation.
  std::erase_if(indices, [n](int i) { return i < 0 || i >= n; });
  if (indices.empty()) {
    Status(host, Translate("vtxed.none_selected"));
    return false;
  }
  // Interpolation takes its two ends from the front and back of the list, so callers may pass the
  // indices in any order.
  std::sort(indices.begin(), indices.end());
  int count = 0;
  if (op == VertexZOp::Interpolate) {
    // The first and last listed vertices are the fixed ends, so a third is needed to have
    // something to change.
    if (indices.size() < 3) {
      Status(host, Translate("vtxed.interp_need3"));
      return false;
    }
    const int f = indices.front(), l = indices.back();
    std::vector<double> along(static_cast<size_t>(n), 0);
    // Plan distance from vertex f, summed over all vertices on the way, listed or not, so that
    // bends in the line count.
    for (int i = f + 1; i <= l; ++i) {
      along[static_cast<size_t>(i)] =
          along[static_cast<size_t>(i - 1)] + PlanSide(v[static_cast<size_t>(i - 1)], v[static_cast<size_t>(i)]);
    }
    const double total = along[static_cast<size_t>(l)];
    // The total is the divisor below; it is 0 when the vertices lie above one another.
    if (total <= 1e-9) {
      Status(host, Translate("vtxed.interp_zero"));
      return false;
    }
    const double z0 = v[static_cast<size_t>(f)][2], z1 = v[static_cast<size_t>(l)][2];
    for (const int i : indices) {
      // The ends keep their elevation and stay out of the count shown to the user.
      if (i <= f || i >= l) continue;
      // With ends at 10 and 30 and a total of 40, a vertex 20 along gets 10 + 20 * 20 / 40 = 20.
      v[static_cast<size_t>(i)][2] = z0 + (z1 - z0) * along[static_cast<size_t>(i)] / total;
      ++count;
    }
  } else {
    for (const int i : indices) {
      v[static_cast<size_t>(i)][2] = op == VertexZOp::Set ? value : v[static_cast<size_t>(i)][2] + value;
    }
    count = static_cast<int>(indices.size());
  }
  if (!WriteVertices(host, info, v, "geom_undo.vertices_z")) return false;
  Status(host, TranslateFormat("vtxed.z_done_fmt", count));
  Log(host, "[vertices] Z op=" + std::to_string(static_cast<int>(op)) + " entity=" + std::to_string(info.entityId) +
                " vertices=" + std::to_string(count));
  return true;
}

bool DeleteVertices(const CadEntityEditHost& host, const CadEntityInspectInfo& info, std::vector<int> indices) {
  if (!host.deleteVertices) {
    Refused(host, "[vertices] ERROR step=delete reason=no host deletion");
    return false;
  }
  if (!InspectIsPolyline(info)) {
    Status(host, Translate("panel.entity.vertex_remove_not_polyline"));
    return false;
  }
  if (indices.empty()) {
    Status(host, Translate("panel.entity.vertex_remove_none"));
    return false;
  }
  const int n = static_cast<int>(info.vertices.size());
  const int left = n - static_cast<int>(indices.size());
  // A closed polyline must keep 3 vertices and an open one 2: out of 4, a closed one may lose one
  // vertex, an open one two.
  if (left < (InspectIsClosed(info) ? 3 : 2)) {
    Status(host, Translate("panel.entity.vertex_remove_too_many"));
    return false;
  }
  // Highest first, so that each removal leaves the lower indices in place.
  std::sort(indices.begin(), indices.end(), std::greater<int>());
  std::string reason;
  const int r = host.deleteVertices(info, indices, &reason);
  const std::string failure = "[vertices] ERROR step=delete entity=" + std::to_string(info.entityId) + " reason=" + reason;
  // A positive r is taken as the number removed. Selection and current vertex are renewed even
  // when fewer went than asked, because the geometry has changed by then, but that case is still
  // reported as a failure.
  if (r > 0) {
    AfterStructureChange(host, info);
    // After the descending sort, back() is the lowest removed index, where the next remaining
    // vertex now sits; min keeps it inside the shorter list. Removing 1 and 2 of 4 gives min(1, 1)
    // = 1, removing 3 alone gives min(2, 3) = 2.
    if (host.currentVertex) *host.currentVertex = std::min(n - r - 1, indices.back());
    if (r == static_cast<int>(indices.size())) {
      const std::string done = TranslateFormat("panel.entity.vertex_removed_n", r);
      Status(host, done);
      Log(host, done);
      return true;
    }
    Refused(host, failure);
    return false;
  }
  // Zero shows the general text as well; a negative r is just logged, and the status line keeps
  // what it had.
  if (r == 0) {
    Refused(host, failure);
  } else {
    Log(host, failure);
  }
  return false;
}

bool InsertVertexAfter(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int c) {
  const int n = static_cast<int>(info.vertices.size());
  // A single vertex has no side to halve. These cases return without a status text or log line.
  if (!InspectIsPolyline(info) || n <= 1 || c < 0 || c >= n || !host.insertVertex) return false;
  const bool closed = InspectIsClosed(info);
  // The new vertex halves the side from c to its successor. The modulo gives the closing side of a
  // closed polyline: c = 2 of 3 takes vertices 2 and 0 and position 3, the end of the list.
  int a = c, b = (c + 1) % n, position = c + 1;
  // An open polyline has no side after its last vertex, so the side before it is halved: c = 2 of
  // 3 gives a = 1, b = 2 and position 2.
  if (!closed && c == n - 1) a = n - 2, b = n - 1, position = n - 1;
  const auto& p = info.vertices[static_cast<size_t>(a)];
  const auto& q = info.vertices[static_cast<size_t>(b)];
  const std::array<double, 3> mid = {(p[0] + q[0]) / 2, (p[1] + q[1]) / 2, (p[2] + q[2]) / 2};
  std::string reason;
  if (host.insertVertex(info, static_cast<unsigned>(position), mid, &reason)) {
    AfterStructureChange(host, info);
    // Position is the index of the new vertex itself, so the inserted vertex becomes current.
    if (host.currentVertex) *host.currentVertex = position;
    const std::string done = TranslateFormat("vtxed.inserted_fmt", position + 1);
    Status(host, done);
    Log(host, done);
    return true;
  }
  Refused(host, "[vertices] ERROR step=insert entity=" + std::to_string(info.entityId) +
                    " before=" + std::to_string(position + 1) + " reason=" + reason);
  return false;
}

std::string VertexCoordinatesText(const CadEntityInspectInfo& info, const std::vector<int>& selected) {
  std::string text = "N;X;Y;Z\n";
  auto line = [&](int i) {
    const auto& v = info.vertices[static_cast<size_t>(i)];
    char row[160];
    std::snprintf(row, sizeof row, "%d;%.3f;%.3f;%.3f\n", i + 1, v[0], v[1], v[2]);
    text += row;
  };
  if (selected.empty()) {
    for (int i = 0; i < static_cast<int>(info.vertices.size()); ++i) line(i);
  } else {
    for (const int i : selected) {
      // The list need not come from SelectedVertices, so indices that name no vertex are skipped
      // here too.
      if (i >= 0 && i < static_cast<int>(info.vertices.size())) line(i);
    }
  }
  return text;
}

void CopyVertexCoordinates(const CadEntityEditHost& host, const CadEntityInspectInfo& info) {
  const std::vector<int> selected = SelectedVertices(host, info);
  const std::string text = VertexCoordinatesText(info, selected);
  ImGui::SetClipboardText(text.c_str());
  // Follows the rule of VertexCoordinatesText that an empty list means all vertices, so the number
  // shown equals the rows copied.
  const int lines = selected.empty() ? static_cast<int>(info.vertices.size()) : static_cast<int>(selected.size());
  Status(host, TranslateFormat("vtxed.copied_fmt", lines));
}

std::vector<int> InvertedVertices(int n, const std::vector<int>& selected) {
  std::vector<int> out;
  for (int i = 0; i < n; ++i)
    if (!IsVertexSelected(selected, i)) out.push_back(i);
  return out;
}

bool MoveCurrentVertex(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int c,
                       const std::array<double, 3>& point) {
  if (c < 0 || c >= static_cast<int>(info.vertices.size())) return false;
  std::vector<std::array<double, 3>> v = InspectVertices(info);
  v[static_cast<size_t>(c)] = point;
  if (!WriteVertices(host, info, v, "geom_undo.vertex_move")) return false;
  Status(host, TranslateFormat("vtxed.moved_fmt", c + 1));
  return true;
}

void CopyVertexZ(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int c) {
  // Without setPendingZ nothing would keep the value, so no text says that it was copied.
  if (c < 0 || c >= static_cast<int>(info.vertices.size()) || !host.setPendingZ) return;
  const double z = info.vertices[static_cast<size_t>(c)][2];
  host.setPendingZ(z);
  Status(host, TranslateFormat("panel.entity.vertex_z_copied", c + 1, z));
}

bool ReverseVertexDirection(const CadEntityEditHost& host) {
  // Reversing turns index i into n - 1 - i, so old marks would name mirrored vertices. They are
  // cleared before the command runs, whatever it returns.
  if (host.clearMarkedVertices) host.clearMarkedVertices();
  return host.runCommand && host.runCommand(kReverseDirectionCommand, Translate("cad.cmd.invertway"));
}

bool SetVerticesClosed(const CadEntityEditHost& host, bool closed) {
  // A missing callback gives false without a text, while a refusal is shown and logged.
  if (!host.setClosed) return false;
  if (host.setClosed(closed)) return true;
  Refused(host, "[vertices] ERROR step=closed reason=engine refused");
  return false;
}

void ClickVertexRow(const CadEntityEditHost& host, const CadEntityInspectInfo& info, int i, int c, bool ctrl,
                    bool shift) {
  const unsigned long id = static_cast<unsigned long>(info.entityId);
  // Ctrl is tested before Shift, so with both held the row is toggled and no range is marked.
  if (ctrl) {
    if (host.toggleMarkedVertex) host.toggleMarkedVertex(id, i, info.layer);
  } else if (host.setMarkedVertices) {
    std::vector<int> list;
    // When c names no vertex, for instance -1, the range has no start and the row is marked alone.
    // With c = 1 and i = 3 the list is 1, 2, 3; min and max make a click above c work as well.
    if (shift && c >= 0 && c < static_cast<int>(info.vertices.size())) {
      for (int k = std::min(i, c); k <= std::max(i, c); ++k) list.push_back(k);
    } else {
      list.push_back(i);
    }
    host.setMarkedVertices(id, list, info.layer);
  }
  // The clicked row becomes current even when no marking callback is set, so the next Shift range
  // starts from it.
  if (host.currentVertex) *host.currentVertex = i;
}

}  // namespace qv3d::ui
