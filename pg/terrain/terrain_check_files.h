#pragma once
// The terrain check's files beside a saved terrain: the correction fences
// (dtm_fences.json), the check by tiles (terrain_check.json), and the name of
// the copy kept of a file before its first correction.
#include <cstdint>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pg/terrain/terrain_check.h"

namespace lumetra::terrain {

struct DtmFencesFile {
  std::vector<DtmFence> fences;
  std::string file;  // the dtm.tif that holds these corrections; empty when none
  int64_t stamp = 0;
};

struct CheckState {
  double tileM = 100.0;
  double stepM = 1.0;
  double maxAreaM2 = 2500.0;
  std::map<std::string, int> tiles;  // 1 seen, 2 corrected
  std::set<std::string> kept;        // island names kept as terrain
  std::string current;
};

// The record left when the operator closes a check: its counts and when.
struct CheckDoneRecord {
  int32_t tiles = 0, seen = 0, corrected = 0, islandsLeft = 0, corrections = 0;
  std::string when;  // local time "%Y-%m-%d %H:%M"
};

// dtm.tif -> dtm_uncorrected.tif
std::filesystem::path UncorrectedCopyPath(const std::filesystem::path& path);

// A missing file gives an empty record and true.
bool ReadDtmFences(const std::filesystem::path& path, DtmFencesFile& out, std::string& error);
bool WriteDtmFences(const std::filesystem::path& path, const DtmFencesFile& in, std::string& error);
// The record starts from its defaults; a missing file leaves it so and gives
// true.
bool ReadCheckState(const std::filesystem::path& path, CheckState& state, std::string& error);
bool WriteCheckState(const std::filesystem::path& path, const CheckState& state, std::string& error);
// The record starts at zeros. Errors "missing" (cannot be opened) and
// "unreadable" (not a JSON object); a missing key, or one that is not a whole
// number, reads as 0 or an empty text.
bool ReadCheckDone(const std::filesystem::path& path, CheckDoneRecord& done, std::string& error);
// Stamps "when" with the local time now.
bool WriteCheckDone(const std::filesystem::path& path, const CheckDoneRecord& done, std::string& error);

}  // namespace lumetra::terrain
