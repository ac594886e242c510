// The driver library's exported interface: what every front end binds by name.
// Plain C types only; the layouts are part of the binary interface.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define SIAPI __stdcall
#else
#define SIAPI
#endif

// Result codes.
enum {
    SI_OK = 0,
    SI_ERR_UNKNOWN_SCANNER = 10,
    SI_ERR_NO_HARDWARE = 11,
    SI_ERR_INVALID_PARAMETER = 14,
    SI_ERR_ALREADY_OPEN = 15,
    SI_ERR_NOT_OPEN = 17,
    SI_ERR_CALIBRATION_FILE = 18,
    SI_ERR_BUSY = 19,
    SI_END_OF_PAGE = 20,
    SI_ERR_NO_SCAN = 21,
    SI_ERR_COMMUNICATION = 256,
    SI_ERR_UNKNOWN = 2048,
    SI_ERR_CALIBRATION_FAILED = 2050,
    SI_ERR_INIT_FAILED = 2051,
    SI_ERR_CANCELLED = 2052,
    SI_CALIBRATED_WHITE_ONLY = 2112,
    SI_ERR_PROPERTY_NOT_SUPPORTED = 2304,
    SI_ERR_INVALID_PROPERTY_VALUE = 2305,
    SI_ERR_PROPERTY_READ_ONLY = 2306
};

// SIProperty container, type and access codes.
enum { SI_CONTAINER_SINGLE = 0, SI_CONTAINER_RANGE = 1, SI_CONTAINER_LIST = 2, SI_CONTAINER_ARRAY = 3 };
enum { SI_TYPE_INT = 1, SI_TYPE_UINT16 = 4, SI_TYPE_BOOL = 7, SI_TYPE_FLOAT = 8, SI_TYPE_STRING = 9 };
enum { SI_ACCESS_READ_ONLY = 0, SI_ACCESS_READ_WRITE = 1 };

// Five pointer-sized value slots: 48 bytes in a 64-bit process, 28 in a 32-bit one.
// A 32-bit value sits in the first four bytes of its slot; the rest of the slot is never written.
typedef struct SIProperty {
    int16_t id;
    int16_t container;
    int16_t type;
    int16_t access;
    uintptr_t slots[5];
} SIProperty;

enum { SI_EVENT_SCAN_BUTTON = 0x01, SI_EVENT_PAPER_IN = 0x10 };

typedef struct SIEvent {
    uint8_t count;     // interrupt bytes the caller read; must be 1
    uint8_t data[20];  // the interrupt bytes; only data[0] is decoded
    uint32_t events;   // written by the library
} SIEvent;

typedef struct SIDiagnosticData {
    uint32_t word0;
    uint32_t word1;
} SIDiagnosticData;

// Called with a percentage; returning 0 asks for cancellation.
typedef int32_t(SIAPI* SIProgressCallback)(int32_t percent);

#define QUARN_SI_FUNCTIONS(X)                                                              \
    X(SI_OpenInterface, (const char* name))                                                \
    X(SI_CloseInterface, (void))                                                           \
    X(SI_GetProperty, (SIProperty * property))                                             \
    X(SI_SetProperty, (const SIProperty* property))                                        \
    X(SI_GetLastError, (void))                                                             \
    X(SI_GetLastErrorText, (const char** text))                                            \
    X(SI_StartScan, (void))                                                                \
    X(SI_ReadImageData, (uint8_t * buffer, uint32_t lines, uint32_t side, int32_t* linesRead)) \
    X(SI_EndScan, (void))                                                                  \
    X(SI_GetScannerStatus, (int32_t * status))                                             \
    X(SI_GetPaperStatus, (int32_t * present))                                              \
    X(SI_GetButtonStatus, (uint32_t button, int32_t* pressed))                             \
    X(SI_Reset, (void))                                                                    \
    X(SI_Diagnostic, (uint32_t code, SIDiagnosticData * data))                             \
    X(SI_GetEvent, (SIEvent * event))                                                      \
    X(SI_IsCalibrated, (int32_t * calibrated))                                             \
    X(SI_Calibrate, (uint32_t reserved, SIProgressCallback progress))                      \
    X(SI_Feed, (void))                                                                     \
    X(SI_FeedPaperOut, (void))                                                             \
    X(SI_Clean, (SIProgressCallback progress))

#define QUARN_DECLARE_SI(name, args) int32_t SIAPI name args;
QUARN_SI_FUNCTIONS(QUARN_DECLARE_SI)
#undef QUARN_DECLARE_SI

// Pointer types for callers that bind the library at run time (SI_OpenInterface_fn and so on).
#define QUARN_SI_POINTER_TYPE(name, args) typedef int32_t(SIAPI* name##_fn) args;
QUARN_SI_FUNCTIONS(QUARN_SI_POINTER_TYPE)
#undef QUARN_SI_POINTER_TYPE

#ifdef __cplusplus
}
#endif
