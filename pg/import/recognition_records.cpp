/*
 * Turns recognition problems into English sentences and supplies the name and path tests that the
 * dataset recognition decides by. A problem carries only a kind and loose string arguments, so the
 * texts read those by position and show a question mark where one is absent. PathKey and the
 * folder distance both build on NormalPath, while the suffix tests compare bytes exactly and
 * therefore need names already in lower case.
 */
#include "pg/import/recognition_records.h"

#include <cctype>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "base/path_text.h"
#include "base/text.h"

namespace lumetra::photoimport {

std::string ProblemArg(const RecognitionProblem& problem, size_t index) {
  return index < problem.args.size() ? problem.args[index] : "?";
}

// The separator depends on whether the output is still empty, not on the position: {"", "b"} gives
// "b", but {"a", "", "b"} gives "a; ; b".
std::string JoinProblemArgs(const RecognitionProblem& problem) {
  std::string out;
  for (const std::string& a : problem.args) out += (out.empty() ? "" : "; ") + a;
  return out;
}

std::string ProblemText(const RecognitionProblem& p) {
  using K = RecognitionProblemKind;
  // There is no default case, so a value outside the enumeration, such as a cast 13, leaves the
  // switch and ends at the "?" below.
  switch (p.kind) {
    case K::nothing: return "no photogrammetric dataset was recognised";
    case K::ambiguous: return "several datasets found; the best was chosen; the others: " + JoinProblemArgs(p);
    case K::no_images: return "no folder holds the images the orientation references";
    // Argument 0 is the number missing and argument 1 the number referenced; swapping them where
    // the problem is made would still read as a sentence.
    case K::some_missing: return ProblemArg(p, 0) + " of the " + ProblemArg(p, 1) + " referenced images were not found";
    case K::eo_ambiguous: return "several orientation files; not used: " + JoinProblemArgs(p);
    case K::camera_missing: return "no .bcc camera file for the orientation file " + ProblemArg(p, 0);
    case K::camera_ambiguous: return "several .bcc camera files; not used: " + JoinProblemArgs(p);
    case K::not_aligned: return "the Metashape file has no aligned camera: " + ProblemArg(p, 0);
    case K::interior_missing:
      return "the orientation file has no interior orientation (c, x0, y0): " + ProblemArg(p, 0);
    case K::truncated: return "the search stopped at " + ProblemArg(p, 0) + " entries";
    case K::projects_skipped: return ProblemArg(p, 0) + " project folders were not searched";
    case K::satellite: {
      const std::string word = ProblemArg(p, 1);
      std::string outcome;
      if (word == "single-scene") {
        outcome = "one scene only (" + ProblemArg(p, 2) + "): a stereo pair needs two";
      } else if (word == "images-missing") {
        outcome = ProblemArg(p, 2) + " scene(s) without their image files: fewer than two left";
      } else if (word == "no-stereo") {
        outcome = "no stereo geometry";
      } else {
        // This is the catch-all: every word other than the three above, an absent one included, is
        // reported as a rigorous model.
        outcome = "only the rigorous model (" + ProblemArg(p, 2) + "), whose reader is not written yet";
      }
      return ProblemArg(p, 0) + ": " + outcome;
    }
    case K::cancelled: return "cancelled";
  }
  return "?";
}


std::filesystem::path NormalPath(const std::filesystem::path& path) {
  std::string text = path.string();
  // Outside Windows a backslash is an ordinary file name character, so without this replacement
  // "C:\a\b" would stay a single path element.
  std::replace(text.begin(), text.end(), '\\', '/');
  return std::filesystem::path(text).lexically_normal();
}

std::string PathKey(const std::filesystem::path& path) {
  std::string text = NormalPath(path).string();
  while (text.size() > 1 && text.back() == '/' && text[text.size() - 2] != ':') text.pop_back();
  return lumetra::base::AsciiLower(std::move(text));
}

std::string LowerFileName(const std::filesystem::path& path) { return lumetra::base::AsciiLower(path.filename().string()); }

std::string UpperFileName(const std::filesystem::path& path) {
  std::string text = base::PathText(path.filename());
  // std::toupper is undefined for negative values other than EOF, and bytes of UTF-8 beyond ASCII
  // can be negative as plain char, hence the cast through unsigned char.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// Leaves the parsing to strtod and asks whether it stopped at the end: "1e3" is used up, while
// "12a" stops at the "a" and is refused.
bool IsNumber(const std::string& word) {
  if (word.empty()) return false;
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  return end == word.c_str() + word.size();
}

std::vector<std::string> SplitWords(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

std::string ReadFileHead(const std::filesystem::path& path, size_t count) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  std::string bytes(count, '\0');
  // Reading a file shorter than count sets the stream's fail state but still delivers what there
  // is, so the length comes from gcount and not from the stream's state.
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  bytes.resize(static_cast<size_t>(in.gcount()));
  return bytes;
}

// Counts the steps up from one folder and down to the other: "C:/a/b" and "C:/a/c" share "C:" and
// "a", leaving 1 + 1 = 2. Trailing empty elements, which a final slash produces, are dropped first
// so that they don't add a step.
int FolderDistance(const std::filesystem::path& a, const std::filesystem::path& b) {
  const auto elements = [](const std::filesystem::path& p) {
    std::vector<std::string> out;
    for (const auto& e : NormalPath(p)) out.push_back(lumetra::base::AsciiLower(e.string()));
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
  };
  const std::vector<std::string> x = elements(a), y = elements(b);
  size_t c = 0;
  while (c < x.size() && c < y.size() && x[c] == y[c]) ++c;
  return static_cast<int>((x.size() - c) + (y.size() - c));
}

bool IsImageFileName(const std::string& name) {
  static const char* kEndings[] = {".jpg", ".jpeg", ".tif", ".tiff", ".png", ".img", ".jp2", ".ecw"};
  return std::any_of(std::begin(kEndings), std::end(kEndings), [&name](const char* e) { return EndsWith(name, e); });
}

bool IsNeverDatasetFile(const std::string& name) {
  static const char* kEndings[] = {".zip", ".rar", ".7z",  ".gz",  ".db",  ".ply", ".las", ".laz",
                                   ".e57", ".pdf", ".exe", ".dll", ".q3xt", ".bin", ".ecw", ".dwg",
                                   ".obj", ".vrt", ".ovr", ".mp4", ".mov", ".xlsx"};
  // Images are included here, so a caller that wants to treat them differently has to test for
  // them first.
  return IsImageFileName(name) ||
         std::any_of(std::begin(kEndings), std::end(kEndings), [&name](const char* e) { return EndsWith(name, e); });
}

// A lower number wins. Known formats without a rank of their own get 3 and anything outside 0 to
// 14 gets 9, so a new format number above 14 ranks last until the range is widened.
int FormatPreference(int format) {
  switch (format) {
    case kFormatMetashape: return 0;
    case kFormatPix4d: return 1;
    case kFormatColmap:
    case kFormatImageStation: return 2;
    case kFormatTervo:
    case kFormatLmtr:
    case kFormatVistel: return 4;
    default: return format >= 0 && format <= 14 ? 3 : 9;
  }
}

}  // namespace lumetra::photoimport
