/*
 * Turns typed text into an engine command number by linear search of two constant tables, and a
 * number back into a name. FindCadCommand tries the first word against kMain, so arguments after
 * it are ignored; failing that, it squeezes the whole text and tries kItalian, whose names may be
 * typed as several words. CadCommandName reads kMain alone, so a command typed in Italian is named
 * in English: "dividi" gives 5094, and 5094 gives DIVIDE. The tables never change at run time, and
 * the returned pointers refer to string literals.
 */
#include "app/cadhost/command_catalog.h"

namespace {

// Searches stop at the first match, so a row whose alias, name or number already occurs higher up
// is hidden for that value. These rows are also tried before kItalian: a new alias equal to a
// one-word Italian name would take that name over. Entries must be upper case, since typed text is
// upper-cased before the comparison.
constexpr CadCommandRow kMain[] = {
    {"ZE", "ZOOME", 102}, {"ZI", "ZOOMI", 103}, {"ZO", "ZOOMO", 104}, {"ZP", "ZOOMP", 105},
    {"ZW", "ZOOMW", 106}, {"ZS", "ZOOMSEL", 108}, {"P", "PAN", 112}, {"PO", "POINT", 201}, {"L", "LINE", 205},
    {"ML", "MLINE", 208}, {"PL", "PLINE", 209}, {"POL", "POLYGON", 210}, {"EL", "ELLIPSE", 211},
    {"R2", "RECT2P", 212}, {"R3", "RECT3P", 5058}, {"C", "CIRCLE", 220}, {"CR", "CIRCCR", 221},
    {"CD", "CIRCCD", 222}, {"C2", "CIRC2P", 223}, {"C3", "CIRC3P", 224}, {"A", "ARC", 228},
    {"A3", "ARC3P", 229}, {"ASCE", "ARCSCE", 230}, {"ASCA", "ARCSCA", 231}, {"ASCL", "ARCSCL", 232},
    {"ASEA", "ARCSEA", 233}, {"ASED", "ARCSED", 234}, {"ASER", "ARCSER", 235}, {"ACSE", "ARCCSE", 236},
    {"ACSA", "ARCCSA", 237}, {"ACSL", "ARCCSL", 238}, {"ARCC", "ARCCONT", 239}, {"SPL", "SPLINE", 242},
    {"I", "INSERT", 252}, {"B", "BLOCK", 257}, {"PLC", "PLINEC", 296}, {"DL", "DIMLIN", 290},
    {"DAL", "DIMALI", 291}, {"DO", "DIMORD", 292}, {"DR", "DIMRAD", 293}, {"DD", "DIMDIAM", 294},
    {"DA", "DIMANG", 295}, {"U", "UNDO", 301}, {"RD", "REDO", 302}, {"CBC", "CBCUT", 303},
    {"CBCP", "CBCOPY", 304}, {"CBP", "CBPASTE", 305}, {"EPR", "ENTPROP", 306}, {"E", "ERASE", 311},
    {"CO", "COPY", 312}, {"M", "MOVE", 313}, {"RO", "ROTATE", 314}, {"SC", "SCALE", 315},
    {"MI", "MIRROR", 316}, {"X", "EXPLODE", 317}, {"J", "JOIN", 318}, {"TR", "TRIM", 319},
    {"XT", "EXTEND", 320}, {"OFF", "OFFSET", 336}, {"OFF3", "OFFSET3D", 337}, {"BR", "BREAK", 5060},
    {"FI", "FILLET", 5085}, {"S", "STRETCH", 5088}, {"MP", "MATCHPROP", 5080}, {"DIV", "DIVIDE", 5094},
    {"AV", "ADDVERTICES", 5057}, {"CPL", "CLOSEPOLYLINES", 5059}, {"IW", "INVERTWAY", 5061},
    {"AL", "ALIGN", 5173}, {"SQ", "SQUARING", 5019}, {"SNEP", "SNAPENDPO", 402}, {"SNMP", "SNAPMIDPO", 403},
    {"SNC", "SNAPCENT", 404}, {"SNN", "SNAPNEAR", 405}, {"SNI", "SNAPINTER", 406}, {"SNP", "SNAPERP", 407},
    {"SNT", "SNAPTANG", 408}, {"SNNN", "SNAPNONE", 410}, {"SND", "SNAPDLG", 411}, {"SHG", "SHOWGRID", 421},
    {"SNGR", "SNAPGRID", 422}, {"OSON", "OSNAPON", 423}, {"PON", "POLARON", 427}, {"SLP", "SELPOINT", 501},
    {"SLR", "SELRECT", 502}, {"SLPG", "SELPOLYG", 503}, {"SLPL", "SELPOLYL", 504}, {"SLL", "SELLAYER", 508},
    {"SLT", "SELTEXT", 509}, {"COL", "COLOR", 803}, {"LT", "LINETYPE", 804}, {"LW", "LWEIGHT", 805},
    {"TS", "TEXTSTYLE", 806}, {"DS", "DIMSTYLE", 807}, {"PS", "POINTSTYLE", 808}, {"MLS", "MLINESTYLE", 809},
    {"RST", "RESET", 911}, {"RE", "REGEN", 912}, {"O", "OPTIONS", 951}, {"DI", "DIST", 952},
    {"AA", "AREA", 953},
};

// Italian names, written without blanks or accents; the name stands in both places.
constexpr CadCommandRow kItalian[] = {
    {"LINEA", "LINEA", 205}, {"POLILINEA", "POLILINEA", 209}, {"PUNTO", "PUNTO", 201},
    {"POLIGONO", "POLIGONO", 210}, {"ELLISSE", "ELLISSE", 211}, {"RETTANGOLO", "RETTANGOLO", 212},
    {"CERCHIO", "CERCHIO", 220}, {"ARCO", "ARCO", 228}, {"ANNULLA", "ANNULLA", 301},
    {"RIPRISTINA", "RIPRISTINA", 302}, {"CANCELLA", "CANCELLA", 311}, {"COPIA", "COPIA", 312},
    {"SPOSTA", "SPOSTA", 313}, {"RUOTA", "RUOTA", 314}, {"SCALA", "SCALA", 315}, {"SPECCHIA", "SPECCHIA", 316},
    {"ESPLODI", "ESPLODI", 317}, {"UNISCI", "UNISCI", 318}, {"TAGLIA", "TAGLIA", 319},
    {"ESTENDI", "ESTENDI", 320}, {"SPEZZA", "SPEZZA", 5060}, {"RACCORDO", "RACCORDO", 5085},
    {"STIRA", "STIRA", 5088}, {"COPIAPROPRIETA", "COPIAPROPRIETA", 5080}, {"DIVIDI", "DIVIDI", 5094},
    {"DIVIDIINPARTI", "DIVIDIINPARTI", 5094}, {"INSERISCIVERTICI", "INSERISCIVERTICI", 5057},
    {"CHIUDIPOLILINEE", "CHIUDIPOLILINEE", 5059}, {"INVERTI", "INVERTI", 5061},
    {"INVERTIDIREZIONE", "INVERTIDIREZIONE", 5061}, {"ALLINEA", "ALLINEA", 5173}, {"SQUADRA", "SQUADRA", 5019},
    {"DISTANZA", "DISTANZA", 952}, {"RIGENERA", "RIGENERA", 912},
};

// Compares the characters directly, which avoids the locale and the undefined behaviour of
// std::isspace for negative char values.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Bytes of a UTF-8 multi-byte sequence lie outside a..z whether char is signed or not, so they
// pass through unchanged.
char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

std::span<const CadCommandRow> CadCommandCatalog() { return kMain; }

std::span<const CadCommandRow> CadItalianCommandNames() { return kItalian; }

std::string FirstWordUpper(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && IsBlank(text[i])) ++i;
  std::string word;
  for (; i < text.size() && !IsBlank(text[i]); ++i) word.push_back(UpperAscii(text[i]));
  return word;
}

std::optional<CadCommandRow> FindCadCommand(std::string_view text) {
  const std::string word = FirstWordUpper(text);
  if (!word.empty()) {
    for (const CadCommandRow& row : kMain) {
      // Rows are tried one at a time, so an earlier row's name beats a later row's alias.
      if (word == row.alias || word == row.name) return row;
    }
  }
  // "copia proprieta'" becomes COPIAPROPRIETA: an apostrophe typed in place of an accent is
  // dropped like the blanks. Everything else stays, so "linea 10,10" becomes LINEA10,10 and
  // matches no row.
  std::string compact;
  for (char c : text) {
    if (!IsBlank(c) && c != '\'') compact.push_back(UpperAscii(c));
  }
  if (!compact.empty()) {
    for (const CadCommandRow& row : kItalian) {
      if (compact == row.name) return row;
    }
  }
  return std::nullopt;
}

const char* CadCommandName(uint32_t number) {
  for (const CadCommandRow& row : kMain) {
    if (row.number == number) return row.name;
  }
  // Callers must test for null before making a std::string of the result.
  return nullptr;
}
