#include "client/text/LocalizedStringTable.h"

#include <cstring>

#include <windows.h>

const LocalizedStringRow LocalizedStringTable[kLocalizedStringRows] = {
#include "client/text/LocalizedStringTable.inc"
};

int UiLanguageColumn(int language) {
  if (language < UI_LANGUAGE_ENGLISH || language > UI_LANGUAGE_PORTUGUESE) return -1;
  return language - UI_LANGUAGE_ENGLISH;
}

UiLanguage UiLanguageFromLangId(unsigned short langId) {
  switch (PRIMARYLANGID(langId)) {
    case LANG_GERMAN: return UI_LANGUAGE_GERMAN;
    case LANG_SPANISH: return UI_LANGUAGE_SPANISH;
    case LANG_FRENCH: return UI_LANGUAGE_FRENCH;
    case LANG_ITALIAN: return UI_LANGUAGE_ITALIAN;
    case LANG_PORTUGUESE: return UI_LANGUAGE_PORTUGUESE;
    default: return UI_LANGUAGE_ENGLISH;
  }
}

UiLanguage GetSystemLanguage() { return UiLanguageFromLangId(GetSystemDefaultLangID()); }

const char* LocalizedText(int language, int row) {
  const int column = UiLanguageColumn(language);
  if (column < 0 || row < 0 || row >= kLocalizedStringRows) return nullptr;
  return LocalizedStringTable[row].text[column];
}

bool CopyLocalizedText(int language, int row, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return false;
  const char* text = LocalizedText(language, row);
  if (!text) {
    buffer[0] = '\0';
    return false;
  }
  // Windows-1252 is one byte per character, so a short copy never splits a character.
  const std::size_t length = std::strlen(text);
  const std::size_t copied = length < size ? length : size - 1;
  std::memcpy(buffer, text, copied);
  buffer[copied] = '\0';
  return copied == length;
}
