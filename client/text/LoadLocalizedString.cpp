#include "client/text/LocalizedStringTable.h"

std::string& LoadLocalizedString(int row, std::string& text) {
  // Chosen once per process, under the runtime's guard for local statics, so lookups on the
  // service's threads agree and never see a half-made choice. The text goes straight from the
  // constant table into the caller's string: no shared buffer, nothing cut.
  static const UiLanguage language = GetSystemLanguage();
  const char* found = LocalizedText(language, row);
  text.assign(found ? found : "");
  return text;
}
