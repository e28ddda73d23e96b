#include "app/support/project_notes.h"

#include <fstream>
#include <iterator>
#include <system_error>

#include "base/atomic_file.h"
#include "base/read_file.h"

namespace fs = std::filesystem;

namespace {

constexpr size_t kMaxNotesBytes = 8000;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

bool IsBlank(const std::string& text) {
  return text.find_first_not_of(" \t\r\n") == std::string::npos;
}

}  // namespace

size_t Utf8CutPosition(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text.size();
  size_t cut = limit;
  while (cut > 0 && IsContinuation(static_cast<unsigned char>(text[cut]))) {
    size_t back = 1;
    while (back <= 4 && back <= cut && IsContinuation(static_cast<unsigned char>(text[cut - back]))) ++back;
    if (back <= 4 && back <= cut) {
      cut -= back;  // onto the lead byte: the kept part ends just before it
      break;
    }
    cut = cut >= 5 ? cut - 5 : 0;
  }
  return cut;
}

fs::path ProjectNotesPath(const fs::path& project) {
  std::error_code ec;
  if (fs::is_regular_file(project, ec)) return fs::path(project.native() + ".notes.txt");
  return project / "notes.txt";
}

std::string ReadProjectNotes(const fs::path& project) {
  std::string bytes;
  if (!lumetra::base::ReadFile(ProjectNotesPath(project), bytes)) return {};
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
  std::string text;
  text.reserve(bytes.size());
  for (const char c : bytes) {
    if (c != '\r') text += c;
  }
  text.resize(Utf8CutPosition(text, kMaxNotesBytes));
  return text;
}

bool WriteProjectNotes(const fs::path& project, const std::string& text, std::string* error) {
  const fs::path path = ProjectNotesPath(project);
  if (IsBlank(text)) {
    std::error_code ec;
    fs::remove(path, ec);
    if (!ec) return true;
    if (error) *error = "non si toglie " + path.string() + ": " + ec.message();
    return false;
  }
  const std::string kept = text.substr(0, Utf8CutPosition(text, kMaxNotesBytes));
  std::string bytes;
  bytes.reserve(kept.size() + kept.size() / 16);
  for (const char c : kept) {
    if (c == '\r') continue;
    if (c == '\n') bytes += '\r';
    bytes += c;
  }
  lumetra::base::AtomicWriteError detail;
  if (lumetra::base::WriteFileAtomic(path, bytes, &detail)) return true;
  if (error) {
    const std::string temp = detail.tempPath.string();
    switch (detail.step) {
      case lumetra::base::AtomicWriteStep::kCreateTemp:
        *error = "non si scrive " + temp;
        break;
      case lumetra::base::AtomicWriteStep::kReplace:
        *error = "non si rinomina " + temp + ": " + detail.systemMessage;
        break;
      default:
        *error = "scrittura interrotta in " + temp;
        break;
    }
  }
  return false;
}

std::string NotesSummary(const std::string& text, size_t maxChars) {
  size_t start = 0;
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    size_t first = start;
    while (first < end && (text[first] == ' ' || text[first] == '\t')) ++first;
    size_t last = end;
    while (last > first && (text[last - 1] == ' ' || text[last - 1] == '\t' || text[last - 1] == '\r')) --last;
    if (last > first) {
      size_t pos = first;
      size_t chars = 0;
      while (pos < last && chars < maxChars) {
        ++pos;
        while (pos < last && IsContinuation(static_cast<unsigned char>(text[pos]))) ++pos;
        ++chars;
      }
      std::string summary = text.substr(first, pos - first);
      const bool longer = pos < last;
      const bool more = end < text.size() && text.find_first_not_of(" \t\r\n", end) != std::string::npos;
      if (longer || more) summary += "...";
      return summary;
    }
    if (end == text.size()) break;
    start = end + 1;
  }
  return {};
}
