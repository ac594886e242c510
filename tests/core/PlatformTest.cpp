// Platform helpers: calibration file and file time as the calibration data uses them, temporary
// names for the spooler, folders, version codes, text conversion and the device values' refusals.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/platform/CalibrationFile.h"
#include "core/platform/DeviceValues.h"
#include "core/platform/FileTime.h"
#include "core/platform/Platform.h"
#include "core/platform/StillImage.h"
#include "tests/core/OSTestSupport.h"

namespace {

// GetTempPathA returns the folder with its closing backslash, so callers append names to the
// result directly and use its length as the offset where a file's own name begins. The zeroed
// buffer makes a failed call come out as an empty string.
std::string TempFolder()
{
    char folder[MAX_PATH + 1] = {};
    GetTempPathA(MAX_PATH, folder);
    return folder;
}

// A scratch folder of its own per test, removed with what is in it.
class ScratchFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The closing backslash belongs to root_: Path adds only a name to it, and RemoveTree adds
        // only the search pattern.
        root_ = TempFolder() + ostest::UniqueName("platform") + "\\";
        ASSERT_TRUE(CreateDirectoryA(root_.c_str(), nullptr));
    }
    void TearDown() override { RemoveTree(root_); }

    std::string Path(const std::string& name) const { return root_ + name; }

    // Works depth first, because RemoveDirectoryA removes only empty folders: files are deleted
    // and subfolders emptied before the folder itself goes. The argument must end in a backslash,
    // since "*" and the found names are appended as they are. A folder that can't be searched
    // skips the loop.
    static void RemoveTree(const std::string& folder)
    {
        WIN32_FIND_DATAA found;
        HANDLE search = FindFirstFileA((folder + "*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::string name = found.cFileName;
                // Every listing holds these two entries. Following "." would recurse into the same
                // folder without end, and ".." would start deleting what lies beside the scratch
                // folder.
                if (name == "." || name == "..")
                    continue;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    RemoveTree(folder + name + "\\");
                else
                    DeleteFileA((folder + name).c_str());
            } while (FindNextFileA(search, &found));
            // Closed before the folder is removed, as an open search keeps the folder in use.
            FindClose(search);
        }
        RemoveDirectoryA(folder.c_str());
    }

    std::string root_;
};

using CalibrationFileTest = ScratchFolder;

TEST_F(CalibrationFileTest, WrittenBytesReadBackAndSeek)
{
    std::unique_ptr<CalibrationFile> file(CalibrationFile::Create());
    ASSERT_TRUE(file);
    EXPECT_FALSE(file->IsOpen());
    const std::string path = Path("Calibration.dat");
    ASSERT_TRUE(file->Open(path.c_str(), CalibrationFile::kWrite));
    // The values differ from one another where it matters: offset 4 holds 0x34, which the seek
    // below has to land on.
    const uint8_t block[] = {'S', 'I', 3, 0, 0x34, 0x12, 0x78, 0x56};
    ASSERT_TRUE(file->Write(block, sizeof(block)));
    file->Close();
    EXPECT_FALSE(file->IsOpen());

    ASSERT_TRUE(file->Open(path.c_str(), CalibrationFile::kRead));
    uint8_t back[sizeof(block)] = {};
    ASSERT_TRUE(file->Read(back, sizeof(back)));
    EXPECT_EQ(memcmp(back, block, sizeof(block)), 0);
    // The offset counts from the start of the file. The read before left the position at 8, so a
    // seek relative to it would go to 12, past the end, and the next read of 4 bytes would fail.
    ASSERT_TRUE(file->Seek(4));
    uint8_t tail[4] = {};
    ASSERT_TRUE(file->Read(tail, 4));
    EXPECT_EQ(tail[0], 0x34);
    EXPECT_FALSE(file->Seek(-1));
}

TEST_F(CalibrationFileTest, ShortOrRefusedTransfersAreFailures)
{
    std::unique_ptr<CalibrationFile> file(CalibrationFile::Create());
    const std::string path = Path("short.dat");
    uint8_t buffer[16] = {1, 2, 3};

    // The object exists but has no file yet, so each operation has to answer false on its own,
    // even the seek to 0.
    EXPECT_FALSE(file->Write(buffer, 3));  // closed
    EXPECT_FALSE(file->Read(buffer, 3));
    EXPECT_FALSE(file->Seek(0));

    ASSERT_TRUE(file->Open(path.c_str(), CalibrationFile::kWrite));
    // On an open file a count of 0 succeeds without a transfer, while a null buffer with a count
    // above 0 is refused.
    EXPECT_TRUE(file->Write(buffer, 0));  // nothing to write
    EXPECT_FALSE(file->Write(nullptr, 4));
    EXPECT_FALSE(file->Read(buffer, 3));  // opened for writing only
    ASSERT_TRUE(file->Write(buffer, 3));
    file->Close();

    ASSERT_TRUE(file->Open(path.c_str(), CalibrationFile::kRead));
    EXPECT_TRUE(file->Read(buffer, 0));
    EXPECT_FALSE(file->Read(nullptr, 1));
    EXPECT_FALSE(file->Write(buffer, 3));  // opened for reading only
    // A partial transfer counts as a failure: 4 bytes asked of a 3-byte file give false, not a
    // short count. The seek to 0 that follows makes the next read independent of where the failed
    // one left the position.
    EXPECT_FALSE(file->Read(buffer, 4));   // only 3 bytes there
    ASSERT_TRUE(file->Seek(0));
    EXPECT_TRUE(file->Read(buffer, 3));
}

TEST_F(CalibrationFileTest, OpenModes)
{
    std::unique_ptr<CalibrationFile> file(CalibrationFile::Create());
    const std::string path = Path("modes.dat");
    EXPECT_FALSE(file->Open(path.c_str(), CalibrationFile::kRead));  // missing
    EXPECT_FALSE(file->Open(nullptr, CalibrationFile::kWrite));
    // Neither 0 nor 4 is a mode. The value 3, used further down, is accepted and gives both
    // reading and writing.
    EXPECT_FALSE(file->Open(path.c_str(), 0));
    EXPECT_FALSE(file->Open(path.c_str(), 4));

    ASSERT_TRUE(file->Open(path.c_str(), CalibrationFile::kWrite));
    ASSERT_TRUE(file->Write("0123456789", 10));
    file->Close();
    // The second write is shorter than the first on purpose: without truncation the file would
    // keep its 10 bytes, and the size check below would not find 2.
    ASSERT_TRUE(file->Open(path.c_str(), CalibrationFile::kWrite));  // truncates
    ASSERT_TRUE(file->Write("ab", 2));
    file->Close();
    WIN32_FILE_ATTRIBUTE_DATA data = {};
    ASSERT_TRUE(GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 2u);

    // A reader lets a second reader and a writer in; a writer lets readers in.
    ASSERT_TRUE(file->Open(path.c_str(), CalibrationFile::kRead));
    std::unique_ptr<CalibrationFile> other(CalibrationFile::Create());
    EXPECT_TRUE(other->Open(path.c_str(), CalibrationFile::kRead));
    other->Close();

    // No Close comes before this call: the object still holds the file it opened for reading, and
    // Open has to replace it.
    ASSERT_TRUE(file->Open(path.c_str(), 3));  // read and write, created anew
    ASSERT_TRUE(file->Write("xyz", 3));
    ASSERT_TRUE(file->Seek(1));
    char middle = 0;
    ASSERT_TRUE(file->Read(&middle, 1));
    EXPECT_EQ(middle, 'y');
}

TEST_F(CalibrationFileTest, OverlongPathFailsAndClosesTheOpenFile)
{
    std::unique_ptr<CalibrationFile> file(CalibrationFile::Create());
    ASSERT_TRUE(file->Open(Path("open.dat").c_str(), CalibrationFile::kWrite));
    // "C:\" gives 3 characters and the name 258. This is one more than the longest path that Open
    // passes on.
    const std::string overlong = "C:\\" + std::string(258, 'a');  // 261 characters
    ASSERT_EQ(overlong.size(), 261u);
    EXPECT_FALSE(file->Open(overlong.c_str(), CalibrationFile::kWrite));
    // The file opened first is gone too: a refused Open doesn't leave the object on its previous
    // file, so a caller can't go on writing to the wrong one.
    EXPECT_FALSE(file->IsOpen());

    // 260 characters pass the length check: a missing file of that length is simply not found.
    const std::string longest = "C:\\" + std::string(257, 'b');
    ASSERT_EQ(longest.size(), 260u);
    EXPECT_FALSE(file->Open(longest.c_str(), CalibrationFile::kRead));
    // The system's own error code tells this failure from the length refusal above, as both return
    // false. It has to be read before another system call can replace it.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
}

using FileTimeTest = ScratchFolder;

// Creates or replaces the file and sets its last-write time. The asserts end only this helper, not
// the calling test, which goes on after a failure here.
void WriteFileWithTime(const std::string& path, const char* text, uint64_t time)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(file, text, static_cast<DWORD>(strlen(text)), &written, nullptr);
    FILETIME stamp;
    // FILETIME holds the 64-bit time as two 32-bit halves: the cast keeps the lower one and the
    // shift brings down the upper one.
    stamp.dwLowDateTime = static_cast<DWORD>(time);
    stamp.dwHighDateTime = static_cast<DWORD>(time >> 32);
    // Set after the write, because writing would move the time to the present. Only the last-write
    // time is given; the two null pointers leave creation and access time alone.
    ASSERT_TRUE(SetFileTime(file, nullptr, nullptr, &stamp));
    CloseHandle(file);
}

TEST_F(FileTimeTest, RewrittenFileComparesDifferentAndAssignCopies)
{
    const std::string path = Path("Calibration.dat");
    // 24 * 3600 seconds times 10,000,000 units per second.
    const uint64_t day = 864000000000ull;  // one day in 100 ns units
    WriteFileWithTime(path, "first", 130000000000000000ull);

    std::unique_ptr<FileTime> loaded(FileTime::Create());
    std::unique_ptr<FileTime> now(FileTime::Create());
    ASSERT_TRUE(loaded && now);
    EXPECT_TRUE(loaded->Equals(*now));  // both 0 after construction
    ASSERT_TRUE(loaded->GetFromFile(path.c_str()));
    EXPECT_FALSE(loaded->Equals(*now));
    ASSERT_TRUE(now->GetFromFile(path.c_str()));
    EXPECT_TRUE(loaded->Equals(*now));

    WriteFileWithTime(path, "second", 130000000000000000ull + day);  // another process rewrote it
    ASSERT_TRUE(now->GetFromFile(path.c_str()));
    EXPECT_FALSE(loaded->Equals(*now));
    // Times that differ in one half only.
    for (uint64_t delta : {1ull << 32, 10000000ull}) {
        // Adding 1 << 32 raises the upper half by one and leaves the lower as it was. Adding
        // 10,000,000 (one second) changes only the lower half, since the base time's lower half,
        // 2,899,116,032, has room for it without a carry. A comparison that looked at one half
        // would miss one of the two.
        SCOPED_TRACE(delta);
        WriteFileWithTime(path, "third", 130000000000000000ull + delta);
        ASSERT_TRUE(now->GetFromFile(path.c_str()));
        EXPECT_FALSE(loaded->Equals(*now));
    }

    loaded->Assign(*now);
    EXPECT_TRUE(loaded->Equals(*now));
}

TEST_F(FileTimeTest, MissingFileKeepsTheTimeSoNothingLooksChanged)
{
    const std::string path = Path("gone.dat");
    WriteFileWithTime(path, "x", 131000000000000000ull);
    std::unique_ptr<FileTime> stored(FileTime::Create());
    std::unique_ptr<FileTime> probe(FileTime::Create());
    ASSERT_TRUE(stored->GetFromFile(path.c_str()));
    // The probe starts with a real time. If a failed GetFromFile reset it to 0, the last
    // comparison would find a difference.
    probe->Assign(*stored);
    ASSERT_TRUE(DeleteFileA(path.c_str()));
    EXPECT_FALSE(probe->GetFromFile(path.c_str()));
    EXPECT_FALSE(probe->GetFromFile(nullptr));
    EXPECT_TRUE(probe->Equals(*stored));
}

TEST(PlatformTempFile, EachNameIsANewEmptyFileInTheTempFolder)
{
    std::string first;
    std::string second;
    ASSERT_TRUE(OSGetTempFileName(first));
    ASSERT_TRUE(OSGetTempFileName(second));
    EXPECT_NE(first, second);
    const std::string folder = TempFolder();
    for (const std::string& name : {first, second}) {
        SCOPED_TRACE(name);
        ASSERT_GT(name.size(), folder.size());
        // Compared without regard to case, as Windows paths are. The name proper starts right
        // after the folder's closing backslash, where the prefix is checked next.
        EXPECT_EQ(_strnicmp(name.c_str(), folder.c_str(), folder.size()), 0);
        EXPECT_EQ(name.compare(folder.size(), 2, "SI"), 0);
        WIN32_FILE_ATTRIBUTE_DATA data = {};
        ASSERT_TRUE(GetFileAttributesExA(name.c_str(), GetFileExInfoStandard, &data));
        EXPECT_EQ(data.nFileSizeLow, 0u);
        EXPECT_TRUE(OSDeleteFile(name.c_str()));
        // The file is gone after the first call, so a second delete reports failure rather than
        // passing quietly.
        EXPECT_FALSE(OSDeleteFile(name.c_str()));
    }
    EXPECT_FALSE(OSDeleteFile(nullptr));
}

TEST(PlatformDiskSpace, FreeBytesOfTheTempFolder)
{
    uint32_t high = 0xFFFFFFFF;
    uint32_t low = 0xFFFFFFFF;
    ASSERT_TRUE(OSGetDiskFreeSpace(TempFolder().c_str(), &high, &low));
    // The two values are halves of one 64-bit count, so a single zero half is legitimate: exactly
    // 4 GiB free gives high 1 and low 0.
    EXPECT_FALSE(high == 0 && low == 0);
    EXPECT_FALSE(OSGetDiskFreeSpace(nullptr, &high, &low));
    EXPECT_FALSE(OSGetDiskFreeSpace("Q:\\no\\such\\folder\\", &high, &low));
    EXPECT_FALSE(OSGetDiskFreeSpace(TempFolder().c_str(), nullptr, &low));
}

TEST(PlatformPath, AppendJoinsWithOneSeparator)
{
    struct Case {
        const char* path;
        const char* part;
        bool trailing;
        const char* joined;
    };
    // A separator at the end of the path or at the start of the part is not doubled, and one at
    // the end of the part stays only when the flag asks for it. An empty path gets no leading
    // separator. With an empty part the flag still adds one, after the one the path already has.
    const Case cases[] = {
        {"C:\\Data", "\\Mirovant", true, "C:\\Data\\Mirovant\\"},
        {"C:\\Data", "\\Mirovant", false, "C:\\Data\\Mirovant"},
        {"C:\\Data\\", "Quarn\\", false, "C:\\Data\\Quarn"},
        {"C:\\Data\\", "Quarn\\", true, "C:\\Data\\Quarn\\"},
        {"", "Quarn", true, "Quarn\\"},
        {"C:\\", "", true, "C:\\\\"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " + " + c.part);
        char path[260];
        strcpy(path, c.path);
        ASSERT_TRUE(OSPathAppend(path, c.part, c.trailing));
        EXPECT_STREQ(path, c.joined);
    }
}

TEST(PlatformPath, AppendThatWouldNotFitLeavesThePath)
{
    char path[260];
    // 253 characters. With a separator, "abc" makes 257, which fits the 260-byte buffer with its
    // terminator; "abcdef" with two separators makes 261, which doesn't.
    const std::string base = "C:\\" + std::string(250, 'p');
    strcpy(path, base.c_str());
    EXPECT_TRUE(OSPathAppend(path, "abc", false));  // 257 characters
    strcpy(path, base.c_str());
    EXPECT_FALSE(OSPathAppend(path, "abcdef", true));  // 261
    // The length is settled before anything is written, so the caller's path is not left half
    // joined.
    EXPECT_EQ(base, path);
    EXPECT_FALSE(OSPathAppend(path, nullptr, true));
    EXPECT_FALSE(OSPathAppend(nullptr, "x", true));
}

using PlatformFolders = ScratchFolder;

TEST_F(PlatformFolders, CreateDirectoriesMakesEveryMissingParent)
{
    const std::string deep = Path("one\\two\\three\\");
    EXPECT_TRUE(OSCreateDirectories(deep.c_str()));
    EXPECT_NE(GetFileAttributesA(Path("one\\two\\three").c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_TRUE(OSCreateDirectories(deep.c_str()));  // exists already
    // Names without a drive or a backslash are refused instead of being created in the current
    // folder.
    EXPECT_FALSE(OSCreateDirectories("x"));
    EXPECT_FALSE(OSCreateDirectories("nosuchfolder"));
    EXPECT_FALSE(OSCreateDirectories(nullptr));
}

TEST(PlatformDataFolder, CompanyAndProductBelowTheKindsFolder)
{
    // A name of its own keeps the test away from real folders, because the function creates what
    // it returns in the user's and the common data folder.
    const std::string company = ostest::UniqueName("Company");
    for (int32_t kind : {kDataFolderCommon, kDataFolderUserLocal}) {
        SCOPED_TRACE(kind);
        char path[260];
        ASSERT_TRUE(OSGetDataFolder(kind, company.c_str(), "Quarn", path));
        const std::string folder = path;
        const std::string ending = "\\" + company + "\\Quarn\\";
        ASSERT_GT(folder.size(), ending.size());
        EXPECT_EQ(folder.substr(folder.size() - ending.size()), ending);
        EXPECT_NE(GetFileAttributesA(folder.c_str()), INVALID_FILE_ATTRIBUTES);
        RemoveDirectoryA(folder.c_str());
        // Cutting the 6 characters of "Quarn\" leaves the company folder. It can go only after the
        // product folder inside it.
        RemoveDirectoryA(folder.substr(0, folder.size() - strlen("Quarn\\")).c_str());
    }
    char path[260];
    EXPECT_FALSE(OSGetDataFolder(2, company.c_str(), "Quarn", path));
    // An unknown kind returns false but still leaves a usable path in the buffer.
    EXPECT_STREQ(path, "C:\\");
    // Even directly below "C:\" this would take 3 + 250 + 1 + 5 + 1 = 260 characters, leaving no
    // room for the terminator in the 260-byte buffer.
    const std::string huge(250, 'c');
    EXPECT_FALSE(OSGetDataFolder(kDataFolderCommon, huge.c_str(), "Quarn", path));
    EXPECT_FALSE(OSGetDataFolder(kDataFolderCommon, nullptr, "Quarn", path));
}

TEST(PlatformVersion, CodesOfTheVersionTable)
{
    struct Case {
        uint32_t major;
        uint32_t minor;
        int32_t code;
    };
    // Code 0 doesn't identify one version: 5.1, 6.1, 10.0 and 4.0 all give it.
    const Case cases[] = {{4, 10, 3}, {4, 90, 2}, {5, 0, 1}, {5, 1, 0}, {5, 2, 6},
                          {6, 0, 7},  {6, 1, 0},  {10, 0, 0}, {4, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.major) + "." + std::to_string(c.minor));
        EXPECT_EQ(OSVersionCodeFor(c.major, c.minor), c.code);
    }
}

// What a process sees for the Windows versions Wine can pretend to be, set per program.
TEST(PlatformVersion, RunningProcessGetsTheCodeOfItsVersion)
{
    // The key applies to the helper program by its file name, so this test process keeps its own
    // version throughout.
    const char* key = "Software\\Wine\\AppDefaults\\quarn_os_helper.exe";
    struct Case {
        const char* version;
        int code;
    };
    const Case cases[] = {{"win2k", 1}, {"winxp", 0}, {"win2003", 6}, {"vista", 7}, {"win7", 0}};
    HKEY handle = nullptr;
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &handle, nullptr),
              ERROR_SUCCESS);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // A REG_SZ value counts its terminator, hence the + 1. The value must be in place before
        // the helper starts.
        RegSetValueExA(handle, "Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.version),
                       static_cast<DWORD>(strlen(c.version) + 1));
        EXPECT_EQ(ostest::RunHelper("version"), c.code);
    }
    RegCloseKey(handle);
    // Without this the last version set would stay in force for later runs of the helper. The loop
    // uses EXPECT rather than ASSERT, so a wrong code doesn't skip the cleanup.
    RegDeleteKeyA(HKEY_CURRENT_USER, key);
    EXPECT_EQ(OSGetVersionCode(), 0);  // this program runs as Wine's default, 6.1
}

TEST(PlatformText, AnsiAndWideRoundTrip)
{
    EXPECT_EQ(AnsiToWide("Quarn_Lock"), L"Quarn_Lock");
    EXPECT_EQ(WideToAnsi(L"Quarn Scanner"), "Quarn Scanner");
    EXPECT_EQ(AnsiToWide(""), L"");
    EXPECT_EQ(WideToAnsi(L""), "");
    // The explicit length keeps the zero byte inside the string. A conversion that stopped at a
    // terminator would give 1 character instead of 3.
    const std::string withNul("a\0b", 3);
    EXPECT_EQ(AnsiToWide(withNul).size(), 3u);
}

TEST(PlatformInterleave, PlanesBecomeTriples)
{
    const uint8_t r[] = {1, 2, 3};
    const uint8_t g[] = {4, 5, 6};
    const uint8_t b[] = {7, 8, 9};
    // One byte more than the 3 triples need; its 0xEE marker shows a write past the end.
    uint8_t out[10];
    memset(out, 0xEE, sizeof(out));
    InterleavePlanes(out, r, g, b, 3);
    const uint8_t expected[] = {1, 4, 7, 2, 5, 8, 3, 6, 9, 0xEE};
    EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);
    InterleavePlanes(out, r, g, b, 0);
    InterleavePlanes(out, r, g, b, -5);
    EXPECT_EQ(memcmp(out, expected, sizeof(out)), 0);
}

TEST(PlatformTimer, ElapsedMicrosecondsCoverASleep)
{
    OSStartTimer();
    const uint32_t ticks = OSGetTickCount();
    OSSleep(30);
    const int64_t elapsed = OSElapsedMicroseconds();
    // The lower bound is below the 30 ms slept because system timers are coarse, and the upper one
    // leaves room for a busy machine. A wrong unit still fails: 30 ms would read as 30 in
    // milliseconds and as 30,000,000 in nanoseconds.
    EXPECT_GE(elapsed, 20000);
    EXPECT_LT(elapsed, 30000000);
    EXPECT_GE(OSGetTickCount() - ticks, 20u);
    EXPECT_EQ(OSGetProcessId(), GetCurrentProcessId());
}

// No installed device has this description (Wine's own service has no devices at all): every
// call is a plain false and the value stays.
TEST(PlatformDeviceValues, WithoutADeviceNothingIsReadOrWritten)
{
    // A value other than 0, so that a failed read which cleared the output would show.
    int32_t value = 1234;
    EXPECT_FALSE(ReadDeviceValue("Quarn Scanner", "PrefeedEnable", &value));
    EXPECT_EQ(value, 1234);
    EXPECT_FALSE(ReadDeviceValue("", "", &value));
    EXPECT_EQ(value, 1234);
    EXPECT_FALSE(ReadDeviceValue("Quarn Scanner", "PrefeedEnable", nullptr));
    EXPECT_FALSE(WriteDeviceValue("Quarn Scanner", "PrefeedDistance", 5));
    EXPECT_FALSE(WriteDeviceValue("", "", 0));
}

// The service itself is reached at run time (no import library on i686): the object is made
// and answers through the declared interface, and goes away again.
TEST(PlatformDeviceValues, ServiceIsLoadedAtRunTimeAndReleased)
{
    EXPECT_EQ(StiCreateService(nullptr, nullptr), E_POINTER);
    // Address 1 is neither null nor usable, so the call must replace both values before they are
    // used below.
    IStillImage* service = reinterpret_cast<IStillImage*>(1);
    HMODULE library = reinterpret_cast<HMODULE>(1);
    ASSERT_EQ(StiCreateService(&service, &library), S_OK);
    ASSERT_NE(service, nullptr);
    ASSERT_NE(library, nullptr);
    DWORD count = 0;
    LPVOID list = nullptr;
    // Wine's own service refuses the list (E_NOTIMPL); the test prefix's stand-in gives one.
    const HRESULT listed = service->GetDeviceList(kStiDeviceTypeAll, 0, &count, &list);
    EXPECT_TRUE(listed == S_OK || listed == E_NOTIMPL) << std::hex << listed;
    // The list is the caller's to free. It stays null when the service refuses the call.
    if (list != nullptr)
        LocalFree(list);
    // Released before the library is unloaded, because the object's code lives in that library and
    // Release would otherwise jump into memory no longer mapped.
    service->Release();
    FreeLibrary(library);
}

}  // namespace
