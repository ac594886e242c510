/*
 * Runs the scanning sheet modally for the current host and returns its answer; a missing host, an
 * unmade window or exhausted memory becomes kSheetNotBuilt.
 */
#include "twain/sheet/SheetUi.h"

#include <new>

#include "twain/sheet/ScanSheet.h"

namespace quarn::twain {

int SheetUi::RunSheet(HWND parent, int firstPage)
{
    if (!host_) return kSheetNotBuilt;
    try {
        CScanSheet sheet(*host_, parent, firstPage);
        const int result = sheet.DoModal();
        return result == CPropertySheet::kNotMade ? kSheetNotBuilt : result;
    } catch (const std::bad_alloc&) {
        return kSheetNotBuilt;
    }
}

}  // namespace quarn::twain
