// The descreen stage on a 3 x 3 image whose result was worked out by hand: the kernel
// [[1,1,1],[1,3,1],[1,1,1]] / 11, rounded down, with repeated edges; gray and interleaved colour.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/pipeline/Descreen.h"
#include "core/property/Property.h"

namespace {

// An upstream that hands out its lines one side, then 20, with the format properties the stage reads.
class LineSource : public ImageSource {
public:
    // pageLines is the length announced through the scan length property. The lines really
    // delivered are those in page, which a test may fill with fewer. lineBytes has to match the
    // size of the rows put there.
    LineSource(int32_t mode, int32_t bitsPerPixel, int32_t lineBytes, int32_t pageLines, int32_t chunkyValue)
        : mode_(SI_PROP_COLOR_MODE, SI_ACCESS_READ_WRITE, mode),
          bits_(SI_PROP_BITS_PER_PIXEL, SI_ACCESS_READ_ONLY, bitsPerPixel),
          bytes_(SI_PROP_WIDTH_IN_BYTES, SI_ACCESS_READ_ONLY, lineBytes),
          length_(SI_PROP_SCAN_LENGTH, SI_ACCESS_READ_WRITE, pageLines),
          chunky_(SI_PROP_CHUNKY, SI_ACCESS_READ_ONLY, chunkyValue)
    {
        AddProperty(&mode_);
        AddProperty(&bits_);
        AddProperty(&bytes_);
        AddProperty(&length_);
        AddProperty(&chunky_);
    }
    // The members are destroyed before the base class, so the properties are taken out of the
    // owner while they still exist.
    ~LineSource() { RemoveProperties(); }

    bool Start() override
    {
        // Rewinds to the first line, so a second Start would deliver the same page again.
        next = 0;
        return true;
    }
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t, int32_t* linesRead) override
    {
        *linesRead = 0;
        // The end is reported by a call of its own with a count of 0, never together with lines. A
        // page of 3 read in twos gives 2, then 1, then the end.
        if (next >= page.size())
            return SI_END_OF_PAGE;
        const size_t n = std::min<size_t>(lines, page.size() - next);
        for (size_t i = 0; i < n; ++i, ++next) {
            std::memcpy(buffer, page[next].data(), page[next].size());
            buffer += page[next].size();
        }
        *linesRead = static_cast<int32_t>(n);
        return SI_OK;
    }
    // Counted so that a test can see that the stage passes End on to its source.
    void End() override { ++ends; }

    std::vector<std::vector<uint8_t>> page;
    size_t next = 0;
    int32_t ends = 0;

private:
    SingleInt mode_, bits_, bytes_, length_, chunky_;
};

struct Filter {
    explicit Filter(LineSource& source, bool on = true)
    {
        // The order matters: the descreen property can be looked up once Register has added it,
        // and Resolve comes after the switch is set so that it sees the chosen value.
        descreen.SetSource(&source);
        // EXPECT and not ASSERT, because a fatal assertion returns from the function, which a
        // constructor does not allow.
        EXPECT_TRUE(descreen.Register());
        descreen.FindOwnProperty(SI_PROP_DESCREEN)->SetInt(on ? 1 : 0);
        descreen.Resolve();
    }
    // The tests declare the source before the filter, so the filter goes first and its source is
    // still alive here.
    ~Filter() { descreen.RemoveProperties(); }
    // Reads chunk lines at a time until 20; every line the stage gave.
    std::vector<std::vector<uint8_t>> ReadAll(int32_t lineBytes, uint32_t chunk)
    {
        std::vector<std::vector<uint8_t>> lines;
        std::vector<uint8_t> out(static_cast<size_t>(lineBytes) * chunk);
        // Bounds the loop so that a stage that never reports the end fails the test instead of
        // hanging it. The largest page here has 5 lines, far below 100 reads.
        for (int guard = 0; guard < 100; ++guard) {
            // Starts at -1 so that a Read that reports the end without writing the count fails the
            // check for 0.
            int32_t count = -1;
            const int32_t result = descreen.Read(out.data(), chunk, 0, &count);
            if (result == SI_END_OF_PAGE) {
                EXPECT_EQ(count, 0);
                return lines;
            }
            EXPECT_EQ(result, SI_OK);
            for (int32_t i = 0; i < count; ++i)
                lines.emplace_back(out.begin() + i * lineBytes, out.begin() + (i + 1) * lineBytes);
        }
        ADD_FAILURE() << "no end of page";
        return lines;
    }
    Descreen descreen;
};

const uint8_t kGray[3][3] = {{10, 20, 30}, {40, 50, 60}, {70, 80, 90}};
// Worked out by hand, e.g. the top left: (10+10+20) x 2 + (40+40+50) + 2 x 10 = 230, / 11 = 20.
const uint8_t kGrayFiltered[3][3] = {{20, 28, 35}, {42, 50, 57}, {64, 71, 79}};
// 255 minus the gray image: 255 - 230/11 = 234.09 gives 234, and so on.
const uint8_t kInverseFiltered[3][3] = {{234, 226, 219}, {212, 205, 197}, {190, 183, 175}};

TEST(Descreen, GrayMatchesTheHandComputedResultWhateverTheReadSize)
{
    // The sizes lie below, at and above the page's 3 lines. Filtering a line needs the one below
    // it, so the stage must carry lines from one read to the next, and the result may not depend
    // on where the reads fall.
    for (uint32_t chunk : {1u, 2u, 3u, 10u}) {
        LineSource source(1, 8, 3, 3, 1);
        for (const auto& row : kGray)
            source.page.emplace_back(row, row + 3);
        Filter filter(source);
        ASSERT_TRUE(filter.descreen.IsEnabled());
        ASSERT_TRUE(filter.descreen.Start());
        const auto lines = filter.ReadAll(3, chunk);
        ASSERT_EQ(lines.size(), 3u) << "a page of 3 lines gives 3 lines, then 20; reads of " << chunk;
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                EXPECT_EQ(lines[y][x], kGrayFiltered[y][x]) << "line " << y << " byte " << x << ", reads of " << chunk;
        filter.descreen.End();
        EXPECT_EQ(source.ends, 1);
    }
}

TEST(Descreen, ColourChannelsAreFilteredApart)
{
    // Red is the gray image, green its inverse, blue uniform (which must stay unchanged).
    LineSource source(2, 24, 9, 3, 1);
    // Builds each line pixel by pixel as red, green, blue: the first starts 10, 245, 100, 20, 235,
    // 100. A filter that mixed neighbouring bytes would spoil the uniform blue.
    for (const auto& row : kGray) {
        std::vector<uint8_t> line;
        for (int x = 0; x < 3; ++x) {
            line.push_back(row[x]);
            line.push_back(static_cast<uint8_t>(255 - row[x]));
            line.push_back(100);
        }
        source.page.push_back(line);
    }
    Filter filter(source);
    ASSERT_TRUE(filter.descreen.IsEnabled());
    ASSERT_TRUE(filter.descreen.Start());
    const auto lines = filter.ReadAll(9, 2);
    ASSERT_EQ(lines.size(), 3u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) {
            EXPECT_EQ(lines[y][3 * x], kGrayFiltered[y][x]) << y << " " << x;
            EXPECT_EQ(lines[y][3 * x + 1], kInverseFiltered[y][x]) << y << " " << x;
            // The weights add up to 11, so a uniform channel gives 11 x 100 / 11 = 100 with
            // nothing lost to rounding.
            EXPECT_EQ(lines[y][3 * x + 2], 100) << y << " " << x;
        }
    filter.descreen.End();
}

TEST(Descreen, OnlyGrayAndInterleavedColourAreFiltered)
{
    struct Case {
        const char* what;
        int32_t mode;
        int32_t chunky;
        bool on;
        bool enabled;
    };
    // Gray is listed with chunky 0 to show that the layout counts for colour alone; the last case
    // has a valid format and fails on the switch.
    const Case cases[] = {
        {"gray", 1, 0, true, true},           {"interleaved colour", 2, 1, true, true},
        {"planar colour", 2, 0, true, false}, {"line art", 0, 1, true, false},
        {"switched off", 1, 1, false, false},
    };
    for (const Case& c : cases) {
        LineSource source(c.mode, 8, 3, 3, c.chunky);
        Filter filter(source, c.on);
        EXPECT_EQ(filter.descreen.IsEnabled(), c.enabled) << c.what;
        // Resolve returns the stage itself when it takes part and its source when it does not, so
        // a reader connects past a disabled stage. The cast gives both branches the type
        // ImageSource*.
        EXPECT_EQ(filter.descreen.Resolve(), c.enabled ? static_cast<ImageSource*>(&filter.descreen) : &source) << c.what;
    }
}

TEST(Descreen, APageEndingShortStillDeliversTheLineHeldBack)
{
    // The page was to have 3 lines; the device ends it after 2. The second line is the bottom edge.
    LineSource source(1, 8, 3, 3, 1);
    source.page.emplace_back(kGray[0], kGray[0] + 3);
    source.page.emplace_back(kGray[1], kGray[1] + 3);
    Filter filter(source);
    ASSERT_TRUE(filter.descreen.Start());
    const auto lines = filter.ReadAll(3, 5);
    ASSERT_EQ(lines.size(), 2u);
    // Byte 0 of the second line: row 0's sum 40, row 1's sum 130 twice (repeated below), and
    // 2 x 40 for the centre: 380 / 11 = 34.
    EXPECT_EQ(lines[1][0], 34);
    // The top line has both of its neighbours, so the early end does not change it: 230 / 11 = 20,
    // as on the full page.
    EXPECT_EQ(lines[0][0], 20);
}

TEST(Descreen, AUniformImageStaysUnchanged)
{
    // 5 lines read in threes leave a shorter last read. Edges must repeat the border pixels: zeros
    // outside the image would darken the rim, while repeated ones keep 11 x 77 / 11 = 77.
    LineSource source(1, 8, 4, 5, 1);
    for (int y = 0; y < 5; ++y)
        source.page.emplace_back(4, 77);
    Filter filter(source);
    ASSERT_TRUE(filter.descreen.Start());
    const auto lines = filter.ReadAll(4, 3);
    ASSERT_EQ(lines.size(), 5u);
    for (const auto& line : lines)
        EXPECT_EQ(line, std::vector<uint8_t>(4, 77));
}

}  // namespace
