// The catalogue as a front end sees it right after opening (100 dpi colour, every property at its
// default): each id's kind, access, range or list and value, described into a record.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/api/QuarnProps.h"
#include "tests/core/CatalogueScanner.h"

namespace {

// Compares what the registered properties describe with a hand-written table, kRows, and checks
// that the table and the scanner hold the same ids. Each test builds its own CatalogueScanner,
// whose constructor resets the shared property objects, and then reads them through Describe into
// a record. The two rate properties are kept out of the table because their ranges come from the
// scanner's callbacks, and they have a test of their own. The prefeed properties, registered on
// request, are checked last.
constexpr int16_t RO = SI_ACCESS_READ_ONLY;
constexpr int16_t RW = SI_ACCESS_READ_WRITE;
constexpr int16_t S = SI_CONTAINER_SINGLE;
constexpr int16_t R = SI_CONTAINER_RANGE;
constexpr int16_t L = SI_CONTAINER_LIST;
constexpr int16_t A = SI_CONTAINER_ARRAY;

// Slots as numbers: ints for int and bool records, floats for float records; a list's items
// and a string's text are checked beside them.
struct Row {
    uint16_t id;
    int16_t container;
    int16_t type;
    int16_t access;
    // The number of entries decides how many slots are compared. A single has two, a list starts
    // with its item count, and a range starts with minimum, maximum and step. String rows leave
    // this empty because their slot holds a pointer.
    std::vector<double> slots;
    // Filled for list rows and compared through the pointer in slot 3; empty for the other
    // containers.
    std::vector<int32_t> items;
    // Set for string rows, where an empty text is still a valid pointer; nullptr elsewhere.
    const char* text;
};

// Has to stay above kRows, which copies it while it is being initialised: objects in one source
// file are initialised in the order they are defined.
const std::vector<int32_t> kResolutions = {75, 100, 150, 200, 300, 400, 500, 600};

// Several rows hang together and must change together. At 100 dpi the full width is 864 pixels, so
// 24 bits per pixel give 864 x 3 = 2592 bytes, the X offset ends at 863, and 14 inches give a scan
// length of up to 1400 with a Y offset of up to 1399.
const Row kRows[] = {
    // id                               container type           access  slots A..E
    {SI_PROP_MODEL_CONSTANT,            S, SI_TYPE_INT,   RO, {150, 150}, {}, nullptr},
    {SI_PROP_SCAN_RATE_BANDWIDTH_LIMIT, S, SI_TYPE_BOOL,  RW, {1, 1}, {}, nullptr},
    {SI_PROP_DATA_DIRECTORY,            S, SI_TYPE_STRING, RO, {}, {}, CatalogueScanner::kDataDirectory},
    {SI_PROP_DEVICE_NAME,               S, SI_TYPE_STRING, RO, {}, {}, CatalogueScanner::kDeviceName},
    {SI_PROP_WIDTH_IN_BYTES,            S, SI_TYPE_INT,   RO, {2592, 2592}, {}, nullptr},
    {SI_PROP_BITS_PER_CHANNEL,          S, SI_TYPE_INT,   RO, {8, 8}, {}, nullptr},
    {SI_PROP_BITS_PER_PIXEL,            S, SI_TYPE_INT,   RO, {24, 24}, {}, nullptr},
    {SI_PROP_INVERT,                    L, SI_TYPE_INT,   RW, {2, 0, 0}, {0, 1}, nullptr},
    {SI_PROP_COLOR_MODE,                L, SI_TYPE_INT,   RW, {3, 2, 2}, {0, 1, 2}, nullptr},
    {SI_PROP_REVERSE_FEED,              L, SI_TYPE_INT,   RW, {2, 0, 0}, {0, 1}, nullptr},
    {SI_PROP_LIMIT_TO_OPTICAL_LENGTH,   S, SI_TYPE_BOOL,  RW, {1, 1}, {}, nullptr},
    {SI_PROP_X_OFFSET,                  R, SI_TYPE_INT,   RW, {0, 863, 1, 0, 0}, {}, nullptr},
    {SI_PROP_Y_OFFSET,                  R, SI_TYPE_INT,   RW, {0, 1399, 1, 0, 0}, {}, nullptr},
    {SI_PROP_SCAN_WIDTH,                R, SI_TYPE_INT,   RW, {1, 864, 1, 864, 864}, {}, nullptr},
    {SI_PROP_SCAN_LENGTH,               R, SI_TYPE_INT,   RW, {1, 1400, 1, 1100, 1100}, {}, nullptr},
    {SI_PROP_SENSOR_SIDES,              S, SI_TYPE_INT,   RO, {1, 1}, {}, nullptr},
    {SI_PROP_X_RESOLUTION,              L, SI_TYPE_INT,   RW, {8, 100, 100}, kResolutions, nullptr},
    {SI_PROP_Y_RESOLUTION,              L, SI_TYPE_INT,   RW, {8, 100, 100}, kResolutions, nullptr},
    {SI_PROP_CHUNKY,                    S, SI_TYPE_INT,   RO, {0, 0}, {}, nullptr},
    {SI_PROP_COLOR_ORDER,               L, SI_TYPE_INT,   RW, {2, 0, 0}, {0, 1}, nullptr},
    {SI_PROP_GAMMA,                     R, SI_TYPE_FLOAT, RW, {0.9, 10.7, 0.1, 1.8, 1.8}, {}, nullptr},
    {SI_PROP_SHADOW,                    R, SI_TYPE_INT,   RW, {0, 254, 1, 0, 0}, {}, nullptr},
    {SI_PROP_HIGHLIGHT,                 R, SI_TYPE_INT,   RW, {1, 255, 1, 255, 255}, {}, nullptr},
    {SI_PROP_BRIGHTNESS,                R, SI_TYPE_INT,   RW, {-100, 100, 1, 0, 0}, {}, nullptr},
    {SI_PROP_CONTRAST,                  R, SI_TYPE_INT,   RW, {-100, 100, 1, 0, 0}, {}, nullptr},
    {SI_PROP_GENESYS_LUT_RED,           A, SI_TYPE_UINT16, RW, {0}, {}, nullptr},
    {SI_PROP_GENESYS_LUT_GREEN,         A, SI_TYPE_UINT16, RW, {0}, {}, nullptr},
    {SI_PROP_GENESYS_LUT_BLUE,          A, SI_TYPE_UINT16, RW, {0}, {}, nullptr},
    {SI_PROP_GENESYS_LUT_GRAY,          A, SI_TYPE_UINT16, RW, {0}, {}, nullptr},
    {SI_PROP_THRESHOLD,                 R, SI_TYPE_INT,   RW, {-127, 127, 1, 0, 0}, {}, nullptr},
    {SI_PROP_END_OF_PAGE_DETECT,        S, SI_TYPE_BOOL,  RW, {0, 0}, {}, nullptr},
    {SI_PROP_EOP_ADJUST,                R, SI_TYPE_INT,   RW, {-100, 100, 1, 0, 0}, {}, nullptr},
    {SI_PROP_EOP_DETECTED_LENGTH,       S, SI_TYPE_INT,   RW, {0, 0}, {}, nullptr},
    {SI_PROP_UNLIMITED_LENGTH,          S, SI_TYPE_BOOL,  RW, {0, 0}, {}, nullptr},
    {SI_PROP_MOTOR_ENABLE,              S, SI_TYPE_BOOL,  RW, {1, 1}, {}, nullptr},
    {SI_PROP_SHADING_ENABLE,            S, SI_TYPE_BOOL,  RW, {1, 1}, {}, nullptr},
    {SI_PROP_EXPOSURE_RED,              R, SI_TYPE_FLOAT, RW, {0, 100, 0.01, 100, 100}, {}, nullptr},
    {SI_PROP_EXPOSURE_GREEN,            R, SI_TYPE_FLOAT, RW, {0, 100, 0.01, 100, 100}, {}, nullptr},
    {SI_PROP_EXPOSURE_BLUE,             R, SI_TYPE_FLOAT, RW, {0, 100, 0.01, 100, 100}, {}, nullptr},
    {SI_PROP_GRAY_CHANNEL,              L, SI_TYPE_INT,   RW, {4, 0, 0}, {0, 1, 2, 3}, nullptr},
    {SI_PROP_OPT_LENGTH_IN_PIXELS,      S, SI_TYPE_INT,   RO, {8400, 8400}, {}, nullptr},
    {SI_PROP_OPT_WIDTH_IN_PIXELS,       S, SI_TYPE_INT,   RO, {5184, 5184}, {}, nullptr},
    {SI_PROP_OPTICAL_RESOLUTION,        S, SI_TYPE_INT,   RO, {600, 600}, {}, nullptr},
    {SI_PROP_AFE_OFFSET_RED,            R, SI_TYPE_INT,   RW, {0, 100, 1, 0, 0}, {}, nullptr},
    {SI_PROP_AFE_OFFSET_GREEN,          R, SI_TYPE_INT,   RW, {0, 100, 1, 0, 0}, {}, nullptr},
    {SI_PROP_AFE_OFFSET_BLUE,           R, SI_TYPE_INT,   RW, {0, 100, 1, 0, 0}, {}, nullptr},
    {SI_PROP_AFE_OFFSET_GRAY,           R, SI_TYPE_INT,   RW, {0, 100, 1, 0, 0}, {}, nullptr},
    {SI_PROP_AFE_GAIN_RED,              R, SI_TYPE_FLOAT, RW, {0, 5, 0.001, 1, 1}, {}, nullptr},
    {SI_PROP_AFE_GAIN_GREEN,            R, SI_TYPE_FLOAT, RW, {0, 5, 0.001, 1, 1}, {}, nullptr},
    {SI_PROP_AFE_GAIN_BLUE,             R, SI_TYPE_FLOAT, RW, {0, 5, 0.001, 1, 1}, {}, nullptr},
    {SI_PROP_AFE_GAIN_GRAY,             R, SI_TYPE_FLOAT, RW, {0, 5, 0.001, 1, 1}, {}, nullptr},
    {SI_PROP_AFE_REFERENCE_LEVEL,       R, SI_TYPE_INT,   RW, {0, 15, 1, 0, 0}, {}, nullptr},
    {SI_PROP_USB_VERSION,               S, SI_TYPE_INT,   RO, {2, 2}, {}, nullptr},
    {SI_PROP_POWER_OFF_ON_CLOSE,        S, SI_TYPE_BOOL,  RW, {0, 0}, {}, nullptr},
    {SI_PROP_MOTOR_START_SPEED,         R, SI_TYPE_FLOAT, RW, {0, 10, 0.001, 1, 1}, {}, nullptr},
    {SI_PROP_MOTOR_TUNING,              R, SI_TYPE_INT,   RW, {2, 510, 2, 16, 16}, {}, nullptr},
    {SI_PROP_STRING_227,                S, SI_TYPE_STRING, RO, {}, {}, ""},
    {SI_PROP_STRING_225,                S, SI_TYPE_STRING, RO, {}, {}, ""},
    {SI_PROP_EEPROM_WORD4,              S, SI_TYPE_INT,   RO, {0x0101, 0x0101}, {}, nullptr},
    {SI_PROP_VENDOR_ID,                 S, SI_TYPE_INT,   RO, {0x0AF8, 0x0AF8}, {}, nullptr},
    {SI_PROP_PRODUCT_ID,                S, SI_TYPE_INT,   RO, {0x0AF8, 0x0AF8}, {}, nullptr},
};

TEST(CatalogueTable, EveryScannerPropertyAfterOpen)
{
    CatalogueScanner scanner;
    for (const Row& row : kRows) {
        // Adds the id to each failure message inside the loop, since the checks are shared by all
        // rows.
        SCOPED_TRACE(row.id);
        Property* property = scanner.FindProperty(row.id);
        // A missing property ends the whole test here, because the next lines dereference the
        // pointer.
        ASSERT_NE(property, nullptr);
        EXPECT_EQ(property->GetId(), row.id);
        SIProperty record = MarkedRecord(static_cast<int16_t>(row.id));
        property->Describe(&record);
        EXPECT_EQ(record.container, row.container);
        EXPECT_EQ(record.type, row.type);
        EXPECT_EQ(record.access, row.access);
        // Slots that the row does not list are not compared. The lookup table rows, for example,
        // list one number and leave their pointer to the check at the end of the loop.
        for (size_t slot = 0; slot < row.slots.size(); ++slot) {
            // The slot holds raw bits, so the type picks how to read them. Float rows are narrowed
            // from double first: 0.1 as a double differs from 0.1f.
            if (row.type == SI_TYPE_FLOAT) {
                EXPECT_FLOAT_EQ(FloatAt(record, static_cast<int>(slot)), static_cast<float>(row.slots[slot]))
                    << "slot " << slot;
            } else {
                EXPECT_EQ(Int32At(record, static_cast<int>(slot)), static_cast<int32_t>(row.slots[slot]))
                    << "slot " << slot;
            }
        }
        if (row.container == L) {
            // For a list, slot 0 is the item count and slot 3 the address of the items, so colour
            // mode's {3, 2, 2} means that three integers are read from there.
            const int32_t* items = static_cast<const int32_t*>(PointerAt(record, 3));
            ASSERT_NE(items, nullptr);
            EXPECT_EQ(std::vector<int32_t>(items, items + Int32At(record, 0)), row.items);
        }
        if (row.type == SI_TYPE_STRING) {
            ASSERT_NE(PointerAt(record, 0), nullptr);
            // Compares the characters and not the addresses, so the property may hold the text in
            // storage of its own.
            EXPECT_STREQ(static_cast<const char*>(PointerAt(record, 0)), row.text);
        }
        if (row.container == A) {
            // With no table set, an array describes a count of 0 in slot 0 and a null data pointer
            // in slot 1.
            EXPECT_EQ(PointerAt(record, 1), nullptr);
        }
    }
}

// Works in both directions: an id in the table that is not registered fails, and so does a
// registered id that the table lacks.
TEST(CatalogueTable, ScannerRegistersExactlyTheTabledIdsAndNoDuplex)
{
    CatalogueScanner scanner;
    std::set<uint16_t> tabled;
    for (const Row& row : kRows) {
        // insert reports false for an id that is already in the set, which catches a row entered
        // twice; the set alone would hide it.
        EXPECT_TRUE(tabled.insert(row.id).second) << "id " << row.id << " twice";
    }
    // The rates have no row in kRows but are registered, so they are added by hand: 61 rows and
    // these two make 63. A new catalogue entry needs a row and a new total.
    tabled.insert(SI_PROP_SCAN_RATE);
    tabled.insert(SI_PROP_FEED_RATE);
    EXPECT_EQ(tabled.size(), 63u);
    // The counter is wider than an id on purpose. A uint16_t would wrap from 0xFFFF to 0 and the
    // loop would not end.
    for (uint32_t id = 0; id <= 0xFFFF; ++id) {
        const bool registered = scanner.FindProperty(static_cast<uint16_t>(id)) != nullptr;
        EXPECT_EQ(registered, tabled.count(static_cast<uint16_t>(id)) == 1) << "id " << id;
    }
    // The loop above compares against the table, so it would accept these ids if someone gave them
    // rows. These two checks would still fail.
    EXPECT_EQ(scanner.FindProperty(SI_PROP_DUPLEX_ENABLED), nullptr);
    EXPECT_EQ(scanner.FindProperty(SI_PROP_PREFEED_ENABLE), nullptr) << "no port that reads device values";
}

TEST(CatalogueTable, RatesTakeTheirRangesFromTheModel)
{
    CatalogueScanner scanner;
    // The casts give the braced list a single element type, which the loop needs to deduce it.
    for (Property* p : {static_cast<Property*>(&gScanRate), static_cast<Property*>(&gFeedRate)}) {
        SCOPED_TRACE(p->GetId());
        SIProperty record = MarkedRecord();
        p->Describe(&record);
        EXPECT_EQ(record.container, R);
        EXPECT_EQ(record.type, SI_TYPE_FLOAT);
        EXPECT_EQ(record.access, RW);
        // Slot 2 is the step, which both rates share; the bounds differ and are checked apart
        // below.
        EXPECT_FLOAT_EQ(FloatAt(record, 2), 0.00001f);
    }
    // 100 dpi colour: 0.5 in/s at most, the bandwidth-limited 0.25 as default (1009 is on).
    SIProperty rate = MarkedRecord();
    // The bounds come from CatalogueScanner::GetRates, called with the reset values: colour mode
    // selects 50, divided by 100 dpi. Slots 3 and 4 both show the limited rate, because no other
    // rate has been set since the reset.
    gScanRate.Describe(&rate);
    EXPECT_FLOAT_EQ(FloatAt(rate, 0), 0.05f);
    EXPECT_FLOAT_EQ(FloatAt(rate, 1), 0.5f);
    EXPECT_FLOAT_EQ(FloatAt(rate, 3), 0.25f);
    EXPECT_FLOAT_EQ(FloatAt(rate, 4), 0.25f);
    SIProperty feed = MarkedRecord();
    gFeedRate.Describe(&feed);
    EXPECT_FLOAT_EQ(FloatAt(feed, 0), 0.1f);
    EXPECT_FLOAT_EQ(FloatAt(feed, 1), 1.0f);
    // The feed rate callback reports no limited rate, and the value expected here is the maximum
    // it gives.
    EXPECT_FLOAT_EQ(FloatAt(feed, 4), 1.0f);
}

TEST(CatalogueTable, PrefeedPropertiesNameTheirDeviceValues)
{
    struct Case {
        // Held as the base type for the range getters. The name getters below need a cast down, so
        // a property added to the cases must really be a DeviceValueRangeIntProp.
        RangeInt* property;
        uint16_t id;
        int32_t min, max;
        const char* value;
        const char* defaultName;
    };
    const Case cases[] = {
        {&gPrefeedDelayInMs, SI_PROP_PREFEED_DELAY_IN_MS, 200, 2500, "PrefeedDelayInMs", "PrefeedDelayInMsDef"},
        {&gPrefeedDistance, SI_PROP_PREFEED_DISTANCE, 1, 40, "PrefeedDistance", "PrefeedDistanceDef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        EXPECT_EQ(c.property->GetId(), c.id);
        EXPECT_EQ(c.property->GetAccess(), RW);
        EXPECT_EQ(c.property->GetMin(), c.min);
        EXPECT_EQ(c.property->GetMax(), c.max);
        EXPECT_EQ(c.property->GetStep(), 1);
        // The built-in default of 0 lies below both minimums, 200 and 1, so it cannot be taken for
        // a setting within the range.
        EXPECT_EQ(c.property->GetDefaultInt(), 0);
        EXPECT_EQ(static_cast<DeviceValueRangeIntProp*>(c.property)->GetValueName(), c.value);
        EXPECT_EQ(static_cast<DeviceValueRangeIntProp*>(c.property)->GetDefaultName(), c.defaultName);
    }
    EXPECT_EQ(gPrefeedEnable.GetId(), SI_PROP_PREFEED_ENABLE);
    EXPECT_EQ(gPrefeedEnable.GetType(), SI_TYPE_BOOL);
    EXPECT_EQ(gPrefeedEnable.GetValueName(), "PrefeedEnable");
    EXPECT_EQ(gPrefeedEnable.GetDefaultName(), "PrefeedEnableDef");

    // Registered with a device that the Still Image service does not know: the cached initial
    // values describe, and writes fail.
    CatalogueScanner scanner(true);
    SIProperty record = MarkedRecord();
    gPrefeedEnable.Describe(&record);
    EXPECT_EQ(Int32At(record, 0), 1);
    EXPECT_EQ(Int32At(record, 1), 1);
    const SIProperty off = SingleBoolRecord(0);
    EXPECT_FALSE(gPrefeedEnable.Apply(&off));
    // A refused write must leave the cached value alone: 0 was offered and 1 is still read back.
    EXPECT_EQ(gPrefeedEnable.GetInt(), 1);
}

}  // namespace
