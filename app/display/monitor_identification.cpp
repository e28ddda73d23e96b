/*
 * Turns the outputs of the display server into path records and recognises a known stereo monitor
 * or a beam-splitter mirror among them. DisplayPathsFromOutputs parses each EDID and gives outputs
 * showing the same area one source key; IdentifyMonitors groups by that key to find the mirror,
 * the monitor and its placement. The message functions put the result into words, and
 * ReconcileEyeMonitors applies the mirror status to the stored eye monitors. Apart from a constant
 * table no state is kept, so the same input gives the same answer.
 */
#include "app/display/monitor_identification.h"

#include <algorithm>
#include <cctype>
#include <map>

#include "app/platform/display_outputs.h"

namespace lumetra {

std::string UpperAscii(std::string text) {
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

namespace {

bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

}  // namespace

// Reads only the 128-byte base block. Data that is too short or has another header returns with
// valid unset, and callers then go without code and product number.
EdidInfo ParseEdid(const std::vector<uint8_t>& edid) {
  static constexpr uint8_t kHeader[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  EdidInfo info;
  if (edid.size() < 128 || !std::equal(kHeader, kHeader + 8, edid.begin())) return info;
  info.valid = true;
  // Numbers are put together low byte first: bytes 0x34 0x12 give 0x1234.
  info.manufacturerId = static_cast<uint16_t>(edid[8] | (edid[9] << 8));
  info.productCode = static_cast<uint16_t>(edid[10] | (edid[11] << 8));
  info.serial = static_cast<uint32_t>(edid[12]) | (static_cast<uint32_t>(edid[13]) << 8) |
                (static_cast<uint32_t>(edid[14]) << 16) | (static_cast<uint32_t>(edid[15]) << 24);
  // The four 18-byte descriptors start at 54, 72, 90 and 108; the last ends at 126.
  for (size_t d = 54; d + 18 <= 126; d += 18) {
    // Leading zero bytes tell a display descriptor from a timing, and tag 0xFC marks the monitor
    // name.
    if (edid[d] != 0 || edid[d + 1] != 0 || edid[d + 3] != 0xFC) continue;
    std::string name;
    // The name has at most 13 bytes and ends early at a line feed; the padding after it is trimmed
    // below.
    for (size_t i = d + 5; i < d + 18 && edid[i] != 0x0A; ++i) name += static_cast<char>(edid[i]);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\0')) name.pop_back();
    info.monitorName = name;
    break;
  }
  return info;
}

// Three 5-bit letters are stored high byte first, but v was read low byte first. The middle letter
// spans both bytes and so needs the swapped value. Bytes 0x04 0x43 arrive as 0x4304 and give 1, 2,
// 3, which is ABC.
std::string DecodeManufacturerCode(uint16_t v) {
  const uint16_t swapped = static_cast<uint16_t>((v << 8) | (v >> 8));
  const int letters[3] = {(v >> 2) & 31, (swapped >> 5) & 31, (v >> 8) & 31};
  std::string code;
  for (int l : letters) {
    // One value outside 1 to 26 voids the whole code; the empty result is skipped when monitors
    // are matched.
    if (l < 1 || l > 26) return {};
    code += static_cast<char>('A' - 1 + l);
  }
  return code;
}

// The output's name stands in for an empty connector type, so HDMI-1 still gives HDMI. The tests
// run in order and the first matching prefix wins.
std::string ConnectorName(const std::string& connectorType, const std::string& outputName) {
  const std::string t = UpperAscii(connectorType.empty() ? outputName : connectorType);
  if (StartsWith(t, "VGA")) return "VGA";
  if (StartsWith(t, "DVI")) return "DVI";
  if (StartsWith(t, "HDMI")) return "HDMI";
  if (StartsWith(t, "EDP")) return "eDP (internal)";
  // The kernel's DPI connector is a built-in panel on a parallel RGB bus,
  // not a DisplayPort, though its name starts the same way.
  if (StartsWith(t, "LVDS") || StartsWith(t, "DSI") || StartsWith(t, "DPI") || StartsWith(t, "PANEL")) {
    return "Internal";
  }
  // Must stay below the DPI test, since DPI-1 starts with DP as well.
  if (StartsWith(t, "DP") || StartsWith(t, "DISPLAYPORT")) return "DisplayPort";
  // A display driven over USB (the kernel's USB connector), as behind a dock.
  if (StartsWith(t, "USB")) return "Indirect (USB/dock)";
  return "Other";
}

// Mixes the three parts with wrapping unsigned arithmetic. With both adapter parts zero the key is
// simply sourceId.
uint64_t SourceKeyOf(uint32_t adapterLow, uint32_t adapterHigh, uint32_t sourceId) {
  uint64_t key = static_cast<uint64_t>(adapterLow) * 1000003u;
  key ^= adapterHigh;
  key *= 1000003u;
  key ^= sourceId;
  return key;
}

std::vector<DisplayPathInfo> DisplayPathsFromOutputs(const std::vector<DisplayOutput>& outputs) {
  const bool anyPrimary = std::any_of(outputs.begin(), outputs.end(), [](const DisplayOutput& o) { return o.primary; });
  std::vector<DisplayPathInfo> paths;
  std::vector<uint64_t> keys;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const DisplayOutput& o = outputs[i];
    DisplayPathInfo p;
    p.sourceGdiName = o.name;
    p.devicePath = "randr:" + o.name;
    const EdidInfo edid = ParseEdid(o.edid);
    p.friendlyName = edid.monitorName;
    if (edid.valid) {
      p.edidValid = true;
      p.productCode = edid.productCode;
      p.manufacturerCode = DecodeManufacturerCode(edid.manufacturerId);
    }
    p.connector = ConnectorName(o.connectorType, o.name);
    // Outputs that show the same desktop area are one source, whether the
    // server drives them from one CRTC or from several.
    uint64_t sourceCrtc = o.crtc;
    // Takes the CRTC of the earliest output that matches. Outputs on CRTC 5 and 7 with the same
    // position and size both get the key of 5, and so count as clones later.
    for (size_t j = 0; j < i; ++j) {
      const DisplayOutput& e = outputs[j];
      if (e.crtc == o.crtc || (e.x == o.x && e.y == o.y && e.width == o.width && e.height == o.height)) {
        sourceCrtc = e.crtc;
        break;
      }
    }
    p.sourceKey = SourceKeyOf(0, 0, static_cast<uint32_t>(sourceCrtc));
    auto at = std::find(keys.begin(), keys.end(), p.sourceKey);
    if (at == keys.end()) at = keys.insert(keys.end(), p.sourceKey);
    // Sources are numbered from 1 in order of first appearance: keys 5, 7, 5 give displays 1, 2,
    // 1.
    p.displayNumber = static_cast<int32_t>(at - keys.begin()) + 1;
    p.x = o.x;
    p.y = o.y;
    p.width = o.width;
    p.height = o.height;
    // The position 0,0 decides only when no output is marked primary.
    p.atOrigin = anyPrimary ? o.primary : (o.x == 0 && o.y == 0);
    p.refreshHz = o.refreshHz;
    paths.push_back(std::move(p));
  }
  return paths;
}

std::vector<DisplayPathInfo> EnumerateDisplayPaths() { return DisplayPathsFromOutputs(ReadDisplayOutputs()); }

// The table lives until the program ends, so pointers to its entries, such as the model in an
// identification, stay valid. Codes and name fragments must be in upper case, because only the
// searched text is converted.
const std::vector<KnownStereoMonitor>& KnownStereoMonitors() {
  static const std::vector<KnownStereoMonitor> table = {
      {"voxelspace-bmtp024v02", "Voxelspace", "BMTP024V02 Active Polarization 3D Monitor",
       {"VOXEL", "BMTP024", "NV2002"}, {"VXO"},
       "Set the monitor's 3D format (front buttons / OSD) to match the application: left-right for Side-by-Side, up-down for Top-Bottom. Two overlapping non-stereo pairs mean the two do not match."}};
  return table;
}

// A manufacturer code must match exactly, while a name need only contain a fragment. Empty text is
// skipped, and the first matching entry wins.
const KnownStereoMonitor* FindKnownStereoMonitor(const std::string& friendlyName, const std::string& manufacturerCode) {
  const std::string name = UpperAscii(friendlyName), code = UpperAscii(manufacturerCode);
  for (const KnownStereoMonitor& m : KnownStereoMonitors()) {
    if (!code.empty() && std::find(m.manufacturerCodes.begin(), m.manufacturerCodes.end(), code) !=
                             m.manufacturerCodes.end()) {
      return &m;
    }
    if (!name.empty()) {
      for (const std::string& f : m.nameFragments) {
        if (name.find(f) != std::string::npos) return &m;
      }
    }
  }
  return nullptr;
}

// The key is empty only when there is neither a name nor a valid EDID; such paths are not paired.
// A name PV with code ABC and product 258 gives PV|ABC:258.
std::string MirrorModelKey(const DisplayPathInfo& path) {
  std::string key = UpperAscii(path.friendlyName);
  if (path.edidValid) key += "|" + UpperAscii(path.manufacturerCode) + ":" + std::to_string(path.productCode);
  return key;
}

// Kind 1 is a cloned pair beside another source, kind 2 two separate panels, kind 3 a cloned pair
// as the only source. In all other cases the status keeps its defaults.
MirrorStatus RecogniseBeamSplitterMirror(const std::vector<DisplayPathInfo>& paths) {
  std::map<uint64_t, std::vector<const DisplayPathInfo*>> groups;
  for (const DisplayPathInfo& p : paths) groups[p.sourceKey].push_back(&p);
  MirrorStatus status;
  auto identicalPair = [](const std::vector<const DisplayPathInfo*>& g) {
    if (g.size() != 2) return false;
    const std::string a = MirrorModelKey(*g[0]);
    return !a.empty() && a == MirrorModelKey(*g[1]);
  };
  if (groups.size() == 1) {
    const auto& g = groups.begin()->second;
    if (identicalPair(g)) {
      status.kind = 3;
      status.left = g[0]->sourceGdiName;
      status.modelName = g[0]->friendlyName;
    }
    return status;
  }
  std::vector<const DisplayPathInfo*> clones;
  std::map<std::string, std::vector<const DisplayPathInfo*>> buckets;
  for (const auto& [key, g] : groups) {
    // The source at the origin is no candidate; the mirror is sought among the other displays.
    if (g.empty() || g[0]->atOrigin) continue;
    if (identicalPair(g)) {
      clones.push_back(g[0]);
    } else if (g.size() == 1 && !MirrorModelKey(*g[0]).empty()) {
      // The size is part of the bucket name, so panels of one model running at different
      // resolutions are not paired.
      buckets[MirrorModelKey(*g[0]) + "@" + std::to_string(g[0]->width) + "x" + std::to_string(g[0]->height)]
          .push_back(g[0]);
    }
  }
  int count = 0;
  std::vector<const DisplayPathInfo*> pair;
  for (const auto& [name, b] : buckets) {
    if (b.size() == 2) {
      ++count;
      pair = b;
    } else if (b.size() >= 3) {
      // Three or more equal panels don't tell which two form the mirror. Adding 2 makes the test
      // for exactly one pair fail.
      count += 2;
    }
  }
  // Only a single candidate is accepted: a cloned pair together with a separate pair gives no
  // mirror.
  if (clones.size() == 1 && count == 0) {
    status.kind = 1;
    status.left = clones[0]->sourceGdiName;
    status.modelName = clones[0]->friendlyName;
  } else if (clones.empty() && count == 1) {
    // The panel further left serves the left eye, and the upper one when x is equal: panels at x
    // 3840 and 1920 make the one at 1920 left.
    std::stable_sort(pair.begin(), pair.end(), [](const DisplayPathInfo* a, const DisplayPathInfo* b) {
      return a->x != b->x ? a->x < b->x : a->y < b->y;
    });
    status.kind = 2;
    status.left = pair[0]->sourceGdiName;
    status.right = pair[1]->sourceGdiName;
    status.modelName = pair[0]->friendlyName;
  }
  return status;
}

std::string MirrorRecognitionMessage(const MirrorStatus& s) {
  const std::string model = s.modelName.empty() ? "two identical panels" : s.modelName;
  switch (s.kind) {
    case 1:
      return "Beam-splitter mirror recognised: " + model + " x2 cloned on " + s.left +
             " (one quad-buffer window, the driver routes the eyes).";
    case 2:
      return "Beam-splitter mirror recognised: " + model + " x2 on " + s.left + " and " + s.right +
             " (one window per eye).";
    case 3:
      return "Beam-splitter mirror recognised as the only display: " + model + " x2 cloned on " + s.left +
             " (one quad-buffer window beside the interface).";
    default: return {};
  }
}

MonitorIdentification IdentifyMonitors(const std::vector<DisplayPathInfo>& paths) {
  MonitorIdentification id;
  std::vector<uint64_t> keys;
  for (const DisplayPathInfo& p : paths) {
    // Clones share a key, so three paths with one cloned pair count as two sources.
    if (std::find(keys.begin(), keys.end(), p.sourceKey) == keys.end()) keys.push_back(p.sourceKey);
  }
  id.sourceCount = static_cast<int32_t>(keys.size());
  id.pathCount = static_cast<int32_t>(paths.size());
  id.mirror = RecogniseBeamSplitterMirror(paths);
  // The first known monitor in path order is taken, and its path is copied into the result.
  for (const DisplayPathInfo& p : paths) {
    if (const KnownStereoMonitor* m = FindKnownStereoMonitor(p.friendlyName, p.manufacturerCode)) {
      id.model = m;
      id.path = p;
      break;
    }
  }
  if (!id.model) return id;
  const auto sameSource = std::count_if(paths.begin(), paths.end(),
                                        [&](const DisplayPathInfo& p) { return p.sourceKey == id.path.sourceKey; });
  // Duplication is tested first: two clones as the only source would otherwise be reported as a
  // lone display, placement 4 in place of 3.
  if (sameSource > 1) {
    id.placement = 3;
  } else if (id.sourceCount <= 1) {
    id.placement = 4;
  } else if (id.path.atOrigin) {
    id.placement = 2;
  } else {
    id.placement = 1;
  }
  return id;
}

std::string StereoMonitorMessage(const MonitorIdentification& id) {
  if (!id.model) return {};
  std::string text = id.model->vendor + " " + id.model->model + " detected";
  if (id.path.displayNumber > 0) text += " on Display " + std::to_string(id.path.displayNumber);
  text += ". ";
  switch (id.placement) {
    case 1: text += "Stereo output goes to this monitor."; break;
    case 2:
      text +=
          "It is the Windows primary display: the user interface is moved to the other monitor and stereo goes to this one. Making the other monitor primary (Settings > Display) avoids the move.";
      break;
    case 3: text += "Windows is duplicating it with another display, so stereo cannot be sent to it alone. Press Win+P and choose Extend."; break;
    case 4:
      text += "It is the only display. Connect a second, ordinary monitor for the user interface and choose Extend (Win+P).";
      break;
    default: break;
  }
  if (!id.model->advice.empty()) text += " " + id.model->advice;
  return text;
}

// Returns 0 when the ids stay as they are, 1 when they were rewritten, and 2 when two windows are
// wanted but the ids don't name two different monitors that are present. The ids are changed only
// together with a result of 1.
int ReconcileEyeMonitors(const std::vector<EyeMonitorCandidate>& candidates, const MirrorStatus& status,
                         bool singleWindow, std::string& leftId, std::string& rightId) {
  auto idOfName = [&](const std::string& gdi) -> std::string {
    for (const EyeMonitorCandidate& c : candidates) {
      // A candidate without a stable id can't be stored, so it counts as not found.
      if (c.gdiDeviceName == gdi && !c.stableId.empty()) return c.stableId;
    }
    return {};
  };
  auto candidateOf = [&](const std::string& id) -> const EyeMonitorCandidate* {
    for (const EyeMonitorCandidate& c : candidates) {
      if (!id.empty() && c.stableId == id) return &c;
    }
    return nullptr;
  };
  if (!singleWindow) {
    if (status.kind == 2) {
      const std::string L = idOfName(status.left), R = idOfName(status.right);
      if (!L.empty() && !R.empty() && L != R) {
        // The same pair with the eyes exchanged is accepted too; otherwise a swapped assignment
        // would be undone on the next call.
        if ((leftId == L && rightId == R) || (leftId == R && rightId == L)) return 0;
        leftId = L;
        rightId = R;
        return 1;
      }
    }
    if (!leftId.empty() && !rightId.empty() && candidateOf(leftId) && candidateOf(rightId)) {
      return leftId != rightId ? 0 : 2;
    }
    return 2;
  }
  // One window needs one monitor, kept in leftId. A cloned mirror takes precedence over the stored
  // choice.
  std::string target = (status.kind == 1 || status.kind == 3) ? idOfName(status.left) : std::string();
  if (target.empty()) {
    const EyeMonitorCandidate* own = candidateOf(leftId);
    // The stored monitor stays if it is present and not primary; otherwise the first other monitor
    // with an id is taken.
    if (own && !own->primary) {
      target = leftId;
    } else {
      for (const EyeMonitorCandidate& c : candidates) {
        if (!c.primary && !c.stableId.empty()) {
          target = c.stableId;
          break;
        }
      }
    }
    // With no monitor to offer, both ids are left alone, rightId included.
    if (target.empty()) return 0;
  }
  int result = 0;
  if (leftId != target) {
    leftId = target;
    result = 1;
  }
  if (!rightId.empty()) {
    rightId.clear();
    result = 1;
  }
  return result;
}

// Values other than 1 and 2 read as unchanged.
const char* EyeAssignmentChangeName(int result) {
  return result == 1 ? "changed" : result == 2 ? "positional" : "unchanged";
}

}  // namespace lumetra
