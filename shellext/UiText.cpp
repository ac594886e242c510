#include "shellext/UiText.h"

#include "client/text/LocalizedStringTable.h"

namespace quarn::shellext {

int SelectUiLanguage()
{
    static const int language = GetSystemLanguage();
    return language;
}

void CopyUiText(int row, char* buffer, std::size_t size)
{
    CopyLocalizedText(SelectUiLanguage(), row, buffer, size);
}

}  // namespace quarn::shellext
