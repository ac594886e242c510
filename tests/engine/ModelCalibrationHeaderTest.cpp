// Whether the stored calibration belongs to this device: the header of "Calibration.dat" in a
// data folder of the test's own.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/engine/ModelBench.h"

namespace modeltest {
namespace {

// The model with its data folder moved into the temporary folder.
class TempFolderQuarn : public Quarn {
public:
    void GetDataDirectory(std::string& folder) override
    {
        char temp[MAX_PATH] = {};
        GetTempPathA(MAX_PATH, temp);
        folder = std::string(temp) + "QuarnModelTest" + std::to_string(GetCurrentProcessId()) + "\\";
        CreateDirectoryA(folder.c_str(), nullptr);
    }
};

struct HeaderCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool calibrated;
};

void PrintTo(const HeaderCase& c, std::ostream* os)
{
    *os << c.name;
}

class CalibrationHeader : public ModelBench, public ::testing::WithParamInterface<HeaderCase> {
protected:
    void TearDown() override
    {
        if (!path_.empty()) {
            DeleteFileA(path_.c_str());
            RemoveDirectoryA(path_.substr(0, path_.find_last_of('\\')).c_str());
        }
    }
    std::string path_;
};

TEST_P(CalibrationHeader, DecidesWhetherTheScannerIsCalibrated)
{
    const HeaderCase c = GetParam();
    auto quarn = OpenModel<TempFolderQuarn>();
    path_ = quarn->GetCalibrationPath();
    EXPECT_FALSE(quarn->IsCalibrated()) << "no file yet";
    FILE* f = std::fopen(path_.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path_;
    std::fwrite(c.bytes.data(), 1, c.bytes.size(), f);
    std::fclose(f);
    EXPECT_EQ(quarn->IsCalibrated(), c.calibrated);
}

// "SI", version 3, then the vendor and product id of the device, all little endian.
INSTANTIATE_TEST_SUITE_P(
    Files, CalibrationHeader,
    ::testing::Values(HeaderCase{"OnlyTheHeaderOfThisDevice", {'S', 'I', 3, 0, 0x3D, 0x4F, 0x2A, 0x7C}, false},
                      HeaderCase{"TheOtherProductId", {'S', 'I', 3, 0, 0x3D, 0x4F, 0x21, 0x7C}, false},
                      HeaderCase{"AnotherVendor", {'S', 'I', 3, 0, 0x3E, 0x4F, 0x2A, 0x7C}, false},
                      HeaderCase{"MagicReversed", {'I', 'S', 3, 0, 0x3D, 0x4F, 0x2A, 0x7C}, false},
                      HeaderCase{"Version2", {'S', 'I', 2, 0, 0x3D, 0x4F, 0x2A, 0x7C}, false},
                      HeaderCase{"CutInTheIds", {'S', 'I', 3, 0, 0x3D, 0x4F}, false},
                      HeaderCase{"Empty", {}, false}),
    [](const ::testing::TestParamInfo<HeaderCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace modeltest
