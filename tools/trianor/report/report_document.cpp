/*
 * Keeps the report's content as a list of blocks and renders that one list to Markdown or HTML.
 * The Add methods append in call order, which is the order of the finished report, and those
 * taking non-const references empty the caller's variables. Rendering leaves the blocks unchanged,
 * so both formats can be made from one document. Texts are stored raw and escaped only on
 * rendering, so callers must not escape them beforehand.
 */
#include "tools/trianor/report/report_document.h"

#include <utility>

#include "pg/output_stamp.h"
#include "tools/trianor/report/report_text.h"

namespace lumetra::at {

namespace {

// One entry per line of the style sheet; adjacent literals without a comma between them join into
// one entry, even in the middle of a colour. The dark scheme only redefines the variables, while
// figures keep a white background because the charts use fixed colours.
const char* const kStyle[] = {
    ":root{--bg:#ffffff;--fg:#1d2327;--muted:#5f6b73;--line:#d9dee2;--head:#f3f6f7;--accent:#0b8a8f;--warn:#b45309}",
    "@media (prefers-color-scheme: dark){:root{--bg:#14181b;--fg:#e4e8ea;--muted:#9aa6ad;--line:#2c3338;--head:#"
    "1c2226;--accent:#3cc6c9;--warn:#f0a35a}}",
    "body{background:var(--bg);color:var(--fg);font:15px/1.5 system-ui,-apple-system,\"Segoe UI\",sans-serif;"
    "margin:0}",
    "main{max-width:1100px;margin:0 auto;padding:24px 16px 64px}",
    "h1{font-size:26px;margin:0 0 4px;color:var(--accent)}h2{font-size:20px;margin:36px 0 10px;border-bottom:1px "
    "solid var(--line);padding-bottom:4px}",
    "h3{font-size:16px;margin:24px 0 8px}p{margin:8px 0}",
    "table{border-collapse:collapse;width:100%;font-size:13px;font-variant-numeric:tabular-nums;margin:8px 0 16px}",
    "th,td{border-bottom:1px solid var(--line);padding:4px 8px;text-align:left;white-space:nowrap}",
    "th{background:var(--head);position:sticky;top:0}td.r,th.r{text-align:right}",
    ".scroll{overflow-x:auto;max-height:560px;overflow-y:auto}",
    "figure{margin:12px 0 20px}figure svg{max-width:100%;height:auto;border:1px solid "
    "var(--line);border-radius:6px;background:#fff}",
    "figcaption{color:var(--muted);font-size:13px;margin-top:4px}summary{cursor:pointer;color:var(--accent);"
    "margin:6px 0}",
    "ul{margin:6px 0 12px 20px;padding:0}li{margin:2px 0}",
};

// A bare pipe would end the table cell, so "a|b" is written as "a\|b".
std::string CellMarkdown(const std::string& cell) {
  std::string out;
  for (const char c : cell) {
    if (c == '|') out += '\\';
    out += c;
  }
  return out;
}

// An alignment string shorter than the row is allowed: with "lr" the third column falls back to
// left.
bool RightAligned(const std::string& align, size_t i) { return i < align.size() && align[i] == 'r'; }

}  // namespace

void ReportDocument::AddHeading(int level, const std::string& text) {
  ReportBlock block;
  block.kind = BlockKind::Heading;
  block.level = level;
  block.text = text;
  blocks_.push_back(std::move(block));
}

void ReportDocument::AddParagraph(const std::string& text) {
  ReportBlock block;
  block.kind = BlockKind::Paragraph;
  block.text = text;
  blocks_.push_back(std::move(block));
}

// Moves header, rows and align into the block and leaves them empty, so the caller can fill the
// same variables for the next table. The caption is copied.
void ReportDocument::AddTable(std::vector<std::string>& header, std::vector<std::vector<std::string>>& rows,
                              std::string& align, bool collapsible, const std::string& caption) {
  ReportBlock block;
  block.kind = BlockKind::Table;
  block.header = std::exchange(header, {});
  block.rows = std::exchange(rows, {});
  block.align = std::exchange(align, {});
  block.collapsible = collapsible;
  block.text = caption;
  blocks_.push_back(std::move(block));
}

// Takes the SVG text out of the caller's string, so a caller that still needs it must use it first
// or read it back through Blocks().
void ReportDocument::AddFigure(const std::string& file, std::string& svg, const std::string& caption) {
  ReportBlock block;
  block.kind = BlockKind::Figure;
  block.file = file;
  block.svg = std::exchange(svg, {});
  block.text = caption;
  blocks_.push_back(std::move(block));
}

// The caller's list is empty afterwards and can be refilled for the next one.
void ReportDocument::AddList(std::vector<std::string>& items) {
  ReportBlock block;
  block.kind = BlockKind::List;
  block.items = std::exchange(items, {});
  blocks_.push_back(std::move(block));
}

// Each mark switches its element on or off in a single pass, so no look-ahead for the closing mark
// is done. A lone asterisk stays as text.
std::string InlineMarkup(const std::string& text) {
  // Escaping comes first: done after the loop, it would also turn the inserted tags into visible
  // text. It does not touch asterisks or backticks, so the marks are still found.
  const std::string escaped = EscapeXml(text);
  std::string out;
  bool bold = false, code = false;
  for (size_t i = 0; i < escaped.size(); ++i) {
    if (escaped[i] == '*' && i + 1 < escaped.size() && escaped[i + 1] == '*') {
      out += bold ? "</strong>" : "<strong>";
      bold = !bold;
      // Skips the second asterisk, which could otherwise pair with a third one.
      ++i;
    } else if (escaped[i] == '`') {
      out += code ? "</code>" : "<code>";
      code = !code;
    } else {
      out += escaped[i];
    }
  }
  return out;
}

// Texts go out as they are, since their marks are already Markdown; only table cells need
// escaping.
std::string ReportDocument::RenderMarkdown(const std::string& title) const {
  std::string out = "# " + title + "\n\n";
  for (const ReportBlock& b : blocks_) {
    switch (b.kind) {
      // The level is the number of '#' signs, and the title above has one, so sections start at 2.
      // A negative level is raised to 0 because its conversion to size_t would ask for an enormous
      // string.
      case BlockKind::Heading: out += std::string(static_cast<size_t>(std::max(b.level, 0)), '#') + " " + b.text + "\n\n"; break;
      case BlockKind::Paragraph: out += b.text + "\n\n"; break;
      case BlockKind::Table:
        // The caption becomes an italic line above the table. Markdown has no folding here, so
        // `collapsible` has no effect.
        if (!b.text.empty()) out += "*" + b.text + "*\n\n";
        out += "|";
        for (const std::string& cell : b.header) out += " " + CellMarkdown(cell) + " |";
        out += "\n|";
        // The separator row takes its column count from the header, not from the rows.
        for (size_t i = 0; i < b.header.size(); ++i) out += RightAligned(b.align, i) ? " ---: |" : " :--- |";
        out += "\n";
        for (const auto& row : b.rows) {
          out += "|";
          for (const std::string& cell : row) out += " " + CellMarkdown(cell) + " |";
          out += "\n";
        }
        out += "\n";
        break;
      // The link is relative, so the figure must be stored under report_files/ next to the
      // Markdown file. The caption serves as both alternative text and visible line.
      case BlockKind::Figure: out += "![" + b.text + "](report_files/" + b.file + ")\n\n*" + b.text + "*\n\n"; break;
      case BlockKind::List:
        for (const std::string& item : b.items) out += "- " + item + "\n";
        out += "\n";
        break;
    }
  }
  return out;
}

// Builds a page that needs no other file: the style sheet and the SVG texts are written into it.
// The language attribute is read at this moment, so the report language must still be the one the
// blocks were written in.
std::string ReportDocument::RenderHtml(const std::string& title) const {
  std::string out = "<!doctype html>\n<html lang=\"";
  out += ReportHtmlLanguage();
  out += "\"><head><meta charset=\"utf-8\"><meta name=\"generator\" content=\"";
  out += ::pg::MakeProvenanceStamp("at-report");
  out += "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>";
  out += EscapeXml(title) + "</title>\n<style>\n";
  // Converting the entry to std::string makes the + valid, as two C strings cannot be added. The
  // newline goes between entries, not before the first.
  for (size_t i = 0; i < std::size(kStyle); ++i) out += (i ? "\n" : "") + std::string(kStyle[i]);
  out += "\n</style></head><body><main>\n<h1>" + EscapeXml(title) + "</h1>\n";
  for (const ReportBlock& b : blocks_) {
    switch (b.kind) {
      case BlockKind::Heading: {
        const std::string level = std::to_string(b.level);
        // Headings are escaped but not marked up, so "A **b**" keeps its asterisks here.
        out += "<h" + level + ">" + EscapeXml(b.text) + "</h" + level + ">\n";
        break;
      }
      case BlockKind::Paragraph: out += "<p>" + InlineMarkup(b.text) + "</p>\n"; break;
      case BlockKind::Table: {
        // A collapsible table writes its summary even when the caption is empty, since the summary
        // is what the reader clicks; a plain table without a caption writes nothing. The closing
        // tag after the table depends on the same flag.
        if (b.collapsible)
          out += "<details><summary>" + EscapeXml(b.text) + "</summary>";
        else if (!b.text.empty())
          out += "<p><em>" + EscapeXml(b.text) + "</em></p>";
        out += "<div class=\"scroll\"><table><thead><tr>";
        for (size_t i = 0; i < b.header.size(); ++i)
          out += std::string("<th") + (RightAligned(b.align, i) ? " class=\"r\"" : "") + ">" + EscapeXml(b.header[i]) +
                 "</th>";
        out += "</tr></thead><tbody>";
        // Body cells go through InlineMarkup, so a value can be made bold, while header cells are
        // only escaped. Both use the same alignment string, which keeps numbers under their
        // headings.
        for (const auto& row : b.rows) {
          out += "<tr>";
          for (size_t j = 0; j < row.size(); ++j)
            out += std::string("<td") + (RightAligned(b.align, j) ? " class=\"r\"" : "") + ">" + InlineMarkup(row[j]) +
                   "</td>";
          out += "</tr>";
        }
        out += "</tbody></table></div>";
        if (b.collapsible) out += "</details>";
        out += "\n";
        break;
      }
      case BlockKind::Figure:
        // The SVG is markup and goes in unescaped; the file name is used only by the Markdown
        // version.
        out += "<figure>" + b.svg + "<figcaption>" + EscapeXml(b.text) + "</figcaption></figure>\n";
        break;
      case BlockKind::List:
        out += "<ul>";
        for (const std::string& item : b.items) out += "<li>" + InlineMarkup(item) + "</li>";
        out += "</ul>\n";
        break;
    }
  }
  out += "</main></body></html>\n";
  return out;
}

}  // namespace lumetra::at
