// Test helpers of the writers: the lines, pairs and groups of a text DXF, and a document
// written as DXF and read by ezdxf (Debian's python3-ezdxf), an independent reader,
// which reports its audit errors and the OBJECTS records of the given type-name
// prefixes.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <unistd.h>

#include "base/process.h"
#include "document/cad_document.h"
#include "io/dxf/reader/dxf_pair.h"
#include "io/dxf/writer/dxf_writer.h"

namespace dwgforge::io::dxf::testing {

// The lines of a written text DXF (or a piece of one), each without the CR LF that
// ends it. Only CR LF ends a line: a lone LF or CR stays inside its line, where the
// values a test compares show it; a last line without its ending is kept.
inline std::vector<std::string> text_dxf_lines(std::string_view text) {
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = text.find("\r\n", at);
    lines.emplace_back(text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    at = end == std::string_view::npos ? text.size() : end + 2;
  }
  return lines;
}

// The pairs of a written text DXF: the group code (-1 where its line is no number) and
// the value line as it stands.
inline std::vector<std::pair<std::int32_t, std::string>> text_dxf_pairs(std::string_view text) {
  const std::vector<std::string> lines = text_dxf_lines(text);
  std::vector<std::pair<std::int32_t, std::string>> out;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2)
    out.emplace_back(static_cast<std::int32_t>(parse_decimal(str_trim(lines[i]), 32).value_or(-1)), lines[i + 1]);
  return out;
}

// The pairs of a text DXF fragment as "code value" texts, both trimmed at the front.
inline std::vector<std::string> groups_of(std::string_view text) {
  std::vector<std::string> lines = text_dxf_lines(text);
  for (std::string& line : lines) {
    const auto b = line.find_first_not_of(' ');
    line = b == std::string::npos ? std::string() : line.substr(b);
  }
  std::vector<std::string> out;
  for (std::size_t i = 0; i + 1 < lines.size(); i += 2) out.push_back(lines[i] + " " + lines[i + 1]);
  return out;
}

inline constexpr const char* kEzdxfPython = "/usr/bin/python3";

inline bool ezdxf_available() {
  return std::filesystem::exists(kEzdxfPython) &&
         lumetra::base::RunProcess({kEzdxfPython, "-c", "import ezdxf"}).Succeeded();
}

// What a Python script prints about DXF bytes written to a temporary file, which it
// gets as sys.argv[1]; none when the script fails (the failure is reported).
inline std::optional<std::string> ezdxf_script_output(const std::string& dxf, const std::string& script,
                                                      const char* file_name = "written.dxf") {
  char pattern[] = "/tmp/dxf_ezdxf_check_XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    ADD_FAILURE() << "no temporary folder";
    return std::nullopt;
  }
  const std::filesystem::path file = std::filesystem::path(pattern) / file_name;
  std::ofstream(file, std::ios::binary) << dxf;
  const auto r = lumetra::base::RunProcess({kEzdxfPython, "-c", script, file.string()});
  std::error_code ec;
  std::filesystem::remove_all(pattern, ec);
  if (!r.Succeeded()) {
    ADD_FAILURE() << "ezdxf did not read the file: " << r.output << r.errors;
    return std::nullopt;
  }
  return r.output;
}

struct EzdxfFindings {
  int audit_errors = -1;
  int objects = -1;  // OBJECTS records whose type starts with one of the prefixes
};

// prefixes: a Python tuple of texts, for example "('BLOCK', 'ACDB')".
inline EzdxfFindings ezdxf_findings(CadDocument d, DwgVersion version, bool binary, const std::string& prefixes) {
  EzdxfFindings f;
  d.version = version;
  auto bytes = write_dxf_bytes(d, {binary});
  if (!std::holds_alternative<std::string>(bytes)) {
    ADD_FAILURE() << "write failed";
    return f;
  }
  const std::string script =
      "import sys, ezdxf\n"
      "d = ezdxf.readfile(sys.argv[1])\n"
      "a = d.audit()\n"
      "print(len(a.errors), sum(1 for o in d.objects if o.dxftype().startswith(" + prefixes + ")))\n";
  const std::optional<std::string> output =
      ezdxf_script_output(std::get<std::string>(bytes), script, binary ? "written.dxfb" : "written.dxf");
  if (!output) return f;
  char* end = nullptr;
  f.audit_errors = static_cast<int>(std::strtol(output->c_str(), &end, 10));
  f.objects = static_cast<int>(std::strtol(end, nullptr, 10));
  return f;
}

}  // namespace dwgforge::io::dxf::testing
