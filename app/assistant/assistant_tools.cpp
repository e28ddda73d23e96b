/*
 * Builds the text and JSON that the AI service is given and answers the tool calls it makes.
 * AssistantToolSchemas offers two built-in tools beside the host's, and RunAssistantTool must know
 * those same two names, so a built-in tool is added or renamed in both. The remaining functions
 * shape the project state, the manual and the log into plain text. No state is kept between calls.
 */
#include "app/assistant/assistant_tools.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <fstream>

namespace {

using json = nlohmann::json;

// The position may equal the length of s, where only an empty prefix matches; beyond it compare
// throws. Near the end of s the compared piece is shorter, so a longer prefix simply fails to
// match.
bool StartsWith(const std::string& s, size_t at, const char* prefix) {
  return s.compare(at, std::strlen(prefix), prefix) == 0;
}

}  // namespace

bool AssistantToolSchemas(const std::vector<HostToolSpec>& hostTools, json& tools, std::string& error) {
  tools = json::array();
  tools.push_back({{"name", "read_project_state"},
                   {"description",
                    "Read the current project state again (what the project contains, the open windows). Use it "
                    "after a tool changed something, to check the result."},
                   {"strict", true},
                   {"input_schema", {{"type", "object"}, {"properties", json::object()}, {"additionalProperties", false}}}});
  tools.push_back(
      {{"name", "read_log"},
       {"description",
        "Read the last lines of the application log, to see what happened in the last operations and the errors "
        "they reported."},
       {"strict", true},
       {"input_schema",
        {{"type", "object"},
         {"properties", {{"lines", {{"type", "integer"}, {"description", "How many lines, 20 to 400."}}}}},
         {"required", json::array({"lines"})},
         {"additionalProperties", false}}}});
  // On a bad schema the function returns at once and leaves in the array what was added before it,
  // so the array is usable only after true.
  for (const HostToolSpec& tool : hostTools) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // test turns into the error text.
    const json schema = json::parse(tool.inputSchema, nullptr, false);
    if (schema.is_discarded() || !schema.is_object()) {
      error = "tool " + tool.name + ": input schema is not a JSON object";
      return false;
    }
    tools.push_back({{"name", tool.name}, {"description", tool.description}, {"strict", true}, {"input_schema", schema}});
  }
  return true;
}

int ReadLogLineCount(const std::string& inputJson) {
  int count = 100;
  const json input = json::parse(inputJson, nullptr, false);
  if (!input.is_discarded() && input.is_object() && input.contains("lines") && input["lines"].is_number_integer()) {
    const int64_t asked = input["lines"].get<int64_t>();
    // Clamping before the cast keeps large numbers large: 4294967297 becomes INT32_MAX and then
    // 400, where a bare cast would wrap to 1 and give 20.
    count = int(std::clamp<int64_t>(asked, INT32_MIN, INT32_MAX));
  }
  return std::clamp(count, 20, 400);
}

HostToolResult RunAssistantTool(IAssistantHost& host, const std::string& name, const std::string& inputJson) {
  // The built-in names are tested first, so a host tool of the same name would never be run.
  if (name == "read_project_state") return {true, host.ProjectState(), ""};
  if (name == "read_log") return {true, host.LogTail(ReadLogLineCount(inputJson)), ""};
  return host.RunTool(name, inputJson);
}

json BuildContextMessage(const std::string& projectState, const std::string& logTail, const std::string& question) {
  const std::string context =
      "<project_state>\n" + projectState + "\n</project_state>\n<log_tail>\n" + logTail + "\n</log_tail>";
  return {{"role", "user"},
          {"content", json::array({{{"type", "text"}, {"text", context}}, {{"type", "text"}, {"text", question}}})}};
}

std::string WrapManualText(const std::string& manual) { return "<manual>\n" + manual + "\n</manual>\n"; }

std::string ManualTextFromHtml(const std::string& html) {
  // Pass 1: tags out (some of them as line breaks), entities in, white space as blanks.
  std::string text;
  for (size_t i = 0; i < html.size();) {
    if (html[i] == '<') {
      if (html.size() - i >= 7 && StartsWith(html, i, "<script")) {
        const size_t end = html.find("</script>", i);
        // Skips the element's content too, since script text may hold < and > that are no tags; 9
        // is the length of the closing tag. Without a closing tag the rest of the input is
        // dropped.
        i = end == std::string::npos ? html.size() : end + 9;
        continue;
      }
      if (html.size() - i >= 6 && StartsWith(html, i, "<style")) {
        const size_t end = html.find("</style>", i);
        i = end == std::string::npos ? html.size() : end + 8;
        continue;
      }
      const size_t close = html.find('>', i);
      if (close == std::string::npos) break;
      const std::string tag = html.substr(i, close - i);
      if (StartsWith(tag, 0, "<h") || StartsWith(tag, 0, "<p") || StartsWith(tag, 0, "<li") ||
          StartsWith(tag, 0, "<br") || StartsWith(tag, 0, "<tr") || StartsWith(tag, 0, "</h")) {
        text += '\n';
        if (StartsWith(tag, 0, "<li")) text += "- ";
      }
      i = close + 1;
      continue;
    }
    if (html[i] == '&') {
      // Each entity is decoded once, as the scan goes on behind it: "&amp;lt;" gives "&lt;" and
      // not "<". An entity missing from this table stays as written.
      static const std::pair<const char*, char> kEntities[] = {{"&nbsp;", ' '}, {"&amp;", '&'}, {"&lt;", '<'},
                                                               {"&gt;", '>'},   {"&quot;", '"'}, {"&#39;", '\''}};
      bool replaced = false;
      for (const auto& [entity, c] : kEntities) {
        if (StartsWith(html, i, entity)) {
          text += c;
          i += std::strlen(entity);
          replaced = true;
          break;
        }
      }
      if (replaced) continue;
    }
    const char c = html[i++];
    // Line ends of the source become blanks, so a line feed in text stands only for a break that a
    // tag asked for.
    text += (c == '\t' || c == '\r' || c == '\n') ? ' ' : c;
  }
  // Pass 2: runs of blanks and line breaks collapse.
  std::string out;
  // Pending white space is written only before the next visible character, so none is left at
  // either end. A break wins over blanks: "a", blank, two breaks, blank, "b" gives "a", one line
  // feed, "b".
  bool lineBreak = false, blank = false;
  for (const char c : text) {
    if (c == '\n') {
      lineBreak = true;
      blank = false;
    } else if (c == ' ') {
      blank = true;
    } else {
      if (lineBreak && !out.empty())
        out += '\n';
      else if (blank && !out.empty())
        out += ' ';
      out += c;
      lineBreak = blank = false;
    }
  }
  return out;
}

std::string ReadLogTail(const std::filesystem::path& log, int lines) {
  if (lines <= 0) return {};
  std::ifstream in(log, std::ios::binary);
  if (!in) return {};
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  const std::streamoff window = std::streamoff(lines) * 256;
  // For 20 lines the window is 5120 bytes, so a log of 10000 bytes is read from offset 4880. When
  // lines average more than 256 bytes, fewer lines than asked for come back.
  const std::streamoff start = size > window ? size - window : 0;
  in.seekg(start);
  std::string line;
  if (start > 0) std::getline(in, line);  // the partial first line
  std::deque<std::string> kept;
  while (std::getline(in, line)) {
    // The file is opened in binary mode, so the carriage return of a CRLF line end is still there.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    kept.push_back(line);
    if (kept.size() > size_t(lines)) kept.pop_front();
  }
  std::string out;
  for (const std::string& l : kept) out += l + "\n";
  return out;
}
