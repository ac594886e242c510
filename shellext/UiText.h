// The extension's interface texts: rows of the shared text table in the language chosen once
// per process from the system's language.
#pragma once

#include <cstddef>

namespace quarn::shellext {

enum UiRow {
    kRowCalibrationOk = 0,
    kRowCalibrationFailed = 3,
    kRowScannerNotReady = 7,
    kRowCancel = 20,
    kRowInsertCalibrationSheet = 26,
    kRowInsertCleaningSheet = 28,
    kRowCalibrate = 29,
    kRowClean = 30,
    kRowAdvanced = 154,
};

// The interface language of this process (a UiLanguage), chosen at load.
int SelectUiLanguage();
// The row's text in that language, cut to fit when it is longer than the buffer.
void CopyUiText(int row, char* buffer, std::size_t size);

}  // namespace quarn::shellext
