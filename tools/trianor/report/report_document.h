// The report as an ordered list of blocks (headings, paragraphs, tables,
// figures, lists), rendered to Markdown and to one self-contained HTML page.
#pragma once

#include <string>
#include <vector>

namespace lumetra::at {

enum class BlockKind : int { Heading = 0, Paragraph = 1, Table = 2, Figure = 3, List = 4 };

struct ReportBlock {
  BlockKind kind = BlockKind::Paragraph;
  int level = 2;
  std::string text;  // heading, paragraph, table caption or figure caption
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> rows;
  std::string align;  // "r" per right-aligned column
  std::string file;   // figure file under report_files/
  std::string svg;
  std::vector<std::string> items;
  bool collapsible = false;
};

class ReportDocument {
 public:
  void AddHeading(int level, const std::string& text);
  void AddParagraph(const std::string& text);
  void AddTable(std::vector<std::string>& header, std::vector<std::vector<std::string>>& rows, std::string& align,
                bool collapsible, const std::string& caption);
  void AddFigure(const std::string& file, std::string& svg, const std::string& caption);
  void AddList(std::vector<std::string>& items);

  std::string RenderMarkdown(const std::string& title) const;
  std::string RenderHtml(const std::string& title) const;

  const std::vector<ReportBlock>& Blocks() const { return blocks_; }

 private:
  std::vector<ReportBlock> blocks_;
};

// HTML of a paragraph-like text: "**" pairs bold, backtick pairs code.
std::string InlineMarkup(const std::string& text);

}  // namespace lumetra::at
