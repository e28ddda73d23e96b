/*
 * Builds the report in two streams at once, HTML and Markdown, and collects plates and solution
 * facts beside them. Each block method localizes its texts first, then writes the same words to
 * both streams, escaping them for HTML alone. Blocks appear in the order of the calls, and plate
 * numbers follow from how many figures are already stored. The free functions below work on
 * Italian texts, so they are applied before a text is localized.
 */
#include "pg/mapupdate/report_text.h"

#include <cctype>
#include <cmath>

#include "base/text.h"

namespace lumetra::mapupdate {

namespace {
std::string Esc(const std::string& text) { return base::HtmlEscape(text); }
}  // namespace

void ReportWriter::Heading(int level, const std::string& text) {
  const std::string t = LocalizeReportText(text);
  html << "<h" << level << ">" << Esc(t) << "</h" << level << ">\n";
  // A negative level cast to size_t would ask for an enormous string, hence the floor at 0.
  markdown << "\n" << std::string(static_cast<size_t>(std::max(level, 0)), '#') << ' ' << t << "\n\n";
}

void ReportWriter::Paragraph(const std::string& text) {
  const std::string t = LocalizeReportText(text);
  html << "<p>" << Esc(t) << "</p>\n";
  markdown << t << "\n\n";
}

void ReportWriter::BulletList(const std::vector<std::string>& items) {
  html << "<ul>";
  for (const std::string& item : items) {
    const std::string t = LocalizeReportText(item);
    html << "<li>" << Esc(t) << "</li>";
    markdown << "- " << t << "\n";
  }
  html << "</ul>\n";
  markdown << "\n";
}

void ReportWriter::Table(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows,
                         int bestRow) {
  // Header and cells are localized once into copies, because both the HTML and the Markdown pass
  // read them.
  std::vector<std::string> head;
  for (const std::string& h : headers) head.push_back(LocalizeReportText(h));
  std::vector<std::vector<std::string>> body;
  for (const auto& row : rows) {
    body.emplace_back();
    for (const std::string& cell : row) body.back().push_back(LocalizeReportText(cell));
  }
  html << "<div class=\"scroll\"><table><thead><tr>";
  for (const std::string& h : head) html << "<th>" << Esc(h) << "</th>";
  html << "</tr></thead><tbody>";
  for (size_t i = 0; i < body.size(); ++i) {
    // The best row is marked in the HTML alone; the Markdown table shows it like the others.
    html << (static_cast<int>(i) == bestRow ? "<tr class=\"best\">" : "<tr>");
    for (const std::string& c : body[i]) html << "<td>" << Esc(c) << "</td>";
    html << "</tr>";
  }
  html << "</tbody></table></div>\n";
  markdown << "|";
  for (const std::string& h : head) markdown << ' ' << h << " |";
  markdown << "\n|";
  // The rule line has one "---|" per header, so two headers give "|---|---|". Rows are written
  // with the cells they have, without padding to the header count.
  for (size_t i = 0; i < head.size(); ++i) markdown << "---|";
  markdown << "\n";
  for (const auto& row : body) {
    markdown << "|";
    for (const std::string& c : row) markdown << ' ' << c << " |";
    markdown << "\n";
  }
  markdown << "\n";
}

void ReportWriter::AddPlate(ReportFigure figure, const std::string& caption) {
  // The number is taken before the figure is stored: with one plate present the next is 2 and its
  // file "tavola_2.png". The file name stays Italian while the word in the caption is translated.
  const size_t n = figures.size() + 1;
  const std::string word = LocalizeReportText("Tavola");
  const std::string t = LocalizeReportText(caption);
  figure.fileName = base::FormatString("tavola_%d.png", static_cast<int>(n));
  figure.caption = t;
  // The SVG goes in as markup, unescaped; the caption is escaped.
  html << "<figure>" << figure.svg << "<figcaption>" << word << ' ' << n << ". " << Esc(t)
       << "</figcaption></figure>\n";
  markdown << "![" << word << ' ' << n << "](" << figure.fileName << ")\n\n*" << word << ' ' << n << ". " << t
           << "*\n\n";
  // The move comes last because the lines above still read the SVG and the file name.
  figures.push_back(std::move(figure));
}

void ReportWriter::AddInlineFigure(const std::string& svg, const std::string& caption) {
  const std::string t = LocalizeReportText(caption);
  html << "<figure>" << svg << "<figcaption>" << Esc(t) << "</figcaption></figure>\n";
  // The figure is not stored and takes no plate number; Markdown gets the caption with a note
  // pointing to the HTML report.
  markdown << "*" << t << ' ' << LocalizeReportText("(figura nel rapporto HTML)") << "*\n\n";
}

void ReportWriter::SolutionBlock(const std::string& title,
                                 const std::vector<std::pair<std::string, std::string>>& pairs) {
  const std::string t = LocalizeReportText(title);
  nlohmann::json block = nlohmann::json::object();
  block["title"] = t;
  html << "<div class=\"sol\"><h3>" << Esc(t) << "</h3><dl>";
  markdown << "### " << t << "\n\n";
  for (const auto& [key, value] : pairs) {
    const std::string k = LocalizeReportText(key), v = LocalizeReportText(value);
    html << "<dt>" << Esc(k) << "</dt><dd>" << Esc(v) << "</dd>";
    markdown << "- **" << k << "**: " << v << "\n";
    // A repeated key overwrites the earlier value in the JSON, while HTML and Markdown show both
    // pairs. The JSON keys are the localized words, so they change with the report language.
    block[k] = v;
  }
  html << "</dl></div>\n";
  markdown << "\n";
  if (!facts.contains("solution")) facts["solution"] = nlohmann::json::array();
  facts["solution"].push_back(block);
}

std::string JoinWithSemicolons(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) {
    // Empty items before the first non-empty one vanish; later ones leave an empty piece, as in
    // "a; ; b".
    if (!out.empty()) out += "; ";
    out += item;
  }
  return out;
}

std::string WithoutGeneralisationCause(std::string text) {
  // The forms with a separator come before the bare one. Were the bare form removed first,
  // "costante + generalizzazione delle curve" would end as "costante + ".
  for (const char* piece : {" + generalizzazione delle curve", "generalizzazione delle curve + ",
                            "generalizzazione delle curve"}) {
    const size_t at = text.find(piece);
    if (at != std::string::npos) text.erase(at, std::char_traits<char>::length(piece));
  }
  return text;
}

std::string RemoveGeneralisationCause(std::string text) {
  text = WithoutGeneralisationCause(std::move(text));
  return text.empty() ? "nessuna" : text;
}

std::string CompassDirectionName(double a) { return ShiftDirectionName(a); }

std::string ContourLevelsVerdict(int kind) {
  switch (kind) {
    case 1: return "tonde: la carta è nel riferimento in cui è stata disegnata";
    case 2: return "scostate tutte della stessa quantità: la carta è stata trasformata dopo il disegno";
    case 3: return "scostate di quantità variabili: la carta è stata trasformata con una correzione locale";
    default: return "nessuna curva di livello";
  }
}

std::optional<TermValue> FindCoefficientByPrefix(const CauseCandidate& candidate, const std::string& prefix) {
  // The first match wins, and an empty prefix matches the first term.
  for (const TermValue& t : candidate.termValues)
    if (t.name.rfind(prefix, 0) == 0) return t;
  return std::nullopt;
}

std::string DecimalCommasInText(std::string text) {
  // The bounds leave a neighbour on both sides of i, and texts shorter than three characters skip
  // the loop. In "1.5 m. Poi 2.25" the dot after "m" stays.
  for (size_t i = 1; i + 1 < text.size(); ++i)
    if (text[i] == '.' && std::isdigit(static_cast<unsigned char>(text[i - 1])) &&
        std::isdigit(static_cast<unsigned char>(text[i + 1])))
      text[i] = ',';
  return text;
}

}  // namespace lumetra::mapupdate
