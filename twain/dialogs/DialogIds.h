// Resource and control ids of the prompts and the progress window (plain defines: the resource
// script reads them too).
#pragma once

#define IDD_CALIBRATE_OR_CLEAN 325
#define IDD_CALIBRATE_ONLY 326
#define IDD_CLEAN_ONLY 327
#define IDD_SCAN_PROGRESS 330

#define IDI_QUARN 100

#define IDC_CALIBRATION_NEEDED_TEXT 1100
#define IDC_CALIBRATION_TEXT 1101
#define IDC_CLEANING_TEXT 1102
#define IDC_CALIBRATE 1103
#define IDC_CLEAN 1104
#define IDC_PROGRESS_BAR 1110
#define IDC_THUMBNAIL 1111
