#pragma once
// The assistant's own small table of interface texts, in six languages, apart
// from the program's translation table.
#include <string>

struct AssistantTextRow {
  const char* key;
  const char* text[6];  // Italian, English, Portuguese, French, German, Spanish
};

const AssistantTextRow* FindAssistantTextRow(const std::string& key);
// The row's text in the language ("it…", "pt…", "fr…", "de…", "es…"; anything
// else English); may be empty.
std::string PickTextColumn(const AssistantTextRow& row, const std::string& language);
// The key's text in the language, English when that is empty, the key itself
// when the table has no such row.
std::string AssistantText(const std::string& key, const std::string& language);
