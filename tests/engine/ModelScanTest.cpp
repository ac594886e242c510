// The model's scan, feed and eject sequences against the in-process device model: what a scan
// start programs, the lines a page delivers, the end-of-page cut, jams, pull-outs and a device
// that goes away, and that every failure leaves the scanner lock free and the motor off.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <utility>
#include <vector>

#include "core/api/QuarnProps.h"
#include "core/os/OSMutex.h"
#include "core/os/OSTime.h"
#include "core/port/DeviceIOException.h"
#include "core/property/Property.h"
#include "engine/gl841/GL841.h"
#include "engine/sensor/CISModule.h"
#include "tests/engine/ModelBench.h"

namespace modeltest {
namespace {

// The shipped controller, remembering the last value of each setting the model handed it.
class RecordingGL841 : public GL841 {
public:
    // The constructor forwards whatever it is given, so the argument list is fixed by the GL841
    // constructor and by the call in CreateController, not here.
    template <typename... Args>
    explicit RecordingGL841(Args&&... args) : GL841(std::forward<Args>(args)...)
    {
        feedWaitLimitMs_ = 1000;  // the chip's own stop wait, short for a stuck motor
    }
    // The setters note the value before they call the base class, so the record holds what the
    // model asked for even when the base call throws because the device is gone.
    void SetLineCount(uint32_t lines) override { lineCount = lines; GL841::SetLineCount(lines); }
    void SetPixelsPerLine(uint32_t pixels) override { pixels_ = pixels; GL841::SetPixelsPerLine(pixels); }
    void SetThreshold(int threshold) override { threshold_ = threshold; GL841::SetThreshold(threshold); }
    void SetDirection(bool forward) override { forward_ = forward; GL841::SetDirection(forward); }
    void SetFeedLength(uint32_t lines) override { feedLength = lines; GL841::SetFeedLength(lines); }
    void SetShadingEnabled(bool on) override { shading = on; GL841::SetShadingEnabled(on); }
    // motorPower is the last request and not a reading from the chip. The cases use it to check
    // that a failed feed or eject still asked for the motor to be switched off.
    void SetMotorPower(bool on) override
    {
        motorPower = on;
        if (on)
            ++motorOns;
        GL841::SetMotorPower(on);
    }
    void SetGrayChannel(int channel) override { grayChannel = channel; GL841::SetGrayChannel(channel); }
    // The mask keeps the index inside the four-entry array. An empty table is recorded as well and
    // replaces the earlier one, which is how GammaTablesFromToneOrCustom recognizes a neutral
    // curve.
    bool SetGammaTable(int channel, const std::vector<uint16_t>& table) override
    {
        gamma[channel & 3] = table;
        return GL841::SetGammaTable(channel, table);
    }
    // Counts the calls and does not keep the speed; FeedOfZeroMovesNothing compares the count
    // before and after a feed.
    void SetStartSpeed(float speed) override { ++startSpeeds; GL841::SetStartSpeed(speed); }
    void StartFeed() override { ++feeds; GL841::StartFeed(); }
    // While stuckMotor is set the motor reads as busy whatever the chip says, so a wait in the
    // model can end only through its own time limit.
    bool IsMotorBusy() override { return stuckMotor || GL841::IsMotorBusy(); }

    uint32_t lineCount = 0, pixels_ = 0, feedLength = 0;
    // grayChannel starts at -1, which is none of the codes GrayChannelCodes expects, so a scan
    // start that never sets the channel can't pass by accident.
    int threshold_ = 0, grayChannel = -1, motorOns = 0, startSpeeds = 0, feeds = 0;
    bool forward_ = true, shading = false, motorPower = false, stuckMotor = false;
    std::vector<uint16_t> gamma[4];
};

// Puts the recording controller in place of the shipped one through CreateController and shortens
// the motor wait, while the scan, feed and eject sequences under test stay those of the base
// class.
class RecordingQuarn : public BenchQuarn {
public:
    Controller* CreateController(DevicePort* port) override
    {
        // Without a port there is nothing to build on: null is returned and chip keeps its
        // previous value.
        if (port == nullptr)
            return nullptr;
        // The sensor module and the analog front end are dereferenced here, so both must exist
        // before the controller is created.
        chip = new RecordingGL841(*GetCISModule(), *GetAnalogFrontEnd(), *port, uint32_t(GetSensorCount()),
                                  GetMaxLineRate(), GetDummyPixelFlag());
        return chip;
    }
    // Short bounds so that a stuck motor ends a case quickly.
    uint32_t MotorWaitLimitMs(float) override { return waitLimitMs; }
    // Whether another thread can take the scanner lock at once: every path must let it go.
    bool LockIsFree()
    {
        bool free = false;
        // The attempt is made on a second thread because a lock that lets its owner in again would
        // look free to the calling thread even if it had been left held. The join comes before the
        // return, so the result is written by the time it is read.
        std::thread([&] {
            // A wait of 0 makes this a single try, and a result of 0 means the lock was obtained.
            // It is then given back at once, so the probe leaves the lock as it found it.
            free = ScannerLock()->Lock(0) == 0;
            if (free)
                ScannerLock()->Unlock();
        }).join();
        return free;
    }

    // Lets a case hold the very lock the model uses; StartScanWhileAnotherThreadHoldsTheLockFails
    // needs it.
    OSMutex* ScannerLockForTest() { return ScannerLock(); }

    // A plain pointer to the controller handed out by CreateController. It is not deleted here and
    // must not be used once that controller is gone.
    RecordingGL841* chip = nullptr;
    // Read again at every MotorWaitLimitMs call, so a case can shorten the wait after the model is
    // open, as the stuck-motor case does with 500.
    uint32_t waitLimitMs = 2000;
};

struct Frame {
    int32_t dpi, mode, bitsPerChannel, width, length;
};

// Each case gets an open model with default properties and shading data marked valid, then changes
// just the settings it is about.
class ModelScan : public ModelBench {
protected:
    void SetUp() override
    {
        quarn_ = OpenModel<RecordingQuarn>();
        ASSERT_TRUE(quarn_->IsOpen());
        quarn_->ResetProperties();
        quarn_->SetShadingValid(true);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp stopped at a failed assertion, hence the null check before
        // the properties are put back.
        if (quarn_)
            quarn_->ResetProperties();
    }

    void Set(uint16_t id, int32_t value)
    {
        Property* p = quarn_->FindProperty(id);
        // A failed ASSERT leaves only this helper, not the calling case: the case is marked as
        // failed but runs on with the old value.
        ASSERT_NE(p, nullptr) << id;
        ASSERT_TRUE(p->SetInt(value)) << id << " := " << value;
    }
    int32_t Get(uint16_t id) { return quarn_->FindProperty(id)->GetInt(); }

    void SetFrame(const Frame& f)
    {
        Set(SI_PROP_X_RESOLUTION, f.dpi);
        Set(SI_PROP_COLOR_MODE, f.mode);
        // For line art the frame's bit depth is not handed over, so the 1 in those cases is there
        // just for the reader.
        if (f.mode != SI_COLOR_MODE_LINEART)
            Set(SI_PROP_BITS_PER_CHANNEL, f.bitsPerChannel);
        Set(SI_PROP_SCAN_WIDTH, f.width);
        Set(SI_PROP_SCAN_LENGTH, f.length);
    }

    // Reads until the page ends (or maxLines); the result of the last read.
    int32_t ReadPage(uint32_t* total, uint32_t chunk = 64, uint32_t maxLines = 2000000)
    {
        // Read counts in lines, so the buffer must hold chunk times the bytes of a line. An 8-bit
        // colour line of 2592 pixels takes 7776 bytes, and 64 of them 497664. The frame has to be
        // set before this, since the stride is taken once.
        const uint32_t stride = uint32_t(Get(SI_PROP_WIDTH_IN_BYTES));
        std::vector<uint8_t> buffer(size_t(stride) * chunk);
        *total = 0;
        int32_t result = SI_OK;
        int idle = 0;
        // The limit is tested between reads, so the total can pass it by up to chunk - 1 lines:
        // with reads of 32 and a limit of 5000, 156 full reads give 4992 and one more gives 5024.
        while (*total < maxLines) {
            int32_t got = 0;
            result = quarn_->Read(buffer.data(), chunk, 0, &got);
            // Lines that came with a result other than SI_OK would not be counted. The exact
            // totals in the cases therefore also require that the last lines arrive with SI_OK and
            // the end of the page is reported by a later read.
            if (result != SI_OK)
                break;
            *total += uint32_t(got);
            idle = got == 0 ? idle + 1 : 0;
            // Gives up after 10001 empty reads in a row. The result is then still SI_OK, so a case
            // that waits for SI_END_OF_PAGE fails and does not hang.
            if (idle > 10000)
                break;
        }
        return result;
    }

    std::unique_ptr<RecordingQuarn> quarn_;
};

// Settings at scan start as they reach the controller, and the lines each page delivers.
struct ScanCase {
    const char* name;
    Frame frame;
    int32_t reverse, threshold;
    // Expected pixel count at the controller. Line art is rounded up to whole bytes of 8 pixels,
    // so 1001 becomes 1008 while 64 stays; gray keeps 1001.
    uint32_t pixels;
    // Expected threshold at the controller, the signed property plus 128: -127 gives 1, 0 gives
    // 128 and 127 gives 255.
    int threshold_;
};

// GoogleTest finds this function by argument lookup and prints the name with a failing case. The
// suite below has no name generator, so its cases are otherwise known just by their index.
void PrintTo(const ScanCase& c, std::ostream* os)
{
    *os << c.name;
}

class ScanPrograms : public ModelScan, public ::testing::WithParamInterface<ScanCase> {};

TEST_P(ScanPrograms, ProgramTheControllerAndDeliverTheLength)
{
    const ScanCase c = GetParam();
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    SetFrame(c.frame);
    Set(SI_PROP_REVERSE_FEED, c.reverse);
    Set(SI_PROP_THRESHOLD, c.threshold);
    ASSERT_TRUE(quarn_->StartScan());
    RecordingGL841& chip = *quarn_->chip;
    EXPECT_EQ(chip.lineCount, uint32_t(c.frame.length));
    EXPECT_EQ(chip.pixels_, c.pixels);
    EXPECT_EQ(chip.threshold_, c.threshold_);
    EXPECT_EQ(chip.forward_, c.reverse == 0);
    // Until an end of page is found, the detected length reports the length that was asked for.
    EXPECT_EQ(Get(SI_PROP_EOP_DETECTED_LENGTH), c.frame.length);
    EXPECT_TRUE(chip.motorPower);
    uint32_t total = 0;
    EXPECT_EQ(ReadPage(&total), SI_END_OF_PAGE);
    EXPECT_EQ(total, uint32_t(c.frame.length));
    // A read after the page ended delivers nothing and says so again.
    int32_t got = 7;
    std::vector<uint8_t> line(size_t(Get(SI_PROP_WIDTH_IN_BYTES)));
    EXPECT_EQ(quarn_->Read(line.data(), 1, 0, &got), SI_END_OF_PAGE);
    // The count went in as 7, so a zero shows that Read wrote it and did not merely leave it
    // alone.
    EXPECT_EQ(got, 0);
    quarn_->EndScan();
    EXPECT_FALSE(chip.motorPower);
    EXPECT_TRUE(quarn_->LockIsFree());
}

// After the frame come the reverse flag and the threshold property, then the pixels and the
// threshold expected at the controller. The frames run from a single pixel on a single line to
// 5184 pixels, the full line of the sensor.
INSTANTIATE_TEST_SUITE_P(
    Frames, ScanPrograms,
    ::testing::Values(
        ScanCase{"Color100", {100, SI_COLOR_MODE_COLOR, 8, 850, 120}, 0, 0, 850, 128},
        ScanCase{"Gray300Odd", {300, SI_COLOR_MODE_GRAY, 8, 1001, 90}, 0, 0, 1001, 128},
        ScanCase{"LineArtRoundsUpTo8", {300, SI_COLOR_MODE_LINEART, 1, 1001, 60}, 0, -127, 1008, 1},
        ScanCase{"LineArtTopThreshold", {200, SI_COLOR_MODE_LINEART, 1, 64, 40}, 0, 127, 64, 255},
        ScanCase{"Gray16Bits", {150, SI_COLOR_MODE_GRAY, 16, 300, 50}, 0, 0, 300, 128},
        ScanCase{"ReverseColor", {100, SI_COLOR_MODE_COLOR, 8, 200, 30}, 1, 0, 200, 128},
        ScanCase{"OneLine", {100, SI_COLOR_MODE_GRAY, 8, 1, 1}, 0, 0, 1, 128},
        ScanCase{"WholeWidth600", {600, SI_COLOR_MODE_GRAY, 8, 5184, 20}, 0, 0, 5184, 128}));

TEST_F(ModelScan, GrayChannelCodes)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    SetFrame({100, SI_COLOR_MODE_GRAY, 8, 100, 2});
    // The property value is the index: 0 must reach the controller as 4, and 1, 2 and 3 as 0, 1
    // and 2.
    const int codes[] = {4, 0, 1, 2};
    for (int property = 0; property < 4; ++property) {
        Set(SI_PROP_GRAY_CHANNEL, property);
        ASSERT_TRUE(quarn_->StartScan());
        EXPECT_EQ(quarn_->chip->grayChannel, codes[property]) << property;
        quarn_->EndScan();
    }
}

TEST_F(ModelScan, UnlimitedLengthProgramsTheOpenCountAndEndsAtThePaperEnd)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    SetFrame({100, SI_COLOR_MODE_GRAY, 8, 200, 100});
    Set(SI_PROP_UNLIMITED_LENGTH, 1);
    Set(SI_PROP_END_OF_PAGE_DETECT, 1);
    ASSERT_TRUE(quarn_->StartScan());
    // As an unsigned value this is 0xFFFFFFF0, or 4294967280 lines, so the line count itself never
    // ends the page and the paper has to.
    EXPECT_EQ(quarn_->chip->lineCount, uint32_t(-16));
    EXPECT_EQ(Get(SI_PROP_EOP_DETECTED_LENGTH), 1000000);
    uint32_t total = 0;
    EXPECT_EQ(ReadPage(&total, 32, 5000), SI_END_OF_PAGE);
    EXPECT_TRUE(quarn_->EndOfPageSeen());
    // The chart is a letter sheet: 11 inches at 100 dpi, the cut a little beyond its end.
    EXPECT_GT(total, 1000u);
    EXPECT_LT(total, 1300u);
    // The 1000000 reported at the start has by now been replaced with the length at which the page
    // was cut.
    EXPECT_EQ(uint32_t(Get(SI_PROP_EOP_DETECTED_LENGTH)), quarn_->GetPageLength());
    EXPECT_EQ(total, quarn_->GetPageLength());
    quarn_->EndScan();
    EXPECT_TRUE(quarn_->LockIsFree());
}

TEST_F(ModelScan, NoPaperCheckInTheFirstInch)
{
    // Without a sheet the sensor reads uncovered from the start; the page is still not cut
    // before an inch of lines was delivered.
    SetFrame({300, SI_COLOR_MODE_GRAY, 8, 100, 2000});
    Set(SI_PROP_END_OF_PAGE_DETECT, 1);
    Set(SI_PROP_EOP_ADJUST, -100);
    ASSERT_TRUE(quarn_->StartScan());
    uint32_t total = 0;
    // Fifteen reads of 20 give 300 lines, which is not yet more than an inch at 300 dpi; the
    // sixteenth makes it 320.
    EXPECT_EQ(ReadPage(&total, 20), SI_END_OF_PAGE);
    EXPECT_TRUE(quarn_->EndOfPageSeen());
    // The first check comes after more than 300 lines: 320 with reads of 20; an extra length
    // of 0 (never negative) cuts the page at the lines the chip scanned.
    EXPECT_GE(total, 301u);
    EXPECT_LT(total, 2000u);
    EXPECT_EQ(total, quarn_->GetPageLength());
    quarn_->EndScan();
}

TEST_F(ModelScan, PulledOutMidScanCutsThePage)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    SetFrame({100, SI_COLOR_MODE_GRAY, 8, 200, 1100});
    Set(SI_PROP_END_OF_PAGE_DETECT, 1);
    ASSERT_TRUE(quarn_->StartScan());
    uint32_t total = 0;
    // 200 lines at 100 dpi are two inches, past the first inch in which the paper is not checked,
    // so the removal that follows can be noticed.
    EXPECT_EQ(ReadPage(&total, 50, 200), SI_OK);
    sim_.RemovePage();
    uint32_t rest = 0;
    EXPECT_EQ(ReadPage(&rest, 50), SI_END_OF_PAGE);
    EXPECT_TRUE(quarn_->EndOfPageSeen());
    // Well short of the 1100 lines asked for, which shows that the page was cut and did not run to
    // its full length.
    EXPECT_LT(total + rest, 600u);
    quarn_->EndScan();
    EXPECT_TRUE(quarn_->LockIsFree());
}

TEST_F(ModelScan, UnplugMidScanThrowsAndFreesTheLock)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    SetFrame({100, SI_COLOR_MODE_GRAY, 8, 200, 500});
    ASSERT_TRUE(quarn_->StartScan());
    uint32_t total = 0;
    EXPECT_EQ(ReadPage(&total, 50, 100), SI_OK);
    sim_.Unplug();
    // The lock is probed after each of the three throwing calls, so a lock left held is pinned to
    // the call that kept it.
    EXPECT_THROW(ReadPage(&total, 50), DeviceIOException);
    EXPECT_TRUE(quarn_->LockIsFree());
    EXPECT_THROW(quarn_->EndScan(), DeviceIOException);
    EXPECT_TRUE(quarn_->LockIsFree());
    EXPECT_THROW(quarn_->FeedPaperOut(), DeviceIOException);
    EXPECT_TRUE(quarn_->LockIsFree());
    // The device is back before TearDown resets the properties and the model is destroyed.
    sim_.Plug();
}

TEST_F(ModelScan, ShadingNeedsValidDataAndHeldMotorSkipsOneScan)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    SetFrame({100, SI_COLOR_MODE_GRAY, 8, 100, 2});
    Set(SI_PROP_SHADING_ENABLE, 1);
    Set(SI_PROP_MOTOR_ENABLE, 1);
    quarn_->SetShadingValid(false);
    // The hold outranks the enabled motor property for one scan. Nothing clears it here, so the
    // second start shows that the first one used it up.
    quarn_->HoldMotorForNextScan();
    ASSERT_TRUE(quarn_->StartScan());
    EXPECT_FALSE(quarn_->chip->shading);
    EXPECT_FALSE(quarn_->chip->motorPower);
    quarn_->EndScan();
    quarn_->SetShadingValid(true);
    ASSERT_TRUE(quarn_->StartScan());
    EXPECT_TRUE(quarn_->chip->shading);
    EXPECT_TRUE(quarn_->chip->motorPower);
    quarn_->EndScan();
}

TEST_F(ModelScan, StartScanWhileAnotherThreadHoldsTheLockFails)
{
    SetFrame({100, SI_COLOR_MODE_GRAY, 8, 100, 2});
    std::atomic<bool> held{false}, release{false};
    std::thread holder([&] {
        held = quarn_->ScannerLockForTest()->Lock(1000) == 0;
        while (!release)
            OSSleep(10);
        quarn_->ScannerLockForTest()->Unlock();
    });
    // Waits until the other thread really owns the lock; otherwise StartScan could get there first
    // and succeed.
    while (!held)
        OSSleep(10);
    // A busy lock is reported as false by StartScan and as a communication error by Read. These
    // checks must not return early: destroying the thread object before the join would terminate
    // the process.
    EXPECT_FALSE(quarn_->StartScan());
    int32_t got = 0;
    uint8_t byte = 0;
    EXPECT_EQ(quarn_->Read(&byte, 1, 0, &got), SI_ERR_COMMUNICATION);
    release = true;
    holder.join();
    EXPECT_TRUE(quarn_->LockIsFree());
}

// The controller table from a tone curve: each output level's first input position.
TEST(ControllerLut, FirstPositionOfEachLevel)
{
    std::vector<uint16_t> table;
    std::vector<uint8_t> identity(1024);
    // Every output level covers four of the 1024 inputs, so level v is first reached at v * 4. The
    // factor 64 stretches the 10-bit position to 16 bits: level 255 is at 1020 * 64 = 65280.
    for (size_t k = 0; k < identity.size(); ++k)
        identity[k] = uint8_t(k / 4);
    Quillfern::BuildControllerLut(identity, table);
    ASSERT_EQ(table.size(), 256u);
    for (uint32_t v = 0; v < 256; ++v)
        EXPECT_EQ(table[v], v * 4 * 64) << v;

    // A curve that jumps from 0 to 10 and stops at 100: the skipped levels repeat the last
    // position, the unreached ones are 0xFFFF.
    std::vector<uint8_t> jump(1024, 0);
    // From input 100 the curve climbs one level every 8 inputs: 10 at 100, 11 at 108 and 100 at
    // 820, where it stays. Levels 1 to 9 are jumped over and levels above 100 are never reached.
    for (size_t k = 100; k < jump.size(); ++k)
        jump[k] = uint8_t(std::min<size_t>(10 + (k - 100) / 8, 100));
    Quillfern::BuildControllerLut(jump, table);
    EXPECT_EQ(table[0], 0);
    for (uint32_t v = 1; v < 10; ++v)
        EXPECT_EQ(table[v], 0) << v;
    EXPECT_EQ(table[10], 100 * 64);
    EXPECT_EQ(table[11], 108 * 64);
    EXPECT_EQ(table[100], (100 + 90 * 8) * 64);
    for (uint32_t v = 101; v < 256; ++v)
        EXPECT_EQ(table[v], 0xFFFF) << v;
}

TEST_F(ModelScan, GammaTablesFromToneOrCustom)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    SetFrame({100, SI_COLOR_MODE_COLOR, 8, 100, 2});
    // The default gamma of 1.8 gives a built table.
    ASSERT_TRUE(quarn_->StartScan());
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(quarn_->chip->gamma[c].size(), 256u);
        EXPECT_EQ(quarn_->chip->gamma[c][0], 0);
        // 128 * 256 = 32768 is where a straight line reaches level 128, so a smaller position
        // means the curve is lifted.
        EXPECT_LT(quarn_->chip->gamma[c][128], 128 * 256) << "a lifted curve reaches the middle level early";
    }
    quarn_->EndScan();

    // Neutral is a gamma of exactly 1.0: every value the property snaps onto that step is, and
    // the next step is not.
    struct GammaCase {
        float asked;
        bool neutral;
    };
    for (const GammaCase g : {GammaCase{1.0f, true}, GammaCase{0.96f, true}, GammaCase{1.04f, true},
                              GammaCase{float(2 + 8) / 10.0f, true}, GammaCase{1.1f, false}, GammaCase{0.9f, false}}) {
        ASSERT_TRUE(quarn_->FindProperty(SI_PROP_GAMMA)->SetFloat(g.asked));
        ASSERT_TRUE(quarn_->StartScan());
        // The scan before this loop left full tables in the record, so an empty one here must have
        // been handed over by the model for this scan.
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(quarn_->chip->gamma[c].empty(), g.neutral) << "gamma " << g.asked << " channel " << c;
        quarn_->EndScan();
    }
    // Back to neutral, so that the inversion is the only tone setting at work in the next scan.
    ASSERT_TRUE(quarn_->FindProperty(SI_PROP_GAMMA)->SetFloat(1.0f));

    Set(SI_PROP_INVERT, 1);
    ASSERT_TRUE(quarn_->StartScan());
    for (int c = 0; c < 3; ++c) {
        ASSERT_EQ(quarn_->chip->gamma[c].size(), 256u);
        // The inverted curve falls from 255 to 0: level 255 is there at position 0, and level 0
        // first appears at input 1020 of 1024, which is 1020 * 64 = 255 * 256.
        EXPECT_EQ(quarn_->chip->gamma[c][0], 255 * 256);
        EXPECT_EQ(quarn_->chip->gamma[c][255], 0);
    }
    quarn_->EndScan();
    Set(SI_PROP_INVERT, 0);

    // A custom red table wins over the tone settings.
    std::vector<uint16_t> custom(256);
    for (size_t i = 0; i < custom.size(); ++i)
        custom[i] = uint16_t(i * 3);
    SIProperty record{};
    quarn_->FindProperty(SI_PROP_GENESYS_LUT_RED)->Describe(&record);
    // The first slot takes the number of entries and the second the address of the table, which
    // stays alive until the comparison below.
    record.slots[0] = 256;
    record.slots[1] = reinterpret_cast<uintptr_t>(custom.data());
    ASSERT_TRUE(quarn_->FindProperty(SI_PROP_GENESYS_LUT_RED)->Apply(&record));
    // A gamma of 2.0 would give a built table of its own, so finding the custom values in the
    // controller proves which one takes precedence.
    quarn_->FindProperty(SI_PROP_GAMMA)->SetFloat(2.0f);
    ASSERT_TRUE(quarn_->StartScan());
    EXPECT_EQ(quarn_->chip->gamma[0], custom);
    quarn_->EndScan();
}

// Feeds and ejects: distances, the sheet leaving, and waits that end when it does not.
TEST_F(ModelScan, FeedOfZeroMovesNothing)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    Set(SI_PROP_Y_OFFSET, 0);
    const int64_t steps = sim_.MotorSteps();
    const int speeds = quarn_->chip->startSpeeds;
    quarn_->Feed();
    EXPECT_EQ(quarn_->chip->feeds, 0);
    // The start speed is still programmed for a feed of zero length; just the feed itself is left
    // out.
    EXPECT_EQ(quarn_->chip->startSpeeds, speeds + 1);
    EXPECT_EQ(sim_.MotorSteps(), steps);
}

TEST_F(ModelScan, FeedMovesTheSheetByTheTopOffset)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    Set(SI_PROP_X_RESOLUTION, 100);
    Set(SI_PROP_Y_OFFSET, 100);
    const double before = sim_.PaperPosition();
    quarn_->Feed();
    EXPECT_EQ(quarn_->chip->feedLength, 100u);
    // 100 lines at 100 dpi are one inch of travel, and a tenth of an inch either way is accepted.
    EXPECT_NEAR(sim_.PaperPosition() - before, 1.0, 0.1);
    EXPECT_FALSE(quarn_->chip->motorPower);
    EXPECT_TRUE(quarn_->LockIsFree());
}

TEST_F(ModelScan, EjectLengths)
{
    struct Case {
        bool sheet;
        int32_t reverse;
        uint32_t lines;
    };
    // 14 inches with a sheet or backwards, else the eject length at 100 dpi.
    const uint32_t ejectLines = uint32_t(std::trunc(quarn_->GetEjectLength() * 100));
    for (const Case& c : {Case{true, 0, 1400}, Case{false, 0, ejectLines}, Case{false, 1, 1400}}) {
        // Clears the paper path first, so that a sheet from the previous round can't decide the
        // length of this one.
        sim_.RemovePage();
        if (c.sheet)
            sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
        Set(SI_PROP_REVERSE_FEED, c.reverse);
        quarn_->FeedPaperOut();
        EXPECT_EQ(quarn_->chip->feedLength, c.lines) << c.sheet << c.reverse;
        EXPECT_FALSE(sim_.PaperSensorCovered());
        EXPECT_FALSE(quarn_->chip->motorPower);
    }
}

TEST_F(ModelScan, JammedSheetEndsTheEjectWithAnError)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    std::string error;
    ASSERT_TRUE(sim_.InjectFault("jam", 1, &error)) << error;
    EXPECT_THROW(quarn_->FeedPaperOut(), DeviceIOException);
    EXPECT_FALSE(quarn_->chip->motorPower);
    EXPECT_TRUE(quarn_->LockIsFree());
    // Removes the jam so that it does not outlast the case.
    sim_.ClearFaults();
}

TEST_F(ModelScan, StuckMotorEndsFeedAndEjectWithinTheBound)
{
    sim_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
    Set(SI_PROP_X_RESOLUTION, 100);
    Set(SI_PROP_Y_OFFSET, 50);
    quarn_->chip->stuckMotor = true;
    quarn_->waitLimitMs = 500;
    const uint32_t start = OSGetTickCount();
    EXPECT_THROW(quarn_->Feed(), DeviceIOException);
    EXPECT_THROW(quarn_->FeedPaperOut(), DeviceIOException);
    // Both calls wait up to 500 ms. Even with a further 1000 ms each for the chip's own stop wait
    // that is 3000 ms, so 5000 leaves room for a slow machine.
    EXPECT_LT(OSGetTickCount() - start, 5000u);
    EXPECT_FALSE(quarn_->chip->motorPower);
    EXPECT_TRUE(quarn_->LockIsFree());
    // Released before TearDown, so that closing the model does not meet a motor that never stops.
    quarn_->chip->stuckMotor = false;
}

TEST_F(ModelScan, DiagnosticCodes)
{
    struct Case {
        uint32_t code, word0, word1;
        int32_t result;
    };
    // For the GPIO codes word0 is the pin and word1 the level. Pins 1 and 11, the paper sensor and
    // the external-power sense, are refused, while pin 13 may be read.
    const Case cases[] = {{Quillfern::kDiagChannelCheck, 0, 0, SI_OK},
                          {Quillfern::kDiagReadSpeed, 0, 0, SI_OK},
                          {Quillfern::kDiagReadSpeed, 101, 0, SI_ERR_INVALID_PARAMETER},
                          {Quillfern::kDiagGetGpio, 13, 0, SI_OK},
                          {Quillfern::kDiagGetGpio, 11, 0, SI_ERR_INVALID_PARAMETER},
                          {Quillfern::kDiagGetGpio, 1, 0, SI_ERR_INVALID_PARAMETER},
                          {Quillfern::kDiagSetGpio, 11, 1, SI_ERR_INVALID_PARAMETER},
                          {0x30000, 0, 0, SI_ERR_INVALID_PARAMETER}};
    for (const Case& c : cases) {
        // Built anew for every case because Diagnostic writes its answers into the same two words.
        SIDiagnosticData data{c.word0, c.word1};
        EXPECT_EQ(quarn_->Diagnostic(c.code, &data), c.result) << c.code << " " << c.word0;
    }
    SIDiagnosticData check{0, 0};
    ASSERT_EQ(quarn_->Diagnostic(Quillfern::kDiagChannelCheck, &check), SI_OK);
    EXPECT_EQ(check.word0, 1u);
    SIDiagnosticData set{8, 1};
    ASSERT_EQ(quarn_->Diagnostic(Quillfern::kDiagSetGpio, &set), SI_OK);
    // The level and direction are read from the simulated chip, so the set is confirmed apart from
    // the get code tried next.
    EXPECT_TRUE(PinLevel(sim_, 8));
    EXPECT_TRUE(PinIsOutput(sim_, 8));
    SIDiagnosticData get{8, 0};
    ASSERT_EQ(quarn_->Diagnostic(Quillfern::kDiagGetGpio, &get), SI_OK);
    // word1 went in as 0, so the 1 is the level that Diagnostic read back from pin 8.
    EXPECT_EQ(get.word1, 1u);
}

}  // namespace
}  // namespace modeltest
