// The end-of-page stage at the top of the pipeline: pages cut at the requested length and at a
// measured length that the scanner sets while the page is being read; off, the scanner's own end.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/pipeline/ImagePipeline.h"
#include "tests/core/ScannerFake.h"
#include "tests/core/SpoolerTestSupport.h"

namespace {

class EndOfPage : public ::testing::TestWithParam<bool> {
protected:
    // A gray page of 8 lines, through the spooler or straight from the scanner.
    void SetUp() override
    {
        FakeScript script;
        script.pageLines = 8;
        script.maxLinesPerRead = 3;
        script.stageProperties = true;
        scanner.reset(new FakeScanner(script));
        DevicePort* none = nullptr;
        ASSERT_TRUE(scanner->Open(none));
        ASSERT_TRUE(pipeline.Open(scanner.get()));
        scanner->SetGeometry(4, 1);
        pipeline.FindProperty(SI_PROP_SPOOLER_ENABLE)->SetInt(GetParam() ? 1 : 0);
    }
    void TearDown() override
    {
        pipeline.End();
        pipeline.Close();
    }
    // Asks for lines lines; the result and the lines that came.
    int32_t Take(uint32_t lines, int32_t* got)
    {
        std::vector<uint8_t> out(4 * lines + 4);
        const int32_t result = ReadLines([&](uint8_t* b, uint32_t n, int32_t* c) { return pipeline.Read(b, n, 0, c); },
                                         out.data(), lines, 4, got);
        if (*got > 0) {
            EXPECT_EQ(out[4 * (*got - 1)], scanner->PageLine(taken + *got - 1)[0]) << "the lines come in page order";
        }
        taken += *got;
        return result;
    }
    void Detect(int32_t on, int32_t length)
    {
        scanner->endOfPageDetect.SetInt(on);
        scanner->detectedLength.SetInt(length);
    }

    ImagePipeline pipeline;
    std::unique_ptr<FakeScanner> scanner;
    int32_t taken = 0;
};

TEST_P(EndOfPage, ThePageEndsAtTheRequestedLength)
{
    Detect(1, 5);
    ASSERT_TRUE(pipeline.Start());
    ASSERT_EQ(pipeline.GetActiveHead(), &pipeline.GetEndOfPageDetect());
    int32_t got = 0;
    EXPECT_EQ(Take(4, &got), SI_OK);
    EXPECT_EQ(got, 4);
    // A read that straddles the end is cut to the line that is left.
    EXPECT_EQ(Take(4, &got), SI_END_OF_PAGE);
    EXPECT_EQ(got, 1);
    int32_t count = -1;
    uint8_t line[4];
    EXPECT_EQ(pipeline.Read(line, 1, 0, &count), SI_END_OF_PAGE);
    EXPECT_EQ(count, 0);
}

TEST_P(EndOfPage, AMeasuredLengthSetWhileReadingEndsThePageThere)
{
    Detect(1, 8);
    ASSERT_TRUE(pipeline.Start());
    int32_t got = 0;
    ASSERT_EQ(Take(3, &got), SI_OK);
    scanner->detectedLength.SetInt(4);  // the paper sensor saw the sheet's end
    EXPECT_EQ(Take(3, &got), SI_END_OF_PAGE);
    EXPECT_EQ(got, 1);
    // Lowered below what was already read: the next read ends the page at once.
    pipeline.End();
    Detect(1, 8);
    taken = 0;
    ASSERT_TRUE(pipeline.Start());
    ASSERT_EQ(Take(5, &got), SI_OK);
    scanner->detectedLength.SetInt(3);
    int32_t count = -1;
    uint8_t line[4];
    EXPECT_EQ(pipeline.Read(line, 1, 0, &count), SI_END_OF_PAGE);
    EXPECT_EQ(count, 0);
}

TEST_P(EndOfPage, WithDetectionOffTheScannerEndsThePage)
{
    Detect(0, 2);
    ASSERT_TRUE(pipeline.Start());
    EXPECT_NE(pipeline.GetActiveHead(), &pipeline.GetEndOfPageDetect());
    int32_t got = 0;
    EXPECT_EQ(Take(20, &got), SI_END_OF_PAGE);
    EXPECT_EQ(got, 8);
}

INSTANTIATE_TEST_SUITE_P(Spooling, EndOfPage, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return std::string(info.param ? "spooled" : "direct");
});

}  // namespace
