#pragma once
// The map-update report written block by block into an HTML body and a
// Markdown body at once: headings, paragraphs, lists, tables, numbered plates,
// inline figures and solution blocks, each text passed through the report
// language. With the small text functions the report composes its sentences with.
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "base/json.h"

#include "pg/mapupdate/height_causes.h"
#include "pg/mapupdate/report_charts.h"

namespace lumetra::mapupdate {

class ReportWriter {
 public:
  void Heading(int level, const std::string& text);
  void Paragraph(const std::string& text);
  void BulletList(const std::vector<std::string>& items);
  // bestRow -1 marks no row.
  void Table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
             int bestRow = -1);
  // A numbered plate: the SVG in the HTML, its PNG file beside the Markdown.
  void AddPlate(ReportFigure figure, const std::string& caption);
  // A chart that exists only as SVG.
  void AddInlineFigure(const std::string& svg, const std::string& caption);
  void SolutionBlock(const std::string& title, const std::vector<std::pair<std::string, std::string>>& pairs);

  std::ostringstream html, markdown;
  std::vector<ReportFigure> figures;
  nlohmann::json facts = nlohmann::json::object();
};

std::string JoinWithSemicolons(const std::vector<std::string>& items);
// A cause list without the contour generalisation, which is reported and never
// corrected; empty when that was its only cause.
std::string WithoutGeneralisationCause(std::string text);
// The same, "nessuna" when nothing is left.
std::string RemoveGeneralisationCause(std::string text);
// An Italian compass name for an angle counter-clockwise from east.
std::string CompassDirectionName(double angleDeg);
std::string ContourLevelsVerdict(int kind);
std::optional<TermValue> FindCoefficientByPrefix(const CauseCandidate& candidate, const std::string& prefix);
// Every '.' between two digits becomes ','.
std::string DecimalCommasInText(std::string text);

}  // namespace lumetra::mapupdate
