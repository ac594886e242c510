// The module as a front end sees it: loaded by file name, every function bound by its plain name.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/api/QuarnLLD.h"

namespace {

const char* const kSiNames[] = {
#define QUARN_NAME(name, args) #name,
    QUARN_SI_FUNCTIONS(QUARN_NAME)
#undef QUARN_NAME
};

TEST(ExportTable, EverySiFunctionIsExportedUndecorated)
{
    HMODULE lib = LoadLibraryA("QUARNLLD.DLL");
    ASSERT_NE(lib, nullptr) << "GetLastError " << GetLastError();
    EXPECT_EQ(sizeof(kSiNames) / sizeof(kSiNames[0]), 20u);
    for (const char* name : kSiNames)
        EXPECT_NE(GetProcAddress(lib, name), nullptr) << name;
    FreeLibrary(lib);
}

TEST(ExportTable, RecordLayoutsFollowThePointerWidth)
{
    EXPECT_EQ(sizeof(SIProperty), 8 + 5 * sizeof(void*));
    EXPECT_EQ(sizeof(SIEvent), 28u);
    EXPECT_EQ(offsetof(SIEvent, events), 24u);
    EXPECT_EQ(sizeof(SIDiagnosticData), 8u);
}

}  // namespace
