// Binding a driver library by file name: all or nothing, and nothing left loaded by a failure.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "client/binding/LibraryBinder.h"
#include "client/binding/SIFunctions.h"

namespace {

using quarn::client::BindSIFunctions;
using quarn::client::BoundLibrary;
using quarn::client::kAllSIFunctions;
using quarn::client::kMinidriverSIFunctions;
using quarn::client::SIFunction;
using quarn::client::SIFunctionBit;
using quarn::client::SIFunctions;
using quarn::client::SIFunctionSet;
using Result = BoundLibrary::Result;

// Calls an entry point with every argument zero (the stand-ins look at none of them).
template <typename R, typename... A>
R CallWithZeros(R(SIAPI* fn)(A...))
{
    return fn(A{}...);
}

bool Loaded(const char* fileName) { return GetModuleHandleA(fileName) != nullptr; }

// Every entry non-null, so that a failed bind must clear them.
SIFunctions Scribbled()
{
    SIFunctions table;
#define QUARN_SCRIBBLE(name, args) table.name = reinterpret_cast<name##_fn>(&GetTickCount);
    QUARN_SI_FUNCTIONS(QUARN_SCRIBBLE)
#undef QUARN_SCRIBBLE
    return table;
}

// The entries of `table` that are set, as a set.
SIFunctionSet BoundSet(const SIFunctions& table)
{
    SIFunctionSet set = 0;
#define QUARN_BOUND(name, args) \
    if (table.name != nullptr)  \
        set |= SIFunctionBit(SIFunction::name);
    QUARN_SI_FUNCTIONS(QUARN_BOUND)
#undef QUARN_BOUND
    return set;
}

struct BindCase {
    const char* label;
    const char* library;
    SIFunctionSet which;
    Result result;
    const char* missing;
};

const BindCase kBindCases[] = {
    {"NoSuchLibrary", "QuarnNoSuchLibrary.dll", kAllSIFunctions, Result::LibraryNotLoaded, ""},
    {"LibraryWithoutFeedForAllTwenty", "StubWithoutFeed.dll", kAllSIFunctions, Result::ExportMissing, "SI_Feed"},
    {"LibraryWithoutFeedForTheNineteen", "StubWithoutFeed.dll", kMinidriverSIFunctions, Result::ExportMissing,
     "SI_Feed"},
    {"LibraryWithoutCleanForAllTwenty", "StubWithoutClean.dll", kAllSIFunctions, Result::ExportMissing, "SI_Clean"},
    {"LibraryWithoutCleanForTheNineteen", "StubWithoutClean.dll", kMinidriverSIFunctions, Result::Bound, ""},
    {"DriverLibraryForAllTwenty", "QUARNLLD.DLL", kAllSIFunctions, Result::Bound, ""},
    {"DriverLibraryForTheNineteen", "QUARNLLD.DLL", kMinidriverSIFunctions, Result::Bound, ""},
};

class SIBinding : public ::testing::TestWithParam<BindCase> {};

TEST_P(SIBinding, BindsAllOrNothingAndFreesWhatItLoaded)
{
    const BindCase& c = GetParam();
    ASSERT_FALSE(Loaded(c.library)) << "loaded before the case";
    BoundLibrary library;
    SIFunctions table = Scribbled();

    ASSERT_EQ(BindSIFunctions(library, c.library, table, c.which), c.result);
    EXPECT_EQ(library.MissingExport(), c.missing);
    if (c.result == Result::Bound) {
        EXPECT_TRUE(library.IsLoaded());
        EXPECT_EQ(library.Module(), GetModuleHandleA(c.library));
        EXPECT_EQ(BoundSet(table), c.which);
        EXPECT_EQ(library.LoadError(), 0u);
        library.Free();
        EXPECT_FALSE(library.IsLoaded());
        library.Free();
    } else {
        EXPECT_FALSE(library.IsLoaded());
        EXPECT_EQ(library.Module(), nullptr);
        EXPECT_EQ(BoundSet(table), 0u) << "a failed bind leaves entries set";
        if (c.result == Result::LibraryNotLoaded) {
            EXPECT_EQ(library.LoadError(), DWORD(ERROR_MOD_NOT_FOUND));
        }
    }
    EXPECT_FALSE(Loaded(c.library)) << "the module is still loaded";
}

INSTANTIATE_TEST_SUITE_P(Libraries, SIBinding, ::testing::ValuesIn(kBindCases),
                         [](const ::testing::TestParamInfo<BindCase>& info) { return std::string(info.param.label); });

TEST(SIBindingEntries, EachEntryReachesTheExportOfItsName)
{
    BoundLibrary library;
    SIFunctions table;
    ASSERT_EQ(BindSIFunctions(library, "StubWithoutClean.dll", table, kMinidriverSIFunctions), Result::Bound);
#define QUARN_CALL(name, args)                                                          \
    if (table.name != nullptr) {                                                        \
        EXPECT_EQ(CallWithZeros(table.name), 1000 + int32_t(SIFunction::name)) << #name; \
    }
    QUARN_SI_FUNCTIONS(QUARN_CALL)
#undef QUARN_CALL
    EXPECT_EQ(table.SI_Clean, nullptr);
}

TEST(SIBindingEntries, NamesFollowTheTable)
{
    EXPECT_STREQ(quarn::client::SIFunctionName(SIFunction::SI_OpenInterface), "SI_OpenInterface");
    EXPECT_STREQ(quarn::client::SIFunctionName(SIFunction::SI_Clean), "SI_Clean");
    EXPECT_EQ(quarn::client::SIFunctionName(SIFunction::Count), nullptr);
    EXPECT_EQ(uint32_t(SIFunction::Count), 20u);
}

TEST(BoundLibrary, NamesTheFirstMissingExportAndClearsEveryAddress)
{
    const char* const names[] = {"GetTickCount", "QuarnNoSuchExport", "GetCurrentProcessId"};
    FARPROC addresses[3];
    BoundLibrary library;
    EXPECT_EQ(library.Bind("kernel32.dll", names, addresses), Result::ExportMissing);
    EXPECT_EQ(library.MissingExport(), "QuarnNoSuchExport");
    EXPECT_FALSE(library.IsLoaded());
    for (FARPROC address : addresses)
        EXPECT_EQ(address, nullptr);
}

TEST(BoundLibrary, NullFileNameIsRefused)
{
    const char* const names[] = {"GetTickCount"};
    FARPROC addresses[1];
    BoundLibrary library;
    EXPECT_EQ(library.Bind(nullptr, names, addresses), Result::LibraryNotLoaded);
    EXPECT_EQ(library.LoadError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(addresses[0], nullptr);
}

TEST(BoundLibrary, ABindReplacesTheLibraryHeldAndAMoveHandsItOver)
{
    BoundLibrary first;
    SIFunctions table;
    ASSERT_EQ(BindSIFunctions(first, "StubWithoutClean.dll", table, kMinidriverSIFunctions), Result::Bound);
    ASSERT_EQ(BindSIFunctions(first, "QUARNLLD.DLL", table), Result::Bound);
    EXPECT_FALSE(Loaded("StubWithoutClean.dll")) << "the first library stayed loaded";

    BoundLibrary second(std::move(first));
    EXPECT_FALSE(first.IsLoaded());
    EXPECT_TRUE(second.IsLoaded());
    first.Free();
    EXPECT_TRUE(Loaded("QUARNLLD.DLL")) << "freed through the moved-from object";
    {
        BoundLibrary third;
        third = std::move(second);
    }
    EXPECT_FALSE(Loaded("QUARNLLD.DLL")) << "the destructor left the library loaded";
}

}  // namespace
