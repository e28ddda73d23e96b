#pragma once
// The engine commands the operator can type on the CAD command line: by full
// name, by short alias or by Italian name, each mapped to the engine's command
// number (the number CadExecute takes).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

// Alias and name are upper-case ASCII.
struct CadCommandRow {
  const char* alias;
  const char* name;
  uint32_t number;
};

// The 101 rows of the main catalogue, in catalogue order.
std::span<const CadCommandRow> CadCommandCatalog();

// The 34 Italian names (alias and name both hold the name); several may share a number.
std::span<const CadCommandRow> CadItalianCommandNames();

// The first word (up to a blank, tab, carriage return or line feed), upper-cased
// byte by byte (bytes outside ASCII stay as they are); empty when there is none.
std::string FirstWordUpper(std::string_view text);

// The main catalogue row whose alias, else whose name, equals the first word;
// else the Italian row equal to the whole text without blanks and apostrophes;
// else nothing.
std::optional<CadCommandRow> FindCadCommand(std::string_view text);

// The name of the first main catalogue row with that number; null when none has it.
const char* CadCommandName(uint32_t number);
