// The sheet's information page: the logo, the scanner library's interface and configuration, and
// the file version and date of the driver library installed in the system folder.
#pragma once

#include <windows.h>

#include <cstdint>
#include <ctime>
#include <string>

#include "twain/framework/Dialog.h"
#include "twain/skin/SkinControls.h"

namespace quarn::twain {

// "1.2.1.10" of a file's version resource, "---" when it has none.
std::string FileVersionText(const char* path);
// "2011-3-5": the local date of a modification time, no leading zeros.
std::string FileDateText(std::time_t modified);
// The modification time of a file, 0 when its status cannot be read.
std::time_t FileModifiedTime(const char* path);

class CInfoPage : public CPropertyPage {
public:
    enum { kTemplate = 315 };
    CInfoPage() : CPropertyPage(kTemplate) {}

    // The driver library the page describes; the system folder's QUARNLLD.dll unless set.
    void SetLibraryPath(const std::string& path) { libraryPath_ = path; }
    std::string LibraryPath() const;
    void ShowLibraryInfo();
    CTransparentStatic& Logo() { return logo_; }

protected:
    BOOL OnInitDialog() override;

private:
    CTransparentStatic logo_;
    std::string libraryPath_;
};

}  // namespace quarn::twain
