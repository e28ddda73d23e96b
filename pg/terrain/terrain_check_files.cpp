#include "pg/terrain/terrain_check_files.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <ctime>
#include <fstream>
#include "base/json.h"

#include "base/atomic_file.h"

namespace lumetra::terrain {

namespace fs = std::filesystem;
using nlohmann::json;

fs::path UncorrectedCopyPath(const fs::path& path) {
  return path.parent_path() / (path.stem().string() + "_uncorrected" + path.extension().string());
}

namespace {

bool ParseFile(const fs::path& path, json& out, bool& missing, std::string& error) {
  std::error_code ec;
  missing = !fs::exists(path, ec);
  if (missing) return true;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot open " + path.string();
    return false;
  }
  try {
    out = json::parse(in);
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  // A top level that is not an object fails at the reader's first member,
  // with the JSON library's own message as every other wrong kind.
  return true;
}

// The text has no line end after its closing brace. A file that could not be
// made is "cannot_open"; one that failed while written is "write_failed".
// Bytes that are not UTF-8 (a path of a Latin-1 folder) are written as
// U+FFFD: the file is still saved, and such a path reads back as another one.
bool Write(const fs::path& path, const json& doc, std::string& error) {
  base::AtomicWriteError detail;
  if (!base::WriteFileAtomic(path, doc.dump(1, ' ', false, json::error_handler_t::replace), &detail).ok()) {
    error = detail.step == base::AtomicWriteStep::kCreateTemp ? "cannot_open" : "write_failed";
    return false;
  }
  return true;
}

}  // namespace

bool ReadDtmFences(const fs::path& path, DtmFencesFile& out, std::string& error) {
  out = DtmFencesFile{};
  json doc;
  bool missing = false;
  if (!ParseFile(path, doc, missing, error)) return false;
  if (missing) return true;
  try {
    // Vertices that are not [x, y] pairs are passed over and fences of fewer
    // than three vertices dropped; a member of the wrong kind fails the read.
    for (const auto& f : doc.value("fences", json::array())) {
      DtmFence fence;
      fence.origin = f.value("origin", std::string("view"));
      for (const auto& p : f.value("ring", json::array())) {
        if (!p.is_array() || p.size() < 2) continue;
        fence.ring.push_back({p[0].get<double>(), p[1].get<double>()});
      }
      if (fence.ring.size() >= 3) out.fences.push_back(std::move(fence));
    }
    if (auto w = doc.find("written"); w != doc.end() && w->is_object()) {
      out.file = w->value("file", std::string());
      // A stamp written as a real number is taken whole, toward zero; one
      // past the 64-bit range is no stamp of any file.
      if (auto st = w->find("stamp"); st != w->end()) {
        constexpr double kPast = 9223372036854775808.0;  // 2^63
        if ((st->is_number_float() && !(std::fabs(st->get<double>()) < kPast)) ||
            (st->is_number_unsigned() && st->get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)))
          throw std::out_of_range("the stamp of the written terrain is out of range");
        out.stamp = st->is_number_float() ? static_cast<int64_t>(st->get<double>()) : st->get<int64_t>();
      }
    }
  } catch (const std::exception& e) {
    out = DtmFencesFile{};
    error = e.what();
    return false;
  }
  return true;
}

bool WriteDtmFences(const fs::path& path, const DtmFencesFile& in, std::string& error) {
  json fences = json::array();
  for (const auto& f : in.fences) {
    json ring = json::array();
    for (const auto& p : f.ring) ring.push_back({p[0], p[1]});
    fences.push_back({{"origin", f.origin}, {"ring", ring}});
  }
  json doc = {{"version", 1}, {"fences", fences}};
  if (!in.file.empty()) doc["written"] = {{"file", in.file}, {"stamp", in.stamp}};
  return Write(path, doc, error);
}

bool ReadCheckState(const fs::path& path, CheckState& state, std::string& error) {
  state = CheckState{};
  json doc;
  bool missing = false;
  if (!ParseFile(path, doc, missing, error)) return false;
  if (missing) return true;
  try {
    state.tileM = std::clamp(doc.value("tileM", state.tileM), 5.0, 5000.0);
    state.stepM = std::clamp(doc.value("stepM", state.stepM), 0.05, 100.0);
    state.maxAreaM2 = std::clamp(doc.value("maxAreaM2", state.maxAreaM2), 1.0, 1000000.0);
    // Tiles whose state is not a whole number, and kept names that are not
    // texts, are passed over; the rest of the file still counts. A tile in
    // state 0 is unvisited, as one without an entry.
    if (auto tiles = doc.find("tiles"); tiles != doc.end() && tiles->is_object())
      for (const auto& [key, mark] : tiles->items())
        if (mark.is_number_integer() && mark.get<int64_t>() != 0) state.tiles[key] = mark.get<int>();
    for (const auto& name : doc.value("kept", json::array()))
      if (name.is_string()) state.kept.insert(name.get<std::string>());
    state.current = doc.value("current", std::string());
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
  return true;
}

bool WriteCheckState(const fs::path& path, const CheckState& s, std::string& error) {
  json tiles = json::object();
  for (const auto& [key, mark] : s.tiles)
    if (mark != 0) tiles[key] = mark;
  const json doc = {{"tileM", s.tileM}, {"stepM", s.stepM},   {"maxAreaM2", s.maxAreaM2},
                    {"tiles", tiles},      {"kept", s.kept},       {"current", s.current}};
  return Write(path, doc, error);
}

bool ReadCheckDone(const fs::path& path, CheckDoneRecord& done, std::string& error) {
  done = CheckDoneRecord{};
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "missing";
    return false;
  }
  json doc;
  try {
    doc = json::parse(in);
  } catch (const std::exception&) {
    error = "unreadable";
    return false;
  }
  if (!doc.is_object()) {
    error = "unreadable";
    return false;
  }
  const auto count = [&doc](const char* key) {
    const auto it = doc.find(key);
    return it != doc.end() && it->is_number_integer() ? it->get<int32_t>() : 0;
  };
  done.tiles = count("tiles");
  done.seen = count("seen");
  done.corrected = count("corrected");
  done.islandsLeft = count("islandsLeft");
  done.corrections = count("corrections");
  const auto when = doc.find("when");
  if (when != doc.end() && when->is_string()) done.when = when->get<std::string>();
  return true;
}

bool WriteCheckDone(const fs::path& path, const CheckDoneRecord& done, std::string& error) {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char when[32] = {};
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M", &local);
  const json doc = {{"tiles", done.tiles},         {"seen", done.seen},
                    {"corrected", done.corrected}, {"islandsLeft", done.islandsLeft},
                    {"corrections", done.corrections}, {"when", when}};
  return Write(path, doc, error);
}

}  // namespace lumetra::terrain
