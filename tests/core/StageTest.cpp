// The planar-to-chunky and duplex-splitter stages on small hand-made lines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/pipeline/DuplexSplitter.h"
#include "core/pipeline/PlanarToChunky.h"
#include "core/property/Property.h"

namespace {

// An upstream that hands out the lines it was given, one side, then 20.
class HandSource : public ImageSource {
public:
    // A chunkyValue of 0 offers a planar source. duplex_ is built here but not added; a test that
    // needs it calls OfferDuplex.
    HandSource(int32_t width, int32_t lineBytes, int32_t mode, int32_t chunkyValue = 0)
        : width_(SI_PROP_SCAN_WIDTH, SI_ACCESS_READ_ONLY, width),
          bytes_(SI_PROP_WIDTH_IN_BYTES, SI_ACCESS_READ_ONLY, lineBytes),
          mode_(SI_PROP_COLOR_MODE, SI_ACCESS_READ_WRITE, mode),
          chunky_(SI_PROP_CHUNKY, SI_ACCESS_READ_ONLY, chunkyValue),
          duplex_(SI_PROP_DUPLEX_ENABLED, SI_ACCESS_READ_WRITE, 1),
          sides_(SI_PROP_SENSOR_SIDES, SI_ACCESS_READ_ONLY, 1)
    {
        AddProperty(&width_);
        AddProperty(&bytes_);
        AddProperty(&mode_);
        AddProperty(&chunky_);
        AddProperty(&sides_);
    }
    // AddProperty was given pointers to the members below, so they are taken out while those
    // members still exist.
    ~HandSource() { RemoveProperties(); }

    bool Start() override
    {
        // Counted even when the start is refused, so a test can tell a refused start from one that
        // was never tried.
        ++starts;
        next = 0;
        return startResult;
    }
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t, int32_t* linesRead) override
    {
        *linesRead = 0;
        // The order decides which setting wins: a failure comes before starving, and both come
        // before the page, so lines still waiting do not hide them.
        if (failWith != 0)
            return failWith;
        if (starve)
            return SI_OK;
        if (next >= page.size())
            return SI_END_OF_PAGE;
        // A request past the end gives a short count with SI_OK, and the end comes with the next
        // call. Three lines left and five asked for: first 3, then SI_END_OF_PAGE.
        const size_t n = std::min<size_t>(lines, page.size() - next);
        for (size_t i = 0; i < n; ++i, ++next) {
            // Moves on by the size of the stored line and not by the width property, so a test can
            // make the two disagree.
            std::memcpy(buffer, page[next].data(), page[next].size());
            buffer += page[next].size();
        }
        *linesRead = static_cast<int32_t>(n);
        return SI_OK;
    }
    void End() override { ++ends; }

    // Takes everything out and puts back all but the chunky and sides properties, which leaves a
    // source that says nothing about its packing.
    void RemoveChunky() { RemoveProperties(); AddProperty(&width_); AddProperty(&bytes_); AddProperty(&mode_); }
    void OfferDuplex() { AddProperty(&duplex_); }
    void SetSides(int32_t sides) { sides_.SetInt(sides); }

    std::vector<std::vector<uint8_t>> page;
    size_t next = 0;
    int32_t failWith = 0;
    bool starve = false;
    bool startResult = true;
    int32_t starts = 0, ends = 0;

private:
    SingleInt width_, bytes_, mode_, chunky_, duplex_, sides_;
};

// A planar line of three planes of width bytes; every byte distinct from its neighbours.
std::vector<uint8_t> PlanarLine(int32_t width, int32_t y)
{
    std::vector<uint8_t> line(static_cast<size_t>(3 * width));
    for (size_t k = 0; k < line.size(); ++k)
        line[k] = static_cast<uint8_t>(k * 7 + y * 13 + 3);
    return line;
}

// What the interleaved line must be, written out pixel by pixel.
std::vector<uint8_t> Interleaved(const std::vector<uint8_t>& planar, int32_t width, bool reversed)
{
    std::vector<uint8_t> out(planar.size());
    // With two pixels, planes a, b and c lie as a0 a1 b0 b1 c0 c1 and come out as a0 b0 c0 a1 b1
    // c1. Reversed, pixel 1 begins at out[3] with planar[2 * 2 + 1], which is c1.
    for (int32_t i = 0; i < width; ++i)
        for (int32_t c = 0; c < 3; ++c)
            out[static_cast<size_t>(3 * i + c)] = planar[static_cast<size_t>((reversed ? 2 - c : c) * width + i)];
    return out;
}

struct Stage {
    // The source is linked before Register, which fails without one. It is held by pointer, so the
    // tests declare it before the Stage and it goes last.
    explicit Stage(HandSource& source)
    {
        p2c.SetSource(&source);
        EXPECT_TRUE(p2c.Register());
        p2c.Resolve();
    }
    ~Stage() { p2c.RemoveProperties(); }
    void SetOrder(int32_t order) { p2c.FindOwnProperty(SI_PROP_COLOR_ORDER)->SetInt(order); }
    PlanarToChunky p2c;
};

struct InterleaveCase {
    int32_t width;
    int32_t lines;
    // 0 keeps the planes in their order; 1 puts the third plane first in each pixel.
    int32_t order;
};

// GoogleTest finds this by the argument's type and uses it to name a failing case instead of
// printing its raw bytes.
void PrintTo(const InterleaveCase& c, std::ostream* os)
{
    *os << c.width << " pixels, " << c.lines << " lines, order " << c.order;
}

class PlanarToChunkyLines : public ::testing::TestWithParam<InterleaveCase> {};

TEST_P(PlanarToChunkyLines, InterleaveEveryPixelInTheChosenOrder)
{
    const InterleaveCase c = GetParam();
    const int32_t lineBytes = 3 * c.width;
    HandSource source(c.width, lineBytes, 2);
    for (int32_t y = 0; y < c.lines; ++y)
        source.page.push_back(PlanarLine(c.width, y));
    Stage stage(source);
    stage.SetOrder(c.order);

    ASSERT_TRUE(stage.p2c.Start());
    // A guard byte past the last line shows nothing writes beyond what was asked.
    std::vector<uint8_t> out(static_cast<size_t>(lineBytes * c.lines) + 1, 0xEE);
    int32_t count = -1;
    ASSERT_EQ(stage.p2c.Read(out.data(), static_cast<uint32_t>(c.lines), 0, &count), SI_OK);
    ASSERT_EQ(count, c.lines);
    for (int32_t y = 0; y < c.lines; ++y) {
        const std::vector<uint8_t> want = Interleaved(source.page[static_cast<size_t>(y)], c.width, c.order == 1);
        ASSERT_EQ(0, std::memcmp(out.data() + y * lineBytes, want.data(), want.size())) << "line " << y;
    }
    EXPECT_EQ(out.back(), 0xEE);
    stage.p2c.End();
    EXPECT_EQ(source.ends, 1);
}

// Odd widths leave tails the wide kernel does not cover; 5100 is the 600 dpi letter width.
INSTANTIATE_TEST_SUITE_P(Widths, PlanarToChunkyLines,
                         ::testing::Values(InterleaveCase{1, 1, 0}, InterleaveCase{5, 3, 0}, InterleaveCase{15, 1, 1},
                                           InterleaveCase{16, 1, 0}, InterleaveCase{17, 2, 1},
                                           InterleaveCase{33, 1, 0}, InterleaveCase{64, 2, 1},
                                           InterleaveCase{5100, 1, 0}, InterleaveCase{5100, 1, 1}));

TEST(PlanarToChunky, RegistersOnlyOverAPlanarSource)
{
    HandSource planar(4, 12, 2, 0);
    HandSource chunky(4, 12, 2, 1);
    HandSource none(4, 12, 2, 0);
    none.RemoveChunky();

    PlanarToChunky stage;
    stage.SetSource(&planar);
    ASSERT_TRUE(stage.Register());
    // Above the stage the packing reads as interleaved; the source still says planar.
    EXPECT_EQ(stage.FindProperty(SI_PROP_CHUNKY)->GetInt(), 1);
    EXPECT_EQ(planar.FindProperty(SI_PROP_CHUNKY)->GetInt(), 0);
    // The stage puts its own property in front of the source's, so a lookup from the stage stops
    // there and the source's value is left as it was.
    EXPECT_EQ(stage.FindProperty(SI_PROP_CHUNKY)->GetOwner(), &stage);
    // The first registration is taken back before the stage is linked to other sources. Register
    // must then refuse a source that is already interleaved, one without the packing property, and
    // no source.
    stage.RemoveProperties();

    stage.SetSource(&chunky);
    EXPECT_FALSE(stage.Register());
    stage.SetSource(&none);
    EXPECT_FALSE(stage.Register());
    stage.SetSource(nullptr);
    EXPECT_FALSE(stage.Register());
}

TEST(PlanarToChunky, OnInColourModeOnly)
{
    HandSource source(4, 12, 2);
    Stage stage(source);
    for (int32_t mode : {0, 1, 2, 3}) {
        source.FindProperty(SI_PROP_COLOR_MODE)->SetInt(mode);
        EXPECT_EQ(stage.p2c.IsEnabled(), mode == 2) << mode;
        // Resolve gives the stage itself when it is on and the source when it is off, so a page
        // that is not in mode 2 skips the stage. The mode is changed without a new Register, so it
        // has to be looked up on each call.
        EXPECT_EQ(stage.p2c.Resolve(), mode == 2 ? static_cast<ImageSource*>(&stage.p2c) : &source);
    }
}

TEST(PlanarToChunky, EndOfPageInsideAReadDeliversTheLinesFirst)
{
    HandSource source(3, 9, 2);
    for (int32_t y = 0; y < 3; ++y)
        source.page.push_back(PlanarLine(3, y));
    Stage stage(source);
    ASSERT_TRUE(stage.p2c.Start());
    std::vector<uint8_t> out(9 * 5);
    int32_t count = -1;
    EXPECT_EQ(stage.p2c.Read(out.data(), 5, 0, &count), SI_OK);
    EXPECT_EQ(count, 3);
    // Offset 18 is the third line of nine bytes, the last one before the page ends.
    EXPECT_EQ(0, std::memcmp(out.data() + 18, Interleaved(source.page[2], 3, false).data(), 9));
    // Set back to -1, so the 0 expected at the end of page must have been written by the stage.
    count = -1;
    EXPECT_EQ(stage.p2c.Read(out.data(), 5, 0, &count), SI_END_OF_PAGE);
    EXPECT_EQ(count, 0);
}

TEST(PlanarToChunky, UpstreamResultsPassThrough)
{
    HandSource source(3, 9, 2);
    source.page.push_back(PlanarLine(3, 0));
    Stage stage(source);
    ASSERT_TRUE(stage.p2c.Start());
    std::vector<uint8_t> out(9 * 2);
    int32_t count = -1;

    source.starve = true;  // nothing yet: 0 lines, result 0
    EXPECT_EQ(stage.p2c.Read(out.data(), 2, 0, &count), SI_OK);
    EXPECT_EQ(count, 0);

    source.starve = false;
    // The source still holds its one line, so this code can come only from the failure handed
    // through.
    source.failWith = SI_ERR_COMMUNICATION;
    EXPECT_EQ(stage.p2c.Read(out.data(), 2, 0, &count), SI_ERR_COMMUNICATION);
}

TEST(PlanarToChunky, BadCallsGetCodesNotCrashes)
{
    HandSource source(3, 9, 2);
    source.page.push_back(PlanarLine(3, 0));
    Stage stage(source);
    uint8_t out[9];
    int32_t count = 0;
    EXPECT_EQ(stage.p2c.Read(out, 1, 0, &count), SI_ERR_NO_SCAN);  // no Start, no line buffer
    ASSERT_TRUE(stage.p2c.Start());
    // The null checks come after Start; before it, SI_ERR_NO_SCAN could be the answer for a
    // different reason.
    EXPECT_EQ(stage.p2c.Read(nullptr, 1, 0, &count), SI_ERR_INVALID_PARAMETER);
    EXPECT_EQ(stage.p2c.Read(out, 1, 0, nullptr), SI_ERR_INVALID_PARAMETER);
    stage.p2c.End();

    // A line of no bytes cannot be scanned; the upstream is not started for it.
    HandSource empty(0, 0, 2);
    Stage emptyStage(empty);
    EXPECT_FALSE(emptyStage.p2c.Start());
    EXPECT_EQ(empty.starts, 0);
}

TEST(PlanarToChunky, WidthLargerThanThePlaneNeverReadsPastTheLine)
{
    // Width says 8 pixels but the line holds planes of 4: only 4 pixels exist.
    HandSource source(8, 12, 2);
    source.page.push_back(PlanarLine(4, 0));
    Stage stage(source);
    ASSERT_TRUE(stage.p2c.Start());
    // The thirteenth byte is a guard, checked below to still hold 0xEE.
    std::vector<uint8_t> out(13, 0xEE);
    int32_t count = 0;
    ASSERT_EQ(stage.p2c.Read(out.data(), 1, 0, &count), SI_OK);
    EXPECT_EQ(0, std::memcmp(out.data(), Interleaved(source.page[0], 4, false).data(), 12));
    EXPECT_EQ(out[12], 0xEE);
}

TEST(PlanarToChunky, FailedUpstreamStartFailsTheStage)
{
    HandSource source(3, 9, 2);
    source.startResult = false;
    Stage stage(source);
    EXPECT_FALSE(stage.p2c.Start());
}

TEST(DuplexSplitter, OneSidedSensorRegistersNothingAndIsPassedOver)
{
    HandSource source(3, 9, 1);
    DuplexSplitter splitter;
    splitter.SetSource(&source);
    // Having nothing to register is not a failure: Register succeeds, and the stage stays off
    // because no duplex property can be found.
    ASSERT_TRUE(splitter.Register());
    EXPECT_EQ(splitter.GetSensorSides(), 1);
    EXPECT_EQ(splitter.FindOwnProperty(SI_PROP_DUPLEX_ENABLED), nullptr);
    EXPECT_FALSE(splitter.IsEnabled());
    EXPECT_EQ(splitter.Resolve(), &source);

    source.SetSides(2);
    // Registering again reads the sides afresh. Even with two sides the stage adds no duplex
    // property of its own; it goes by one offered upstream.
    ASSERT_TRUE(splitter.Register());
    EXPECT_EQ(splitter.GetSensorSides(), 2);
    EXPECT_EQ(splitter.FindOwnProperty(SI_PROP_DUPLEX_ENABLED), nullptr);
    splitter.Close();
}

TEST(DuplexSplitter, WhenSwitchedOnLinesPassUnchanged)
{
    HandSource source(3, 3, 1);
    source.OfferDuplex();  // property 21 = 1 seen through the stage
    source.page = {{1, 2, 3}, {4, 5, 6}};
    DuplexSplitter splitter;
    splitter.SetSource(&source);
    ASSERT_TRUE(splitter.Register());
    EXPECT_TRUE(splitter.IsEnabled());
    ASSERT_EQ(splitter.Resolve(), &splitter);
    ASSERT_TRUE(splitter.Start());
    uint8_t out[6] = {};
    int32_t count = 0;
    EXPECT_EQ(splitter.Read(out, 2, 0, &count), SI_OK);
    EXPECT_EQ(count, 2);
    // The octal escapes are the bytes 1 to 6, the two lines of three bytes one after the other.
    EXPECT_EQ(0, std::memcmp(out, "\1\2\3\4\5\6", 6));
    EXPECT_EQ(splitter.Read(out, 2, 0, &count), SI_END_OF_PAGE);
    splitter.End();
    EXPECT_EQ(source.ends, 1);
    splitter.Close();
}

TEST(DuplexSplitter, UnlinkedStageAnswersWithoutAnUpstream)
{
    DuplexSplitter splitter;
    uint8_t out[4];
    int32_t count = 0;
    EXPECT_FALSE(splitter.Start());
    // Without a source, Start and Read answer with a failure and End does nothing harmful.
    // Register still succeeds and counts no sides, unlike the planar stage, which refuses to
    // register unlinked.
    EXPECT_EQ(splitter.Read(out, 1, 0, &count), SI_ERR_UNKNOWN);
    splitter.End();
    EXPECT_TRUE(splitter.Register());
    EXPECT_EQ(splitter.GetSensorSides(), 0);
}

}  // namespace
