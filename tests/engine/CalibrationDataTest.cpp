// "Calibration.dat" through the model and through the whole-file save and load: size and
// header of a saved file, the round trip into another scanner, files that are cut short or
// damaged, a save that fails midway, and the reload when the file was rewritten.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/api/QuarnProps.h"
#include "core/platform/CalibrationFile.h"
#include "engine/calibration/CalibrationData.h"
#include "tests/engine/ModelBench.h"

namespace modeltest {
namespace {

constexpr uint32_t kPixels = 5184;

// A second process gets the first one's folder through this variable.
constexpr const char* kFolderVariable = "QUARN_CALDATA_TEST_FOLDER";
constexpr const char* kSeedVariable = "QUARN_CALDATA_TEST_SEED";

std::string TestFolder()
{
    char given[MAX_PATH] = {};
    if (GetEnvironmentVariableA(kFolderVariable, given, MAX_PATH) > 0)
        return given;
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    return std::string(temp) + "QuarnCalDataTest" + std::to_string(GetCurrentProcessId()) + "\\";
}

// The model with its data folder in the temporary folder, so no real calibration is touched.
class TestFolderQuarn : public Quarn {
public:
    void GetDataDirectory(std::string& folder) override
    {
        folder = TestFolder();
        CreateDirectoryA(folder.c_str(), nullptr);
    }
};

std::vector<uint8_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
}

bool Exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

uint32_t LE32(const std::vector<uint8_t>& b, size_t at)
{
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The calibration values a scanner shows through its properties.
struct Shown {
    float exposure[3];
    int32_t offset[4];
    float gain[4];
    int32_t reference;
};

Shown ShownBy(Scanner& s)
{
    Shown v{};
    for (int c = 0; c < 3; ++c)
        v.exposure[c] = s.FindProperty(uint16_t(SI_PROP_EXPOSURE_RED + c))->GetFloat();
    for (int c = 0; c < 4; ++c) {
        v.offset[c] = s.FindProperty(uint16_t(SI_PROP_AFE_OFFSET_RED + c))->GetInt();
        v.gain[c] = s.FindProperty(uint16_t(SI_PROP_AFE_GAIN_RED + c))->GetFloat();
    }
    v.reference = s.FindProperty(SI_PROP_AFE_REFERENCE_LEVEL)->GetInt();
    return v;
}

void ExpectSame(const Shown& a, const Shown& b)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(a.exposure[c], b.exposure[c], 0.5f) << "exposure " << c;
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(a.offset[c], b.offset[c]) << "offset " << c;
        EXPECT_NEAR(a.gain[c], b.gain[c], 0.02f) << "gain " << c;
    }
    EXPECT_EQ(a.reference, b.reference);
}

class CalibrationDataTest : public ModelBench {
protected:
    void SetUp() override
    {
        path_ = TestFolder() + "Calibration.dat";
        if (GetEnvironmentVariableA(kSeedVariable, nullptr, 0) == 0)
            Clean();
    }
    void TearDown() override
    {
        if (path_.empty())
            return;
        Clean();
        RemoveDirectoryA(TestFolder().c_str());
    }
    void Clean()
    {
        if (path_.empty())
            return;
        DeleteFileA(path_.c_str());
        DeleteFileA((path_ + CalibrationData::kNewSuffix).c_str());
        RemoveDirectoryA((path_ + CalibrationData::kNewSuffix).c_str());
    }

    // Calibration results as the calibrator leaves them: in the properties and the shading
    // lists; seed varies them.
    void Calibrate(Quillfern& q, int seed)
    {
        for (int c = 0; c < 3; ++c)
            q.FindProperty(uint16_t(SI_PROP_EXPOSURE_RED + c))->SetFloat(40.0f + 10 * c + seed);
        for (int c = 0; c < 4; ++c) {
            q.FindProperty(uint16_t(SI_PROP_AFE_OFFSET_RED + c))->SetInt(-20 + 7 * c + seed);
            q.FindProperty(uint16_t(SI_PROP_AFE_GAIN_RED + c))->SetFloat(1.0f + 0.25f * c + 0.1f * seed);
            std::vector<int32_t> offsets(kPixels);
            std::vector<float> gains(kPixels);
            for (uint32_t i = 0; i < kPixels; ++i) {
                offsets[i] = int32_t((i * 7 + c + seed) % 4096);
                gains[i] = 1.0f + float((i + seed) % 100) / 100.0f;
            }
            q.SetShadingOffsets(c, offsets);
            q.SetShadingGains(c, gains);
        }
        q.FindProperty(SI_PROP_AFE_REFERENCE_LEVEL)->SetInt(3 + seed);
    }

    std::string path_;
};

TEST_F(CalibrationDataTest, SavedFileHasTheHeaderAndFourFullChannels)
{
    auto quarn = OpenModel<TestFolderQuarn>();
    ASSERT_EQ(quarn->GetCalibrationPath(), path_);
    EXPECT_FALSE(quarn->IsCalibrated());
    Calibrate(*quarn, 0);
    ASSERT_TRUE(quarn->SaveCalibration());
    EXPECT_TRUE(quarn->IsCalibrated());
    EXPECT_FALSE(Exists(path_ + CalibrationData::kNewSuffix)) << "the new file is renamed, not left";

    const std::vector<uint8_t> b = ReadBytes(path_);
    ASSERT_EQ(b.size(), 45u + 4u * 4u * kPixels);
    EXPECT_EQ(b.size(), 82989u);
    const std::vector<uint8_t> header(b.begin(), b.begin() + 8);
    EXPECT_EQ(header, (std::vector<uint8_t>{'S', 'I', 3, 0, 0x3D, 0x4F, 0x2A, 0x7C}));
    size_t at = 29;
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(LE32(b, at), kPixels) << "channel " << c;
        at += 4 + 4 * size_t(kPixels);
    }
    // Front-end block in the chip's channel order: model channel 2 first, then 0, 1, gray.
    EXPECT_EQ(b[8], uint8_t(-20 + 14 + 128));
    EXPECT_EQ(b[9], uint8_t(-20 + 128));
    EXPECT_EQ(b[10], uint8_t(-20 + 7 + 128));
    EXPECT_EQ(b[11], uint8_t(-20 + 21 + 128));
    EXPECT_EQ(b[16], 3);
}

TEST_F(CalibrationDataTest, AnotherScannerOpenedLaterShowsTheSavedValues)
{
    Shown saved{};
    {
        auto first = OpenModel<TestFolderQuarn>();
        Calibrate(*first, 2);
        ASSERT_TRUE(first->SaveCalibration());
        saved = ShownBy(*first);
    }
    const std::vector<uint8_t> before = ReadBytes(path_);
    auto second = OpenModel<TestFolderQuarn>();
    EXPECT_TRUE(second->IsCalibrated());
    ExpectSame(ShownBy(*second), saved);
    // The same state saved again gives the same bytes: every value survived the trip.
    ASSERT_TRUE(second->SaveCalibration());
    EXPECT_EQ(ReadBytes(path_), before);
}

TEST_F(CalibrationDataTest, ReloadAtScanStartPicksUpARewrittenFileOnly)
{
    auto reader = OpenModel<TestFolderQuarn>();
    auto writer = OpenModel<TestFolderQuarn>();
    Calibrate(*writer, 1);
    ASSERT_TRUE(writer->SaveCalibration());
    const Shown written = ShownBy(*writer);

    // Property changes of the reader's own are kept while the file stays as it was loaded.
    reader->ReloadCalibrationIfChanged();
    ExpectSame(ShownBy(*reader), written);
    reader->FindProperty(SI_PROP_AFE_OFFSET_RED)->SetInt(50);
    reader->ReloadCalibrationIfChanged();
    EXPECT_EQ(reader->FindProperty(SI_PROP_AFE_OFFSET_RED)->GetInt(), 50);

    Sleep(20);  // a last-write time that differs even on coarse clocks
    Calibrate(*writer, 4);
    ASSERT_TRUE(writer->SaveCalibration());
    reader->ReloadCalibrationIfChanged();
    ExpectSame(ShownBy(*reader), ShownBy(*writer));
}

// Runs this test program again as another process that calibrates and saves with the seed.
bool CalibrateInAnotherProcess(int seed)
{
    char self[MAX_PATH] = {};
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string command = std::string("\"") + self + "\" --gtest_also_run_disabled_tests --gtest_filter=CalibrationDataTest.DISABLED_SecondProcessSaves";
    SetEnvironmentVariableA(kFolderVariable, TestFolder().c_str());
    SetEnvironmentVariableA(kSeedVariable, std::to_string(seed).c_str());
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    std::vector<char> line(command.begin(), command.end());
    line.push_back(0);
    const bool started =
        CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process);
    SetEnvironmentVariableA(kSeedVariable, nullptr);
    SetEnvironmentVariableA(kFolderVariable, nullptr);
    if (!started)
        return false;
    DWORD code = 1;
    const bool ended = WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended && code == 0;
}

// The other process's part, started by ReloadInAnotherProcessAfterItRecalibrated; disabled, so a
// run of the program passes it over.
TEST_F(CalibrationDataTest, DISABLED_SecondProcessSaves)
{
    char seed[16] = {};
    ASSERT_NE(GetEnvironmentVariableA(kSeedVariable, seed, sizeof seed), 0u)
        << "runs only as the second process of ReloadInAnotherProcessAfterItRecalibrated";
    path_.clear();  // the first process owns the file
    auto quarn = OpenModel<TestFolderQuarn>();
    Calibrate(*quarn, std::atoi(seed));
    ASSERT_TRUE(quarn->SaveCalibration());
}

TEST_F(CalibrationDataTest, ReloadInAnotherProcessAfterItRecalibrated)
{
    auto running = OpenModel<TestFolderQuarn>();
    Calibrate(*running, 1);
    ASSERT_TRUE(running->SaveCalibration());
    const Shown own = ShownBy(*running);

    Sleep(20);
    ASSERT_TRUE(CalibrateInAnotherProcess(6));
    // Until its next scan start the running scanner keeps its values.
    ExpectSame(ShownBy(*running), own);
    running->ReloadCalibrationIfChanged();
    auto reference = OpenModel<TestFolderQuarn>();
    ExpectSame(ShownBy(*running), ShownBy(*reference));
    EXPECT_NE(ShownBy(*running).offset[0], own.offset[0]);
}

struct DamageCase {
    const char* name;
    // Turns a good file into the damaged one.
    void (*damage)(std::vector<uint8_t>&);
};

void PrintTo(const DamageCase& c, std::ostream* os)
{
    *os << c.name;
}

void PutLE32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

const DamageCase kDamage[] = {
    {"LastByteMissing", [](std::vector<uint8_t>& b) { b.pop_back(); }},
    {"CutInTheFirstChannel", [](std::vector<uint8_t>& b) { b.resize(1000); }},
    {"OnlyTheHeader", [](std::vector<uint8_t>& b) { b.resize(8); }},
    {"CutInTheExposureTimes", [](std::vector<uint8_t>& b) { b.resize(20); }},
    {"OneByteTooMany", [](std::vector<uint8_t>& b) { b.push_back(0); }},
    {"CountBeyondAnySensor", [](std::vector<uint8_t>& b) { PutLE32(b, 29 + 4 + 4 * kPixels, 0x10001); }},
    {"CountLargerThanTheFile", [](std::vector<uint8_t>& b) { PutLE32(b, 29, kPixels + 1); }},
    {"OtherProduct", [](std::vector<uint8_t>& b) { b[6] = 0x21; }},
    {"Version2", [](std::vector<uint8_t>& b) { b[2] = 2; }},
};

class DamagedCalibrationFile : public CalibrationDataTest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(DamagedCalibrationFile, IsRefusedAndNothingOfItIsLoaded)
{
    Shown built{};
    {
        auto fresh = OpenModel<TestFolderQuarn>();
        built = ShownBy(*fresh);
        Calibrate(*fresh, 3);
        ASSERT_TRUE(fresh->SaveCalibration());
    }
    std::vector<uint8_t> bytes = ReadBytes(path_);
    GetParam().damage(bytes);
    WriteBytes(path_, bytes);

    auto opened = OpenModel<TestFolderQuarn>();
    EXPECT_FALSE(opened->IsCalibrated());
    ExpectSame(ShownBy(*opened), built);

    // The same at a scan start of a scanner that loaded nothing yet.
    DeleteFileA(path_.c_str());
    auto running = OpenModel<TestFolderQuarn>();
    WriteBytes(path_, bytes);
    running->ReloadCalibrationIfChanged();
    ExpectSame(ShownBy(*running), built);
}

INSTANTIATE_TEST_SUITE_P(Files, DamagedCalibrationFile, ::testing::ValuesIn(kDamage),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

TEST_F(CalibrationDataTest, ExposureBeyondTheControllerLoadsAsItsLongest)
{
    {
        auto first = OpenModel<TestFolderQuarn>();
        Calibrate(*first, 0);
        ASSERT_TRUE(first->SaveCalibration());
    }
    std::vector<uint8_t> bytes = ReadBytes(path_);
    PutLE32(bytes, 17, 0xFFFFFFFFu);  // channel 0's exposure time
    WriteBytes(path_, bytes);
    auto opened = OpenModel<TestFolderQuarn>();
    EXPECT_TRUE(opened->IsCalibrated());
    EXPECT_NEAR(opened->FindProperty(SI_PROP_EXPOSURE_RED)->GetFloat(), 100.0f, 0.5f);
    EXPECT_NEAR(opened->FindProperty(SI_PROP_EXPOSURE_GREEN)->GetFloat(), 50.0f, 0.5f);
}

// A real file whose writes stop after a number of bytes, as on a full disk.
class FillingFile : public CalibrationFile {
public:
    explicit FillingFile(uint32_t room) : file_(CalibrationFile::Create()), room_(room) {}
    ~FillingFile() override { delete file_; }
    bool Open(const char* path, int32_t mode) override { return file_->Open(path, mode); }
    void Close() override { file_->Close(); }
    bool Write(const void* buffer, uint32_t length) override
    {
        const uint32_t fits = length < room_ ? length : room_;
        room_ -= fits;
        file_->Write(buffer, fits);
        return fits == length;
    }
    bool Read(void* buffer, uint32_t length) override { return file_->Read(buffer, length); }
    bool Seek(int32_t position) override { return file_->Seek(position); }
    bool IsOpen() override { return file_->IsOpen(); }

private:
    CalibrationFile* file_;
    uint32_t room_;
};

TEST_F(CalibrationDataTest, FailedSaveLeavesTheGoodFileInPlace)
{
    auto quarn = OpenModel<TestFolderQuarn>();
    Calibrate(*quarn, 0);
    ASSERT_TRUE(quarn->SaveCalibration());
    const std::vector<uint8_t> good = ReadBytes(path_);
    Calibrate(*quarn, 5);

    // The disk fills in the header, the front-end block, the times and the shading lists.
    for (uint32_t room : {0u, 5u, 12u, 30u, 40000u, 82988u}) {
        FillingFile file(room);
        EXPECT_FALSE(CalibrationData::Save(file, path_.c_str(), quarn->GetVendorId(), quarn->GetProductId(),
                                           *quarn->GetAnalogFrontEnd(), *quarn->GetController()))
            << room;
        EXPECT_EQ(ReadBytes(path_), good) << room;
        EXPECT_FALSE(Exists(path_ + CalibrationData::kNewSuffix)) << room;
    }
    FillingFile roomy(82989u);
    EXPECT_TRUE(CalibrationData::Save(roomy, path_.c_str(), quarn->GetVendorId(), quarn->GetProductId(),
                                      *quarn->GetAnalogFrontEnd(), *quarn->GetController()));
    EXPECT_NE(ReadBytes(path_), good);

    // A new file that cannot be made: the save fails, the model's file stays.
    const std::vector<uint8_t> now = ReadBytes(path_);
    ASSERT_TRUE(CreateDirectoryA((path_ + CalibrationData::kNewSuffix).c_str(), nullptr));
    EXPECT_FALSE(quarn->SaveCalibration());
    EXPECT_EQ(ReadBytes(path_), now);
    EXPECT_TRUE(quarn->IsCalibrated());
}

}  // namespace
}  // namespace modeltest
