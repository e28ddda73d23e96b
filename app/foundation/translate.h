#pragma once
// Interface texts and the interface language. Every text shown to the operator
// goes through a key ("panel.layers.title"); the table holding each key in six
// languages is built into the program (app/*/translations.tsv).
//
// Thread safety: lookups may run on any thread, also while the user-interface
// thread switches the language. Returned table texts live as long as the
// program (an unknown key returns the caller's own pointer).
#include <string>

// The text of the key in the active language, falling back to English, then to
// the key itself (so missing rows show). A null key gives "".
const char* Translate(const char* key);

// Translate(key) used as a printf format. The result lives in a per-thread
// ring of eight 512-byte buffers (cut at 511 bytes): it stays valid until the
// same thread has made eight more calls.
const char* TranslateFormat(const char* key, ...);

// Translate(key) used as a printf format, as an owned text of at most 2047
// bytes (longer results are cut): for messages that carry whole paths and
// reasons within reasons.
std::string FormatTranslated(const char* key, ...);

std::string TranslateToString(const char* key);

// The text of the key shown as it stands, not as a format: the "%%" with
// which the table writes a percent sign reads as "%".
std::string TranslatePlain(const char* key);

// The key of a text about `count` things: key + ".one" when the active
// language uses the singular for that count (1; also 0 in French and
// Portuguese) and the table has such a row, else the key itself.
std::string CountKey(const char* key, long long count);

// A progress text or message line of a console program (trianor and densor
// write them in Italian or English, octor in English) in the active language:
// the table's rows "child.*" hold those texts in their Italian or English
// column, "%s" standing for a part (a name, a count) and "%d" for a part of
// digits only, copied into the translation (a part is itself looked up). So a
// count's singular and plural are rows of their own ("%d image", "%d images").
// The first matching row wins; a text that no row matches comes back unchanged.
std::string TranslateChildText(const std::string& text);

// Makes lookups follow the active language (reads the built-in table on first use).
void LoadTranslationTables();

// Stores the normalised preference, resolves the active language and switches
// lookups to it. Call on the user-interface thread.
void SetUiLanguage(const std::string& preference);

// The active language code ("en" until SetUiLanguage) and the stored preference
// ("auto" until SetUiLanguage).
const std::string& ActiveLanguage();
const std::string& UiLanguagePreference();

// Lower-cased; one of "auto", "en", "it", "fr", "de", "es", "pt", else "auto".
std::string NormalizeLanguageCode(const std::string& preference);

// The language code a preference stands for: "auto" follows the session's
// LANGUAGE, LC_ALL, LC_MESSAGES or LANG (the first set), "en" for languages
// without a translation.
std::string ResolveLanguage(const std::string& preference);

// The translated name of a language code or preference; null or "" gives English.
const char* LanguageDisplayName(const char* codeOrPreference);

// The language code of a locale name such as "pt_BR.UTF-8" or "de:en": the
// primary language when translated, else "en".
std::string LanguageOfLocaleName(const std::string& locale);
