// The pipeline over a test scanner: build, lookup from the output end, resolution, reset, close.
#include <gtest/gtest.h>

#include <memory>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/pipeline/ImagePipeline.h"
#include "tests/core/ScannerFake.h"
#include "tests/core/SpoolerTestSupport.h"

namespace {

// The stages read the page lines and format from the scanner.
FakeScript Staged(FakeScript script)
{
    // The script comes in by value, so the flag is set on a copy and the caller's own script keeps
    // its settings.
    script.stageProperties = true;
    return script;
}

struct OpenFake {
    explicit OpenFake(FakeScript script = FakeScript()) : scanner(Staged(script))
    {
        // The fake opens without a port. A fatal ASSERT_TRUE needs a function that returns void
        // and so cannot stand in a constructor; a failed open is recorded and the test body still
        // runs.
        DevicePort* none = nullptr;
        EXPECT_TRUE(scanner.Open(none));
    }
    FakeScanner scanner;
};

TEST(Pipeline, OpenNeedsAScannerAndIsIdempotent)
{
    ImagePipeline pipeline;
    // A refused null must leave the pipeline usable, because the same object is opened for real
    // further down.
    EXPECT_FALSE(pipeline.Open(nullptr));
    EXPECT_EQ(pipeline.FindProperty(SI_PROP_COLOR_MODE), nullptr);  // nothing built yet

    OpenFake fake;
    ASSERT_TRUE(pipeline.Open(&fake.scanner));
    ImageSource* output = pipeline.GetOutputStage();
    // The second Open has to report success and keep the output stage; a caller may still hold the
    // pointer taken before it.
    ASSERT_TRUE(pipeline.Open(&fake.scanner));
    EXPECT_EQ(pipeline.GetOutputStage(), output);
    EXPECT_TRUE(pipeline.IsOpen());
    pipeline.Close();
    EXPECT_FALSE(pipeline.IsOpen());
}

TEST(Pipeline, LookupStartsAtTheOutputEnd)
{
    ImagePipeline pipeline;
    OpenFake fake;
    ASSERT_TRUE(pipeline.Open(&fake.scanner));

    // The stage's interleaved packing hides the scanner's planar one.
    Property* chunky = pipeline.FindProperty(SI_PROP_CHUNKY);
    ASSERT_NE(chunky, nullptr);
    EXPECT_EQ(chunky->GetInt(), 1);
    // Asked directly, the scanner still says 0, so the 1 above is the stage's own answer and not a
    // value written down into the scanner.
    EXPECT_EQ(fake.scanner.FindProperty(SI_PROP_CHUNKY)->GetInt(), 0);
    EXPECT_EQ(chunky->GetOwner(), &pipeline.GetPlanarToChunky());

    // Colour order exists twice; a write through the pipeline reaches the stage's.
    Property* order = pipeline.FindProperty(SI_PROP_COLOR_ORDER);
    ASSERT_NE(order, &fake.scanner.colorOrder);
    // The scanner's own order has to read 0 afterwards; a write that fell through to it would show
    // as 1 there.
    EXPECT_TRUE(order->SetInt(1));
    EXPECT_EQ(fake.scanner.colorOrder.GetInt(), 0);

    // Scanner-only properties are found below the stages; unknown ones are not found.
    EXPECT_EQ(pipeline.FindProperty(SI_PROP_COLOR_MODE), &fake.scanner.mode);
    // The fake offers this property only when its script sets hasDuplexProperty, so a known id can
    // be absent just like the made-up 9999.
    EXPECT_EQ(pipeline.FindProperty(SI_PROP_DUPLEX_ENABLED), nullptr);
    EXPECT_EQ(pipeline.FindProperty(9999), nullptr);
}

TEST(Pipeline, OpenPutsEveryPropertyBackToItsDefault)
{
    ImagePipeline pipeline;
    OpenFake fake;
    // Both values differ from the defaults checked below (2 and 0), otherwise an Open that resets
    // nothing would pass.
    fake.scanner.mode.SetInt(1);
    fake.scanner.yOffset.SetInt(77);
    ASSERT_TRUE(pipeline.Open(&fake.scanner));
    EXPECT_EQ(fake.scanner.mode.GetInt(), 2);
    EXPECT_EQ(fake.scanner.yOffset.GetInt(), 0);

    // One property of a stage and one of the scanner are changed, so a Reset that covers only one
    // of the two levels fails.
    pipeline.FindProperty(SI_PROP_COLOR_ORDER)->SetInt(1);
    fake.scanner.mode.SetInt(0);
    pipeline.Reset();
    EXPECT_EQ(pipeline.FindProperty(SI_PROP_COLOR_ORDER)->GetInt(), 0);
    EXPECT_EQ(fake.scanner.mode.GetInt(), 2);
}

// One row of the resolution table: the settings to apply, the stage the pipeline must read from,
// and the source the splitter would read from.
struct ResolveCase {
    const char* what;
    int32_t mode;
    bool duplexOn;
    const char* head;  // "scanner", "spooler", "p2c", "splitter", "descreen" or "eop"
    // Checked even when the splitter is off. For "gray everything" the head is "eop" while the
    // splitter's upstream is still "spooler".
    const char* belowSplitter;
    // The last three members have defaults, so a row lists them only when they differ. They are
    // filled by position: a row that sets endOfPage must also spell out spooling and descreen.
    bool spooling = true;
    bool descreen = false;
    bool endOfPage = false;
};

// googletest finds this overload through the argument's type and prints the label in place of the
// raw bytes of the struct.
void PrintTo(const ResolveCase& c, std::ostream* os)
{
    *os << c.what;
}

class PipelineResolution : public ::testing::TestWithParam<ResolveCase> {};

TEST_P(PipelineResolution, TheScanReadsFromTheTopmostStageThatIsOn)
{
    const ResolveCase c = GetParam();
    FakeScript script;
    // Has to be set before OpenFake takes the script, since the scanner is built from it.
    script.hasDuplexProperty = c.duplexOn;
    ImagePipeline pipeline;
    OpenFake fake(script);
    ASSERT_TRUE(pipeline.Open(&fake.scanner));
    // Open puts properties back to their defaults, so a row's settings are applied after it. They
    // also come before Start, because the active head is checked right after that call.
    fake.scanner.SetGeometry(4, c.mode);
    pipeline.FindProperty(SI_PROP_SPOOLER_ENABLE)->SetInt(c.spooling ? 1 : 0);
    pipeline.FindProperty(SI_PROP_DESCREEN)->SetInt(c.descreen ? 1 : 0);
    fake.scanner.endOfPageDetect.SetInt(c.endOfPage ? 1 : 0);
    fake.scanner.detectedLength.SetInt(4);

    ASSERT_TRUE(pipeline.Start());
    // Compares addresses and returns a name, so a failed row reports, say, "p2c" against "spooler"
    // instead of two pointers. A null or unlisted source becomes "other".
    auto name = [&](ImageSource* s) -> std::string {
        if (s == &fake.scanner)
            return "scanner";
        if (s == &pipeline.GetSpooler())
            return "spooler";
        if (s == &pipeline.GetDescreen())
            return "descreen";
        if (s == &pipeline.GetEndOfPageDetect())
            return "eop";
        if (s == &pipeline.GetPlanarToChunky())
            return "p2c";
        if (s == &pipeline.GetDuplexSplitter())
            return "splitter";
        return "other";
    };
    EXPECT_EQ(name(pipeline.GetActiveHead()), c.head);
    EXPECT_EQ(name(pipeline.GetDuplexSplitter().GetActiveUpstream()), c.belowSplitter);
    // However many stages are on, one Start of the pipeline must reach the scanner once.
    EXPECT_EQ(fake.scanner.starts, 1);

    std::vector<uint8_t> out(static_cast<size_t>(fake.scanner.LineBytes()) * 2);
    int32_t count = 0;
    // ReadLines calls with three arguments, so the lambda fixes the third argument of Read at 0.
    auto read = [&](uint8_t* b, uint32_t n, int32_t* got) { return pipeline.Read(b, n, 0, got); };
    EXPECT_EQ(ReadLines(read, out.data(), 2, fake.scanner.LineBytes(), &count), SI_OK);
    EXPECT_EQ(count, 2);
    pipeline.End();
    // End must clear the head and pass down to the scanner exactly once.
    EXPECT_EQ(pipeline.GetActiveHead(), nullptr);
    EXPECT_EQ(fake.scanner.ends, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Stages, PipelineResolution,
    ::testing::Values(ResolveCase{"colour", 2, false, "p2c", "p2c"}, ResolveCase{"gray", 1, false, "spooler", "spooler"},
                      ResolveCase{"gray unspooled", 1, false, "scanner", "scanner", false},
                      ResolveCase{"line art", 0, false, "spooler", "spooler"},
                      ResolveCase{"line art unspooled", 0, false, "scanner", "scanner", false},
                      ResolveCase{"line art descreen asked", 0, false, "scanner", "scanner", false, true},
                      ResolveCase{"colour two-sided", 2, true, "splitter", "p2c"},
                      ResolveCase{"gray two-sided", 1, true, "splitter", "spooler"},
                      ResolveCase{"gray descreened", 1, false, "descreen", "spooler", true, true},
                      ResolveCase{"colour descreened", 2, false, "descreen", "p2c", true, true},
                      ResolveCase{"colour end of page", 2, false, "eop", "p2c", true, false, true},
                      ResolveCase{"gray everything", 1, false, "eop", "spooler", true, true, true}),
    [](const ::testing::TestParamInfo<ResolveCase>& info) {
        // googletest accepts only letters, digits and underscores here, so "gray two-sided"
        // becomes "gray_two_sided". Labels must stay unique after this change.
        std::string n = info.param.what;
        for (char& ch : n)
            if (ch == ' ' || ch == '-')
                ch = '_';
        return n;
    });

TEST(Pipeline, GrayLinesComeThroughUnchangedWhileThePackingReadsInterleaved)
{
    ImagePipeline pipeline;
    OpenFake fake;
    ASSERT_TRUE(pipeline.Open(&fake.scanner));
    fake.scanner.SetGeometry(5, 1);
    ASSERT_TRUE(pipeline.Start());
    // Five bytes hold one gray line of five pixels, one byte each.
    std::vector<uint8_t> out(5);
    int32_t count = 0;
    auto read = [&](uint8_t* b, uint32_t n, int32_t* got) { return pipeline.Read(b, n, 0, got); };
    ASSERT_EQ(ReadLines(read, out.data(), 1, 5, &count), SI_OK);
    EXPECT_EQ(out, fake.scanner.PageLine(0));
    // Gray bypasses the packing stage (its head is the spooler in the table above), yet lookup
    // still finds that stage's property and reads 1.
    EXPECT_EQ(pipeline.FindProperty(SI_PROP_CHUNKY)->GetInt(), 1);
    pipeline.End();
}

// A scanner the pipeline must refuse: one that reports interleaved lines, or one that has no
// packing property at all. In the second case the chunky value plays no part.
struct BuildFailure {
    const char* what;
    bool hasChunky;
    int32_t chunky;
};

void PrintTo(const BuildFailure& c, std::ostream* os)
{
    *os << c.what;
}

class PipelineBuildFailure : public ::testing::TestWithParam<BuildFailure> {};

TEST_P(PipelineBuildFailure, AScannerWithoutPlanarLinesCannotBeBuiltOn)
{
    FakeScript script;
    script.hasChunky = GetParam().hasChunky;
    script.chunkyValue = GetParam().chunky;
    ImagePipeline pipeline;
    OpenFake fake(script);
    EXPECT_FALSE(pipeline.Open(&fake.scanner));
    EXPECT_FALSE(pipeline.IsOpen());
    // A failed build must count as not open, so Start refuses too.
    EXPECT_FALSE(pipeline.Start());
    // Nothing keeps a link to the scanner, which the caller deletes next.
    EXPECT_EQ(pipeline.GetPlanarToChunky().GetSource(), nullptr);
    EXPECT_EQ(pipeline.GetDuplexSplitter().GetSource(), nullptr);
    EXPECT_EQ(pipeline.GetSpooler().GetSource(), nullptr);
    EXPECT_FALSE(pipeline.GetSpooler().IsReady()) << "the worker started for the failed build has ended";
}

INSTANTIATE_TEST_SUITE_P(Chunky, PipelineBuildFailure,
                         ::testing::Values(BuildFailure{"interleaved", true, 1}, BuildFailure{"missing", false, 0}));

TEST(Pipeline, CloseUnlinksEveryStageAndAClosedPipelineDoesNotStart)
{
    ImagePipeline pipeline;
    OpenFake fake;
    ASSERT_TRUE(pipeline.Open(&fake.scanner));
    ASSERT_TRUE(pipeline.Start());
    // The scan is still running, since End was not called. Close alone has to drop the active head
    // and the links.
    pipeline.Close();
    for (ImageProcessor* stage : std::vector<ImageProcessor*>{&pipeline.GetSpooler(), &pipeline.GetPlanarToChunky(),
                                                               &pipeline.GetDuplexSplitter(), &pipeline.GetDescreen(),
                                                               &pipeline.GetEndOfPageDetect()})
        EXPECT_EQ(stage->GetSource(), nullptr);
    EXPECT_FALSE(pipeline.GetSpooler().IsReady());
    EXPECT_EQ(pipeline.GetActiveHead(), nullptr);
    EXPECT_FALSE(pipeline.Start());
    uint8_t line[64];
    int32_t count = 0;
    EXPECT_EQ(pipeline.Read(line, 1, 0, &count), SI_ERR_NO_SCAN);
    pipeline.End();  // nothing to end
    // Reopening builds again on the same stage objects.
    ASSERT_TRUE(pipeline.Open(&fake.scanner));
    EXPECT_EQ(pipeline.FindProperty(SI_PROP_CHUNKY)->GetInt(), 1);
}

TEST(Pipeline, ScannerExceptionsPassThroughUnchanged)
{
    FakeScript script;
    script.startThrowsComm = true;
    ImagePipeline pipeline;
    OpenFake fake(script);
    // Opening must succeed with this script; only the start of the scan throws.
    ASSERT_TRUE(pipeline.Open(&fake.scanner));
    // The type is part of the check: an exception wrapped or translated into an unrelated type on
    // its way up would fail here.
    EXPECT_THROW(pipeline.Start(), DeviceIOException);
}

}  // namespace
