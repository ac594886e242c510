// The module as a front end sees it: loaded by file name, every function bound by its plain name.
#include <windows.h>

#include <gtest/gtest.h>

#include "client/binding/SIFunctions.h"
#include "core/api/QuarnLLD.h"

namespace {

TEST(ExportTable, EverySiFunctionIsExportedUndecorated)
{
    quarn::client::BoundLibrary lib;
    quarn::client::SIFunctions si;
    EXPECT_EQ(quarn::client::BindSIFunctions(lib, "QUARNLLD.DLL", si), quarn::client::BoundLibrary::Result::Bound)
        << "error " << lib.LoadError() << ", missing " << lib.MissingExport();
}

TEST(ExportTable, RecordLayoutsFollowThePointerWidth)
{
    EXPECT_EQ(sizeof(SIProperty), 8 + 5 * sizeof(void*));
    EXPECT_EQ(sizeof(SIEvent), 28u);
    EXPECT_EQ(offsetof(SIEvent, events), 24u);
    EXPECT_EQ(sizeof(SIDiagnosticData), 8u);
}

}  // namespace
