/*
 * Reads and edits INI settings as plain lines of text, with no state kept between calls: a lookup
 * or an edit loads the whole file again and walks it with a flag telling whether the current line
 * lies in the wanted section. An edit replaces, removes or adds lines in that list, then hands the
 * joined text to the atomic writer. The strict value parsers at the end touch no file.
 */
#include "editor/profile.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "base/text.h"
#include "db/codepage.h"
#include "db/vec_stream.h"
#include "editor/dwg_io.h"

namespace {

std::string Trim(const std::string& s) { return std::string(lumetra::base::TrimChars(s, " \t\r")); }

// A file that cannot be opened gives no lines, so a lookup answers its default and an edit starts
// from an empty file.
std::vector<std::string> ReadLines(const std::string& file) {
  std::vector<std::string> lines;
  std::ifstream in(file);
  std::string l;
  while (std::getline(in, l)) {
    if (!l.empty() && l.back() == '\r') l.pop_back();
    lines.push_back(l);
  }
  return lines;
}

// Text after the closing bracket is ignored: "[ Paths ] x" names "Paths".
bool IsSection(const std::string& line, std::string* name) {
  std::string t = Trim(line);
  if (t.size() < 2 || t.front() != '[') return false;
  size_t close = t.find(']');
  if (close == std::string::npos) return false;
  *name = Trim(t.substr(1, close - 1));
  return true;
}

// Splits at the first "=", so a value may hold more of them. The outputs are filled even for a
// refused line such as "; note=1", so use them only after true.
bool KeyOf(const std::string& line, std::string* key, std::string* value) {
  size_t eq = line.find('=');
  if (eq == std::string::npos) return false;
  *key = Trim(line.substr(0, eq));
  *value = Trim(line.substr(eq + 1));
  return !key->empty() && (*key)[0] != ';';
}

}  // namespace

std::string vdProfileGetString(const std::string& file, const std::string& section, const std::string& key,
                               const std::string& def) {
  bool in = false;
  for (const std::string& line : ReadLines(file)) {
    std::string name, k, v;
    // Each header sets the flag anew, so a later section of the same name is searched too when the
    // first lacks the key.
    if (IsSection(line, &name)) {
      in = vdStrICmp(name.c_str(), section.c_str()) == 0;
      continue;
    }
    if (in && KeyOf(line, &k, &v) && vdStrICmp(k.c_str(), key.c_str()) == 0) {
      // The size test keeps a lone quote as it is; the cut to 255 counts the characters without
      // the quotes.
      if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
      return v.substr(0, 255);
    }
  }
  return def.substr(0, 255);
}

int vdProfileGetInt(const std::string& file, const std::string& section, const std::string& key, int def) {
  std::string v = vdProfileGetString(file, section, key, "");
  // An empty value counts as absent.
  if (v.empty()) return def;
  char* end = nullptr;
  long r = std::strtol(v.c_str(), &end, 10);
  // Text without leading digits gives 0, not def; "12px" gives 12.
  return end == v.c_str() ? 0 : static_cast<int>(r);
}

int vdProfileKeepString(const std::string& file, const std::string& section, const std::string& key,
                        const std::string& value) {
  // The default "\x01" stands for an absent key, so that an empty value is still written when the
  // key is missing.
  if (vdProfileGetString(file, section, key, "\x01") == value) return 1;
  return vdProfileWriteString(file, section, key, value.c_str());
}

int vdProfileWriteString(const std::string& file, const std::string& section, const std::string& key,
                         const char* value) {
  std::vector<std::string> lines = ReadLines(file);
  std::string v = value ? std::string(value).substr(0, 255) : std::string();
  int sec_at = -1, end_at = -1, key_at = -1;
  bool in = false;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::string name, k, val;
    if (IsSection(lines[i], &name)) {
      if (in) {
        end_at = static_cast<int>(i);
        break;
      }
      if (sec_at < 0 && vdStrICmp(name.c_str(), section.c_str()) == 0) {
        sec_at = static_cast<int>(i);
        in = true;
      }
      continue;
    }
    if (in && key_at < 0 && KeyOf(lines[i], &k, &val) && vdStrICmp(k.c_str(), key.c_str()) == 0)
      key_at = static_cast<int>(i);
  }
  if (in && end_at < 0) end_at = static_cast<int>(lines.size());
  if (key_at >= 0) {
    // The whole line is replaced, so the key takes the caller's spelling.
    if (value) lines[static_cast<size_t>(key_at)] = key + "=" + v;
    else lines.erase(lines.begin() + key_at);
  } else if (value) {
    if (sec_at < 0) {
      lines.push_back("[" + section + "]");
      lines.push_back(key + "=" + v);
    } else {
      // After the last non-empty line of the section.
      int at = end_at;
      while (at > sec_at + 1 && Trim(lines[static_cast<size_t>(at - 1)]).empty()) --at;
      // With the header at index 3, a key at 4, a blank at 5 and the next header at 6, at goes
      // from 6 to 5 and the blank still parts the sections.
      lines.insert(lines.begin() + at, key + "=" + v);
    }
  } else {
    // Removing a key that is not there succeeds without touching the file.
    return 1;
  }
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(file).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return vdWriteFileAtomically(file, [&](CVecStream* s) {
    return s->Write(text.data(), static_cast<int32_t>(text.size()));
  });
}

bool vdParseProfileSwitch(const std::string& text, int* out) {
  if (text != "0" && text != "1") return false;
  *out = text[0] - '0';
  return true;
}

bool vdParseProfileInt(const std::string& text, int* out) {
  size_t i = !text.empty() && (text[0] == '+' || text[0] == '-') ? 1 : 0;
  // Refuses an empty text and a lone sign.
  if (i >= text.size()) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  // Leading zeros are digits like any other; only the value must fit (strtoll
  // holds a longer number at its limit, which the range below refuses).
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int>(v);
  return true;
}

bool vdParseProfileReal(const std::string& text, double* out) {
  const std::string t = Trim(text);
  int dots = 0, exps = 0, digits = 0;
  for (size_t i = 0; i < t.size(); ++i) {
    const char c = t[i];
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      if (++dots > 1 || exps) return false;
    } else if (c == 'e' || c == 'E') {
      if (++exps > 1 || i + 1 == t.size() || !digits) return false;
    } else if (c == '+' || c == '-') {
      if (i != 0 && t[i - 1] != 'e' && t[i - 1] != 'E') return false;
    } else {
      return false;
    }
  }
  if (!digits) return false;
  // Read without the locale's decimal sign; from_chars takes no leading "+".
  const char* first = t.data() + (t[0] == '+' ? 1 : 0);
  double v = 0;
  const auto r = std::from_chars(first, t.data() + t.size(), v);
  // Catches what the scan lets through: "1e+" stops at the "e", and "1e999" is out of range.
  if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return false;
  *out = v;
  return true;
}
