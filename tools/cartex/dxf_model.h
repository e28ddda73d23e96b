// The parsed DXF drawing inside cartex: only what the engine is asked to draw.
// Block references are already expanded and complex entities already reduced to
// the six primitive kinds, so no record refers to another one.
// Texts, layer and linetype names, extended data and image files are UTF-8.
// Coordinates are world coordinates, angles degrees CCW.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <ostream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace lumetra::cartex {

// Frees a list and its storage (assigning {} would keep the capacity).
template <typename T>
void ReleaseStorage(std::vector<T>& list) {
  std::vector<T>().swap(list);
}

// A layer or linetype name of a primitive. A drawing of a million primitives names
// a few layers: each name is held once, shared by every primitive that bears it
// (one pointer in each, where a string took 32 bytes, and a copy that costs no more
// than the pointer's). The names stay until the program ends: no more of them than
// the distinct names of the files read, which each primitive held a copy of before.
// Reads as the std::string it holds.
class DxfName {
 public:
  DxfName() = default;
  DxfName(const std::string& s) : m_name(s.empty() ? nullptr : Take(s)) {}
  DxfName(const char* s) : DxfName(std::string(s)) {}
  DxfName& operator=(const std::string& s) { return *this = DxfName(s); }
  DxfName& operator=(const char* s) { return *this = DxfName(s); }

  const std::string& str() const { return m_name ? *m_name : Empty(); }
  operator const std::string&() const { return str(); }
  bool empty() const { return !m_name; }
  const char* c_str() const { return str().c_str(); }
  std::size_t size() const { return str().size(); }
  // One string is held for each name: the same name is the same string.
  friend bool operator==(const DxfName& a, const DxfName& b) { return a.m_name == b.m_name; }
  friend bool operator==(const DxfName& a, const std::string& b) { return a.str() == b; }
  friend bool operator==(const DxfName& a, const char* b) { return a.str() == b; }
  friend std::ostream& operator<<(std::ostream& os, const DxfName& n) { return os << n.str(); }

 private:
  static const std::string* Take(const std::string& s) {
    // Never destroyed, so that a name outliving the statics still reads.
    static auto* lock = new std::mutex;
    static auto* names = new std::unordered_set<std::string>;
    std::lock_guard<std::mutex> hold(*lock);
    return &*names->insert(s).first;
  }
  static const std::string& Empty() {
    static const std::string none;
    return none;
  }
  const std::string* m_name = nullptr;
};

struct DxfXyz {
  double x = 0, y = 0, z = 0;
};

struct DxfXdataGroup {
  int32_t code = 0;   // 1000 .. 1071
  std::string value;  // the value line as the DXF holds it
};

struct DxfXdataApp {
  std::string app;
  std::vector<DxfXdataGroup> groups;
};

struct DxfEntityCommon {
  DxfName layer = "0";
  DxfName linetype;  // empty = by layer
  double linetypeScale = 1.0;  // always positive
  int32_t color = 256;  // 256 by layer, 0 by block; only 1..255 are applied
  int32_t lineweight = -1;  // negative values are not applied
  bool invisible = false;
  std::vector<DxfXdataApp> xdata;
};

struct DxfLine : DxfEntityCommon {
  DxfXyz start, end;
};
struct DxfPolyline : DxfEntityCommon {
  std::vector<DxfXyz> vertices;  // never bulged: curves are already chords
  bool closed = false;
};
struct DxfCircle : DxfEntityCommon {
  DxfXyz center;
  double radius = 0;
};
struct DxfArc : DxfEntityCommon {
  DxfXyz center;
  double radius = 0;
  double startAngle = 0, endAngle = 0;  // CCW from start to end
};
struct DxfPoint : DxfEntityCommon {
  DxfXyz position;
};
struct DxfText : DxfEntityCommon {
  DxfXyz position;
  double height = 0;  // 0 or less: no height given
  double rotation = 0;
  std::string text;
  int32_t alignment = 0;  // 3 * v + h
};

struct DxfLayer {
  int32_t color = 7;
  std::string linetype;
  int32_t lineweight = -3;
  bool off = false;
  bool frozen = false;
  bool locked = false;
};

struct DxfLinetype {
  std::vector<double> dashes;  // already times $LTSCALE
};

struct DxfImage {
  std::string file;
  std::string layer = "0";
  DxfXyz insertion, u, v;
  double size[2] = {0, 0};
};

// Layer maps keep their insertion order: it is the order in which the writer
// creates the layers and the dump lists them.
template <typename V>
class OrderedNameMap {
 public:
  V& operator[](const std::string& key) {
    auto it = index_.find(key);
    if (it != index_.end()) return items_[it->second].second;
    index_.emplace(key, items_.size());
    items_.emplace_back(key, V{});
    return items_.back().second;
  }
  const V* find(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items_[it->second].second;
  }
  bool contains(const std::string& key) const { return index_.count(key) != 0; }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() {
    items_.clear();
    index_.clear();
  }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::pair<std::string, V>> items_;
  std::unordered_map<std::string, size_t> index_;
};

// The six kinds of primitive a drawing is made of, each in the order read.
struct DxfPrimitives {
  std::vector<DxfLine> lines;
  std::vector<DxfPolyline> polylines;
  std::vector<DxfCircle> circles;
  std::vector<DxfArc> arcs;
  std::vector<DxfPoint> points;
  std::vector<DxfText> texts;

  // Calls `f(list)` on the six lists, in the order above.
  template <class F>
  void ForEachKind(F&& f) {
    f(lines), f(polylines), f(circles), f(arcs), f(points), f(texts);
  }
  template <class F>
  void ForEachKind(F&& f) const {
    f(lines), f(polylines), f(circles), f(arcs), f(points), f(texts);
  }
  size_t PrimitiveCount() const {
    return lines.size() + polylines.size() + circles.size() + arcs.size() + points.size() + texts.size();
  }
  bool empty() const {
    return lines.empty() && polylines.empty() && circles.empty() && arcs.empty() && points.empty() && texts.empty();
  }
};

struct DxfModel : DxfPrimitives {
  OrderedNameMap<int32_t> layerColors;
  OrderedNameMap<DxfLayer> layers;
  std::map<std::string, DxfLinetype> linetypes;
  std::map<std::string, int32_t> skipped;
  std::map<std::string, int32_t> approximated;
  std::vector<std::string> references;
  std::vector<DxfImage> images;
  int32_t codePage = 1252;
  int32_t insertCount = 0;
  int32_t unsupportedCount = 0;
  // The named block definitions (not "*Model_Space", the drawings of
  // dimensions and the other anonymous ones), expanded and relative to their
  // base points, in file order; read only when asked for (a symbol library)
  // and without the empty ones.
  std::vector<std::pair<std::string, DxfPrimitives>> blocks;
};

}  // namespace lumetra::cartex
