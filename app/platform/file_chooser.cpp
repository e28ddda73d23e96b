/*
 * Turns a request into the command line of an external chooser, runs it to its end and reads the
 * choice back from its output and exit status. RunFileChooser drives the rest: FileChooserProgram
 * supplies argv[0] and FileChooserArguments what follows, with ChooserPatterns rewriting each
 * filter. Nothing is kept between calls, and the environment is read again on each run.
 */
#include "app/platform/file_chooser.h"

#include <cctype>
#include <cstdlib>

#include "base/process.h"

namespace {

// Narrows the half-open range [b, e) from both ends; a blank string ends with b == e and gives "".
// The casts matter because isspace is undefined for negative char values.
std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace(static_cast<unsigned char>(s[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(s[e - 1]))) --e;
  return s.substr(b, e - b);
}

std::string CaseFoldedPattern(const std::string& pattern) {
  // As a glob, "*.*" would demand a dot and hide names such as "Makefile".
  if (pattern == "*.*") return "*";
  if (pattern.find('[') != std::string::npos) return pattern;  // already a class pattern
  std::string out;
  for (char c : pattern) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Bytes from 0x80 up are copied as they are, so UTF-8 sequences stay whole in any locale.
    if (u < 0x80 && std::isalpha(u)) {
      out += '[';
      out += static_cast<char>(std::tolower(u));
      out += static_cast<char>(std::toupper(u));
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::string FileChooserProgram() {
  const char* program = std::getenv("LUMETRA_FILE_CHOOSER");
  return program && *program ? program : "zenity";
}

std::string ChooserPatterns(const std::string& patterns) {
  std::string out;
  size_t start = 0;
  // The last piece sets start to size + 1, which ends the loop. For "a;b" start goes 0, 2, 4;
  // empty pieces add nothing, so ";;" gives "".
  while (start <= patterns.size()) {
    size_t end = patterns.find(';', start);
    if (end == std::string::npos) end = patterns.size();
    const std::string one = Trimmed(patterns.substr(start, end - start));
    if (!one.empty()) {
      if (!out.empty()) out += ' ';
      out += CaseFoldedPattern(one);
    }
    start = end + 1;
  }
  return out;
}

std::vector<std::string> FileChooserArguments(const FileChooserRequest& request) {
  std::vector<std::string> args{"--file-selection"};
  switch (request.mode) {
    case FileChooserMode::Open:
      break;
    case FileChooserMode::OpenMultiple:
      args.push_back("--multiple");
      // A file name may contain zenity's default separator, '|', so the paths are asked for one
      // per line.
      args.push_back("--separator=\n");
      break;
    case FileChooserMode::Save:
      args.push_back("--save");
      args.push_back("--confirm-overwrite");
      break;
    case FileChooserMode::Folder:
      args.push_back("--directory");
      break;
  }
  if (!request.title.empty()) args.push_back("--title=" + request.title);
  if (!request.startPath.empty()) args.push_back("--filename=" + request.startPath);
  if (request.mode != FileChooserMode::Folder) {
    for (const FileChooserFilter& f : request.filters) {
      const std::string patterns = ChooserPatterns(f.patterns);
      // A filter without patterns would match no file, so it is left out.
      if (patterns.empty()) continue;
      std::string label = f.label;
      for (char& c : label)
        if (c == '|') c = '/';  // the chooser splits the filter at the bar
      args.push_back("--file-filter=" + label + " | " + patterns);
    }
  }
  if (request.parentWindow != 0) {
    args.push_back("--attach=" + std::to_string(request.parentWindow));
    args.push_back("--modal");
  }
  return args;
}

FileChooserAnswer RunFileChooser(const FileChooserRequest& request) {
  std::vector<std::string> argv{FileChooserProgram()};
  for (std::string& a : FileChooserArguments(request)) argv.push_back(std::move(a));
  lumetra::base::ProcessOptions options;
  options.argv = std::move(argv);
  // Keeps the chooser's warnings out of the text that is read as paths.
  options.stderrMode = lumetra::base::ChildStream::kDiscard;
  const lumetra::base::ProcessResult run = lumetra::base::RunProcess(options);
  FileChooserAnswer answer;
  if (!run.started) {
    // The status is still Failed here, its initial value; the same holds for the error return
    // below.
    answer.error = run.error;
    return answer;
  }
  std::string text = run.output;
  // Takes off just the one line end the chooser adds; blanks at the end of a file name are part of
  // the path.
  if (!text.empty() && text.back() == '\n') text.pop_back();
  if (!run.Succeeded()) {
    if (text.empty()) {
      answer.status = FileChooserAnswer::Status::Cancelled;
    } else {
      answer.error = "the file chooser ended with status " + std::to_string(run.ShellStatus());
    }
    return answer;
  }
  if (request.mode == FileChooserMode::OpenMultiple) {
    size_t start = 0;
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      // The length test drops empty lines, so each stored path has at least one character.
      if (end > start) answer.paths.push_back(text.substr(start, end - start));
      start = end + 1;
    }
  } else if (!text.empty()) {
    answer.paths.push_back(text.substr(0, text.find('\n')));
  }
  // A successful exit without a path counts as cancelled, so Chosen guarantees at least one path.
  answer.status = answer.paths.empty() ? FileChooserAnswer::Status::Cancelled : FileChooserAnswer::Status::Chosen;
  return answer;
}
