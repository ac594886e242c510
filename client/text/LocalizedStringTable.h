#pragma once

#include <cstddef>
#include <string>

// The interface language of the front ends; its column in the text table is the id minus 1210.
enum UiLanguage : int {
  UI_LANGUAGE_ENGLISH = 1210,
  UI_LANGUAGE_FRENCH = 1211,
  UI_LANGUAGE_SPANISH = 1212,
  UI_LANGUAGE_ITALIAN = 1213,
  UI_LANGUAGE_GERMAN = 1214,
  UI_LANGUAGE_PORTUGUESE = 1215,
};

constexpr int kLocalizedStringRows = 166;
constexpr int kLocalizedStringColumns = 6;
// The longest text in bytes without its NUL (row 61, German): a buffer of this plus one holds any row.
constexpr std::size_t kLocalizedStringMaxLength = 440;

// One message in every language: NUL-terminated Windows-1252 texts, line breaks as a single
// line feed, in column order English, French, Spanish, Italian, German, Portuguese.
struct LocalizedStringRow {
  const char* text[kLocalizedStringColumns];
};

// Rows 0 to 165, shared by the WIA minidriver, the TWAIN data source and the UI extension.
extern const LocalizedStringRow LocalizedStringTable[kLocalizedStringRows];

// The column of a language id, -1 when the id is not a UiLanguage.
int UiLanguageColumn(int language);

// The language for a Windows language id: its primary language (low 10 bits) decides,
// the sublanguage does not; languages without a column get English.
UiLanguage UiLanguageFromLangId(unsigned short langId);

// The language that matches the system's default language.
UiLanguage GetSystemLanguage();

// The row's text in a language; null when the row or the language is out of range.
const char* LocalizedText(int language, int row);

// Copies the row's text into a caller's buffer of the given size (NUL included). False when the
// row or language is out of range (the buffer gets an empty text) or when the text does not fit
// whole (the buffer gets as much as fits, NUL-terminated); nothing is written past the buffer.
bool CopyLocalizedText(int language, int row, char* buffer, std::size_t size);

// The minidriver's lookup: the row's whole text in the process's language, chosen from the
// system's language on the first call and kept for the life of the process. An unknown row
// gives an empty text.
std::string& LoadLocalizedString(int row, std::string& text);
