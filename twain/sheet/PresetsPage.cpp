// Placeholder until the presets page lands: the template's controls and nothing chosen.
#include "twain/sheet/PresetsPage.h"

namespace quarn::twain {

CPresetsPage::CPresetsPage(SheetHost& host) : CPropertyPage(kTemplate), host_(host) {}
CPresetsPage::~CPresetsPage() = default;

}  // namespace quarn::twain
