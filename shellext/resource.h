// Resource ids of QUARNWUI.DLL (shared by the code and the resource script).
#pragma once

#define IDD_PROMPT 104
#define IDD_ADVANCED 108
#define IDC_PROMPT_TEXT 1022
#define IDC_CALIBRATE 1001
#define IDC_CLEAN 1002
#define IDC_ADVANCED_GROUP 1028
#define IDR_REGISTRY_SCRIPT 2001
