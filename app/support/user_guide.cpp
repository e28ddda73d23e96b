/*
 * Finds the HTML guide on disk, turns its path into a file URL and opens it, through a small
 * redirect page when a topic is wanted. OpenUserGuide runs the whole path: GuideBases gives the
 * folders, FindUserGuideIn picks the index.html, WriteHelpJumpPage writes the redirect, and the
 * desktop gets that page or, without one, the guide itself. CheckUserGuideIn takes the same steps
 * without opening anything and collects what does not fit. An empty path stands for failure
 * throughout.
 */
#include "app/support/user_guide.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

#include "app/foundation/log.h"
#include "app/foundation/paths.h"
#include "app/foundation/translate.h"
#include "app/support/desktop_open.h"
#include "base/private_folder.h"
#include "base/text.h"
#include "base/read_file.h"

namespace fs = std::filesystem;

namespace {

// The anchors CheckUserGuideIn looks for in each guide. Opening is not bound to this list, since
// IsHelpTopic tests the characters only.
const char* const kTopics[] = {"shortcuts", "from-lumetra64", "troubleshooting"};

// Text that passes can stand in a path, a URL fragment and the jump page's script without
// escaping. Empty text passes too, so both callers test for it themselves.
bool AllowedCharacters(const std::string& text) {
  for (const char c : text) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                    c == '_';
    if (!ok) return false;
  }
  return true;
}

// The candidate made absolute and normalised when it is a regular file (links
// followed), else an empty path.
fs::path ExistingFile(const fs::path& candidate) {
  // With the error code a missing or unreadable path gives an empty result instead of an
  // exception.
  std::error_code ec;
  if (!fs::is_regular_file(candidate, ec)) return {};
  fs::path resolved = fs::canonical(candidate, ec);
  if (ec) return {};
  return resolved;
}

std::vector<fs::path> GuideBases() {
  std::vector<fs::path> bases;
  // When the program's folder cannot be found the list stays empty, and the search then finds
  // nothing.
  try {
    const fs::path program = ExecutableFolder();
    bases.push_back(program / "manual");
    bases.push_back(program / ".." / ".." / ".." / ".." / "docs" / "manual");
  } catch (const std::exception&) {
  }
  return bases;
}

// ok tells an unreadable file from an empty one, which the returned text alone cannot.
std::string ReadWhole(const fs::path& path, bool* ok) {
  std::string bytes;
  *ok = lumetra::base::ReadFile(path, bytes);
  return bytes;
}

}  // namespace

fs::path FindUserGuideIn(const std::vector<fs::path>& bases, const std::string& language) {
  // "en" has no folder of its own, its pages lie at the top of the base. A code such as "i.t"
  // fails the character test and gets that top guide as well.
  const bool ownFolder = !language.empty() && language != "en" && AllowedCharacters(language);
  // One base is finished before the next: "de" gets the English guide of the first base even when
  // a later base has a German one.
  for (const fs::path& base : bases) {
    if (ownFolder) {
      fs::path found = ExistingFile(base / language / "index.html");
      if (!found.empty()) return found;
    }
    fs::path found = ExistingFile(base / "index.html");
    if (!found.empty()) return found;
  }
  return {};
}

fs::path FindUserGuide(const std::string& language) { return FindUserGuideIn(GuideBases(), language); }

std::string GuideFileUrl(const fs::path& path) {
  std::string text = PathText(path);
  const std::string url = "file:///";
  // An absolute POSIX path already starts with the separator.
  size_t start = 0;
  while (start < text.size() && (text[start] == '/' || text[start] == '\\')) ++start;
  std::string rest = text.substr(start);
  // This comes before the encoding, which would turn a backslash into %5C, no longer a separator.
  for (char& c : rest) {
    if (c == '\\') c = '/';
  }
  // A "#" in a folder name becomes %23 and cannot pass for the fragment; a quote is encoded as
  // well, so the URL fits the jump page's attributes and script as it is.
  return url + lumetra::base::PercentEncode(rest, "-./:_~");
}

bool IsHelpTopic(const std::string& topic) { return !topic.empty() && AllowedCharacters(topic); }

fs::path WriteHelpJumpPage(const fs::path& guide, const std::string& topic) {
  if (guide.empty() || !IsHelpTopic(topic)) return {};
  const lumetra::base::Result<fs::path> folder = lumetra::base::PrivateTempFolder("help");
  if (!folder) {
    LogError("help", "%s", folder.message().c_str());
    return {};
  }
  // One file per topic, so opening a topic again rewrites its page instead of adding another.
  const fs::path page = *folder / ("open-" + topic + ".html");
  // The "#" is added after the encoding, which would have escaped it.
  const std::string u = GuideFileUrl(guide) + "#" + topic;
  // Refresh, script and link all lead to the same address; the link is left to click when the
  // browser follows neither of the others.
  const std::string text = "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                           "<meta http-equiv=\"refresh\" content=\"0;url=" + u + "\">"
                           "<title>Lumetra User Guide</title></head><body>"
                           "<script>location.replace(\"" + u + "\");</script>"
                           "<p><a href=\"" + u + "\">Lumetra User Guide</a></p></body></html>";
  if (const lumetra::base::Status written = lumetra::base::WritePrivateFile(page, text); !written) {
    LogError("help", "%s", written.message().c_str());
    return {};
  }
  return page;
}

fs::path OpenUserGuide(const std::string& language, const std::string& topic, std::string* problem) {
  const fs::path guide = FindUserGuide(language);
  if (guide.empty()) {
    std::string folder;
    try {
      folder = PathText(ExecutableFolder());
    } catch (const std::exception&) {
    }
    LogError("help", "user guide not found next to %s", folder.c_str());
    return {};
  }
  // A refused topic or an unwritten page leaves this empty, and the guide then opens at its top.
  const fs::path page = topic.empty() ? fs::path() : WriteHelpJumpPage(guide, topic);
  std::string error;
  // The opening stands before the test of the pointer, so it also happens for callers that pass no
  // problem.
  if (!OpenWithDesktop(PathText(page.empty() ? guide : page), &error) && problem) {
    // The guide itself, not the jump page, is what the operator opens by hand.
    *problem = TranslateFormat("lmtr.open.nothing_opens", PathText(guide).c_str());
  }
  const std::string shown = PathText(guide);
  LogInfo("[help] user guide %s%s%s", shown.c_str(), page.empty() ? "" : "#", page.empty() ? "" : topic.c_str());
  return guide;
}

std::vector<std::string> CheckUserGuide() { return CheckUserGuideIn(GuideBases()); }

std::vector<std::string> CheckUserGuideIn(const std::vector<fs::path>& bases) {
  std::vector<std::string> problems;
  for (const std::string code : {"en", "it"}) {
    const fs::path guide = FindUserGuideIn(bases, code);
    if (guide.empty()) {
      problems.push_back("no user guide for " + code);
      continue;
    }
    const std::string shown = PathText(guide);
    // The search falls back to the English page, so a found path does not prove that the language
    // has a guide; the name of its folder does.
    const bool inItalianFolder = guide.parent_path().filename() == "it";
    if (inItalianFolder != (code == "it")) problems.push_back("the guide for " + code + " is " + shown);
    bool read = false;
    const std::string text = ReadWhole(guide, &read);
    const std::string url = GuideFileUrl(guide);
    for (const char* topic : kTopics) {
      // The blank before id and the closing quote make this match the whole attribute: "shortcuts"
      // is not found in id="shortcuts2".
      if (text.find(std::string(" id=\"") + topic + "\"") == std::string::npos) {
        problems.push_back(std::string("#") + topic + " missing from " + shown);
      }
      // The page is really written and read back, so a temporary folder that refuses it shows up
      // here as a problem.
      const fs::path page = WriteHelpJumpPage(guide, topic);
      bool pageRead = false;
      const std::string pageText = page.empty() ? std::string() : ReadWhole(page, &pageRead);
      if (!pageRead || pageText.find(url + "#" + topic) == std::string::npos) {
        problems.push_back(std::string("the jump page to #") + topic + " does not point at " + shown);
      }
    }
  }
  return problems;
}
