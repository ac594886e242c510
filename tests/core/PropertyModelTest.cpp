// The property kinds as a front end sees them through SIProperty records: what each describes,
// which records each accepts, snapping of float ranges, and when listeners hear of a change.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/property/Property.h"
#include "tests/core/PropertyTestSupport.h"

namespace {

// Runs Google Test cases that build a property, hand it a record with Apply or call a setter, then
// check the returned bool, the stored value and what a listening probe heard. Records come from
// helpers: MarkedRecord gives one with a known pattern, so that slots Describe leaves alone can be
// told from written ones. Later cases put properties into an owner, because some kinds look up
// their neighbours there, and use small callback classes whose public fields stand in for the
// model's answers. Subscribing already notifies the listener, so tests that count notifications
// clear the probe first.
const int32_t kItems[] = {75, 100, 300};

// ---- Describe ----

struct SlotInt {
    // A 32-bit value takes up only half of a record slot, so the check on such an entry covers the
    // value and also that the other half kept its marker.
    int slot;
    int32_t value;
};
// Pointers are compared by address and not by content, which is what shows whether a property
// hands out the caller's array or its own storage.
struct SlotPointer {
    int slot;
    const void* pointer;
};

// Expected result of one Describe call. A slot named in neither list is expected to keep the
// marker pattern, so leaving an entry out is itself a check.
struct DescribeCase {
    const char* name;
    Property* property;
    int16_t container;
    int16_t type;
    int16_t access;
    std::vector<SlotInt> ints;
    std::vector<SlotPointer> pointers;
};

// Gives the raw bits of a float so that float slots fit the integer list of DescribeCase. The
// comparison is then exact to the bit, with no tolerance, and memcpy avoids reading a float
// through an int pointer.
int32_t FloatBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A table run over seven properties with a shared check loop. Where possible, current and default
// differ, so that swapping their two slots would show: the bool has 0 and 1, the list 300 and 100.
TEST(PropertyDescribe, EachKindFillsItsSlotsAndLeavesEverythingElse)
{
    SingleInt singleInt(100, SI_ACCESS_READ_ONLY, -42);
    SingleBool singleBool(101, SI_ACCESS_READ_WRITE, 1);
    singleBool.SetInt(0);  // value 0, default still 1
    SingleString singleString(102, SI_ACCESS_READ_ONLY, "C:\\data");
    // Both starting values lie on steps counted from the minimum: -1 is -10 + 3 * 3 and 2 is -10 +
    // 4 * 3. Describe puts the default -1 in slot 3 and the current 2 in slot 4.
    RangeInt rangeInt(103, SI_ACCESS_READ_WRITE, -10, 20, 3, -1, 2);
    RangeFloat rangeFloat(104, SI_ACCESS_READ_WRITE, 0.9f, 10.7f, 0.1f, 1.8f, 2.2f);
    // The list is given by address and count. The table below expects that same address back in
    // slot 3, so the array must live as long as the property and the records it fills.
    ListInt listInt(105, SI_ACCESS_READ_WRITE, kItems, 3, 100);
    listInt.SetInt(300);
    // No table has been applied yet, so this one must describe itself with count 0 and a null
    // pointer.
    GenesysLUTProp emptyLut(106, SI_ACCESS_READ_WRITE);

    std::string text = singleString.GetString();
    const void* textPointer = nullptr;
    {
        // The address of the string's text is not known beforehand, so one Describe call fetches
        // it. The table then expects that address in slots 0 and 1, which also means a second
        // Describe must hand out the same buffer as the first.
        SIProperty probe = MarkedRecord();
        singleString.Describe(&probe);
        textPointer = PointerAt(probe, 0);
    }
    ASSERT_NE(textPointer, nullptr);
    EXPECT_STREQ(static_cast<const char*>(textPointer), "C:\\data");

    // Slot order differs by container. A range has minimum, maximum, step, default, current; a
    // list has count, current, default, items; a single value has current, then default.
    const DescribeCase cases[] = {
        {"single int", &singleInt, SI_CONTAINER_SINGLE, SI_TYPE_INT, SI_ACCESS_READ_ONLY, {{0, -42}, {1, -42}}, {}},
        {"single bool", &singleBool, SI_CONTAINER_SINGLE, SI_TYPE_BOOL, SI_ACCESS_READ_WRITE, {{0, 0}, {1, 1}}, {}},
        {"single string", &singleString, SI_CONTAINER_SINGLE, SI_TYPE_STRING, SI_ACCESS_READ_ONLY, {},
         {{0, textPointer}, {1, textPointer}}},
        {"range int", &rangeInt, SI_CONTAINER_RANGE, SI_TYPE_INT, SI_ACCESS_READ_WRITE,
         {{0, -10}, {1, 20}, {2, 3}, {3, -1}, {4, 2}}, {}},
        {"range float", &rangeFloat, SI_CONTAINER_RANGE, SI_TYPE_FLOAT, SI_ACCESS_READ_WRITE,
         {{0, FloatBits(0.9f)}, {1, FloatBits(10.7f)}, {2, FloatBits(0.1f)}, {3, FloatBits(1.8f)}, {4, FloatBits(2.2f)}},
         {}},
        {"list int", &listInt, SI_CONTAINER_LIST, SI_TYPE_INT, SI_ACCESS_READ_WRITE, {{0, 3}, {1, 300}, {2, 100}},
         {{3, kItems}}},
        {"empty array", &emptyLut, SI_CONTAINER_ARRAY, SI_TYPE_UINT16, SI_ACCESS_READ_WRITE, {{0, 0}},
         {{1, nullptr}}},
    };

    for (const DescribeCase& c : cases) {
        SCOPED_TRACE(c.name);
        // 777 matches none of the ids given to the constructors, so a Describe that wrote its own
        // id would be noticed.
        SIProperty record = MarkedRecord(777);
        c.property->Describe(&record);
        EXPECT_EQ(record.id, 777) << "the id is the caller's";
        EXPECT_EQ(record.container, c.container);
        EXPECT_EQ(record.type, c.type);
        EXPECT_EQ(record.access, c.access);
        EXPECT_EQ(c.property->GetType(), c.type);
        // Remembers which slots the two lists covered; the loop at the end compares the remaining
        // ones with an untouched marked record.
        bool written[5] = {};
        for (const SlotInt& s : c.ints) {
            EXPECT_EQ(Int32At(record, s.slot), s.value) << "slot " << s.slot;
            EXPECT_TRUE(UpperHalfUntouched(record, s.slot)) << "slot " << s.slot;
            written[s.slot] = true;
        }
        for (const SlotPointer& s : c.pointers) {
            EXPECT_EQ(PointerAt(record, s.slot), s.pointer) << "slot " << s.slot;
            written[s.slot] = true;
        }
        const SIProperty marked = MarkedRecord();
        // Compares whole slots, both halves, so a stray write of even a few bytes into an unused
        // slot fails.
        for (int slot = 0; slot < 5; ++slot) {
            if (!written[slot]) {
                EXPECT_EQ(record.slots[slot], marked.slots[slot]) << "slot " << slot << " must stay as it was";
            }
        }
    }
}

// Fills a table through Apply, changes the source, then reads the table back through Describe to
// prove that the entries were copied on the way in.
TEST(PropertyDescribe, FilledArrayHandsOutItsOwnEntries)
{
    GenesysLUTProp lut(29, SI_ACCESS_READ_WRITE);
    std::vector<uint16_t> source(256);
    for (size_t i = 0; i < source.size(); ++i) {
        // The factor 257 spreads 256 entries over the full 16-bit range: entry 0 is 0, entry 5 is
        // 1285 and entry 255 is 65535, the largest value that fits.
        source[i] = static_cast<uint16_t>(i * 257);
    }
    SIProperty in = Record(SI_CONTAINER_ARRAY, SI_TYPE_UINT16);
    // An array record carries its count in slot 0 and the address of the entries in slot 1, the
    // same layout that Describe writes.
    PutInt32At(in, 0, 256);
    PutPointerAt(in, 1, source.data());
    ASSERT_TRUE(lut.Apply(&in));
    source[5] = 1;  // the property keeps its own copy

    SIProperty out = MarkedRecord();
    lut.Describe(&out);
    EXPECT_EQ(Int32At(out, 0), 256);
    EXPECT_TRUE(UpperHalfUntouched(out, 0));
    const uint16_t* entries = static_cast<const uint16_t*>(PointerAt(out, 1));
    ASSERT_NE(entries, nullptr);
    // The address handed out must be the property's own storage. Together with the unchanged entry
    // 5 below, this rules out a kept pointer to the source vector.
    EXPECT_NE(entries, source.data());
    EXPECT_EQ(entries[5], 5 * 257);
    EXPECT_EQ(entries[255], 255 * 257);
}

// Every kind has to cope with a null record: Describe does nothing and Apply reports false. The
// rate and identity properties have neither callback nor owner here, so this also covers that bare
// state.
TEST(PropertyDescribe, NullRecordIsIgnored)
{
    SingleInt singleInt(1, SI_ACCESS_READ_WRITE, 0);
    SingleBool singleBool(1, SI_ACCESS_READ_WRITE, 0);
    SingleString singleString(1, SI_ACCESS_READ_WRITE, "");
    RangeInt rangeInt(1, SI_ACCESS_READ_WRITE, 0, 1, 1, 0, 0);
    RangeFloat rangeFloat(1, SI_ACCESS_READ_WRITE, 0, 1, 1, 0, 0);
    ListInt listInt(1, SI_ACCESS_READ_WRITE, kItems, 3, 75);
    GenesysLUTProp lut(1, SI_ACCESS_READ_WRITE);
    ScanRateProp scanRate;
    FeedRateProp feedRate;
    VendorIDProp vendor(231);
    ProductIDProp product(232);
    Property* all[] = {&singleInt, &singleBool, &singleString, &rangeInt, &rangeFloat, &listInt,
                       &lut, &scanRate, &feedRate, &vendor, &product};
    for (Property* p : all) {
        p->Describe(nullptr);
        EXPECT_FALSE(p->Apply(nullptr));
    }
}

// ---- Apply ----

struct IntApplyCase {
    // One row of the Apply table. Each row builds a new property through make, so a value accepted
    // in one row cannot affect the next. For a refused record valueAfter is the value the factory
    // started with.
    const char* name;
    std::function<std::unique_ptr<Property>()> make;
    SIProperty record;
    bool accepted;
    int32_t valueAfter;
};

// Takes the record by value, so the shared base records stay as they are and calls can be nested
// to fill two slots: WithSlot(WithSlot(r, 0, 6), 4, 8) sets slots 0 and 4.
SIProperty WithSlot(SIProperty record, int slot, int32_t value)
{
    PutInt32At(record, slot, value);
    return record;
}

// The starting values 7, 1, 2 and 75 of these factories are relied on twice: as the value after a
// refusal in the Apply table, and as the "same value" in the notification table. Changing one
// means changing both tables.
std::unique_ptr<Property> MakeSingleInt() { return std::make_unique<SingleInt>(1, SI_ACCESS_READ_WRITE, 7); }
std::unique_ptr<Property> MakeSingleBool() { return std::make_unique<SingleBool>(1, SI_ACCESS_READ_WRITE, 1); }
// -10..20 step 3, current 2.
std::unique_ptr<Property> MakeRangeInt()
{
    return std::make_unique<RangeInt>(1, SI_ACCESS_READ_WRITE, -10, 20, 3, -1, 2);
}
std::unique_ptr<Property> MakeListInt() { return std::make_unique<ListInt>(1, SI_ACCESS_READ_WRITE, kItems, 3, 75); }

// Checks both halves of acceptance, first the container and type of the record and then the value
// in the slot that container uses.
TEST(PropertyApply, IntegerKindsTakeOnlyTheirRecords)
{
    const SIProperty singleInt = Record(SI_CONTAINER_SINGLE, SI_TYPE_INT);
    const SIProperty rangeInt = Record(SI_CONTAINER_RANGE, SI_TYPE_INT);
    const SIProperty listInt = Record(SI_CONTAINER_LIST, SI_TYPE_INT);
    const SIProperty singleBool = Record(SI_CONTAINER_SINGLE, SI_TYPE_BOOL);
    const SIProperty singleFloat = Record(SI_CONTAINER_SINGLE, SI_TYPE_FLOAT);
    const SIProperty arrayInt = Record(SI_CONTAINER_ARRAY, SI_TYPE_INT);
    // Container 9 serves as an unknown one; it must be refused even though the type matches and
    // slot 0 holds a plain value.
    const SIProperty unknownContainer = Record(9, SI_TYPE_INT);

    // Range rows count steps from the minimum -10: 5 is step 5 and 8 is step 6, while 6 and 9 fall
    // between. 23 and -13 are on the step grid but outside the bounds, so the step test alone
    // would let them in. The two extreme values guard the arithmetic, since INT32_MAX minus -10
    // does not fit in 32 bits. Rows that fill a second slot prove which slot is read: list records
    // use slot 1, range records slot 4.
    const IntApplyCase cases[] = {
        {"single int: any value", MakeSingleInt, WithSlot(singleInt, 0, -123456), true, -123456},
        {"single int: range record", MakeSingleInt, WithSlot(rangeInt, 4, 5), false, 7},
        {"single int: bool type", MakeSingleInt, WithSlot(singleBool, 0, 1), false, 7},
        {"single int: unknown container", MakeSingleInt, WithSlot(unknownContainer, 0, 1), false, 7},

        {"bool: 0", MakeSingleBool, WithSlot(singleBool, 0, 0), true, 0},
        {"bool: 1", MakeSingleBool, WithSlot(singleBool, 0, 1), true, 1},
        {"bool: 2", MakeSingleBool, WithSlot(singleBool, 0, 2), false, 1},
        {"bool: -1", MakeSingleBool, WithSlot(singleBool, 0, -1), false, 1},
        {"bool: int type", MakeSingleBool, WithSlot(singleInt, 0, 0), false, 1},

        {"range: single on a step", MakeRangeInt, WithSlot(singleInt, 0, 5), true, 5},
        {"range: single between steps", MakeRangeInt, WithSlot(singleInt, 0, 6), false, 2},
        {"range: record's current on a step", MakeRangeInt, WithSlot(WithSlot(rangeInt, 0, 6), 4, 8), true, 8},
        {"range: record's current between steps", MakeRangeInt, WithSlot(rangeInt, 4, 9), false, 2},
        {"range: the maximum", MakeRangeInt, WithSlot(singleInt, 0, 20), true, 20},
        {"range: a step above the maximum", MakeRangeInt, WithSlot(singleInt, 0, 23), false, 2},
        {"range: a step below the minimum", MakeRangeInt, WithSlot(singleInt, 0, -13), false, 2},
        {"range: far below", MakeRangeInt, WithSlot(singleInt, 0, std::numeric_limits<int32_t>::min()), false, 2},
        {"range: far above", MakeRangeInt, WithSlot(singleInt, 0, std::numeric_limits<int32_t>::max()), false, 2},
        {"range: list record", MakeRangeInt, WithSlot(listInt, 1, 5), false, 2},
        {"range: float type", MakeRangeInt, WithSlot(singleFloat, 0, 5), false, 2},

        {"list: single item", MakeListInt, WithSlot(singleInt, 0, 300), true, 300},
        {"list: single non-item", MakeListInt, WithSlot(singleInt, 0, 150), false, 75},
        {"list: list record reads slot B", MakeListInt, WithSlot(WithSlot(listInt, 0, 150), 1, 100), true, 100},
        {"list: list record ignores slot A", MakeListInt, WithSlot(WithSlot(listInt, 0, 300), 1, 150), false, 75},
        {"list: range record", MakeListInt, WithSlot(rangeInt, 4, 100), false, 75},
        {"list: array record", MakeListInt, WithSlot(arrayInt, 0, 100), false, 75},
    };
    for (const IntApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Property> property = c.make();
        // The result and the value are checked separately, so a record that is reported as refused
        // but stored anyway still fails.
        EXPECT_EQ(property->Apply(&c.record), c.accepted);
        EXPECT_EQ(property->GetInt(), c.valueAfter);
    }
}

// The records match the kinds they are given to and hold values within their limits, so it is the
// access mode that has to cause the refusal.
TEST(PropertyApply, ReadOnlyPropertiesRefuseEveryRecord)
{
    SingleInt singleInt(1, SI_ACCESS_READ_ONLY, 7);
    SingleBool singleBool(1, SI_ACCESS_READ_ONLY, 1);
    SingleString singleString(1, SI_ACCESS_READ_ONLY, "x");
    RangeInt rangeInt(1, SI_ACCESS_READ_ONLY, 0, 10, 1, 0, 0);
    RangeFloat rangeFloat(1, SI_ACCESS_READ_ONLY, 0, 10, 1, 0, 0);
    ListInt listInt(1, SI_ACCESS_READ_ONLY, kItems, 3, 75);
    GenesysLUTProp lut(1, SI_ACCESS_READ_ONLY);
    VendorIDProp vendor(231);

    // A record whose text, "y", differs from the stored "x", so a write that slipped through would
    // be seen in GetString below.
    SIProperty text = Record(SI_CONTAINER_SINGLE, SI_TYPE_STRING);
    PutPointerAt(text, 0, "y");
    SIProperty empty = Record(SI_CONTAINER_ARRAY, SI_TYPE_UINT16);
    // Count 0 is a valid write for a writable table, as the array test shows, so here only the
    // read-only access can stop it.
    PutInt32At(empty, 0, 0);
    const SIProperty one = SingleIntRecord(1);
    const SIProperty oneBool = SingleBoolRecord(0);
    const SIProperty oneFloat = SingleFloatRecord(1.0f);
    const SIProperty item = SingleIntRecord(100);

    EXPECT_FALSE(singleInt.Apply(&one));
    EXPECT_FALSE(singleBool.Apply(&oneBool));
    EXPECT_FALSE(singleString.Apply(&text));
    EXPECT_FALSE(rangeInt.Apply(&one));
    EXPECT_FALSE(rangeFloat.Apply(&oneFloat));
    EXPECT_FALSE(listInt.Apply(&item));
    EXPECT_FALSE(lut.Apply(&empty));
    EXPECT_FALSE(vendor.Apply(&one));
    EXPECT_EQ(singleInt.GetInt(), 7);
    EXPECT_EQ(singleBool.GetInt(), 1);
    EXPECT_EQ(singleString.GetString(), "x");
    EXPECT_EQ(listInt.GetInt(), 75);
    // The library itself still sets read-only values.
    EXPECT_TRUE(singleInt.SetInt(8));
    EXPECT_EQ(singleInt.GetInt(), 8);
}

// Follows one string through an equal write, a real change and two refusals. The same property is
// used throughout, so each step depends on the text the previous one left.
TEST(PropertyApply, StringTakesTheTextTheRecordPointsTo)
{
    SingleString text(200, SI_ACCESS_READ_WRITE, "old");
    ListenerProbe probe;
    Property::AddListener(&text, &probe);
    // Subscribing has already put one notification into the probe. Without the clear, the check
    // for silence after the equal write would fail.
    probe.heard.clear();

    SIProperty record = Record(SI_CONTAINER_SINGLE, SI_TYPE_STRING);
    PutPointerAt(record, 0, "old");
    // Apply returns true for an equal text: the result says that the record was accepted, not that
    // something changed.
    EXPECT_TRUE(text.Apply(&record));
    EXPECT_TRUE(probe.heard.empty()) << "an equal text is no change";

    // A writable buffer is used so that it can be altered after Apply. If the property kept the
    // pointer, GetString would return "Xew".
    char buffer[] = "new";
    PutPointerAt(record, 0, buffer);
    EXPECT_TRUE(text.Apply(&record));
    buffer[0] = 'X';
    EXPECT_EQ(text.GetString(), "new") << "the text is copied";
    EXPECT_EQ(probe.heard.size(), 1u);

    SIProperty described = MarkedRecord();
    text.Describe(&described);
    // Current and default share one address: after the write both slots point to "new", so no
    // separate default text is described.
    EXPECT_EQ(PointerAt(described, 0), PointerAt(described, 1));
    EXPECT_STREQ(static_cast<const char*>(PointerAt(described, 0)), "new");

    PutPointerAt(record, 0, nullptr);
    EXPECT_FALSE(text.Apply(&record)) << "no text to take";
    // The pointer is valid this time and only the type is wrong, which separates this refusal from
    // the one for a null pointer.
    SIProperty wrongType = Record(SI_CONTAINER_SINGLE, SI_TYPE_INT);
    PutPointerAt(wrongType, 0, "int");
    EXPECT_FALSE(text.Apply(&wrongType));
    EXPECT_EQ(text.GetString(), "new");
}

// A table is replaced as a whole with 256 entries or emptied with count 0; any other count leaves
// the old table in place. The size after each write tells an emptied table from a kept one.
TEST(PropertyApply, ArrayTakesWholeTablesOrNone)
{
    std::vector<uint16_t> entries(256, 0x1234);
    struct Case {
        const char* name;
        int16_t container;
        int16_t type;
        int32_t count;
        const uint16_t* data;
        bool accepted;
        size_t sizeAfter;
    };
    // With count 0 the pointer does not matter, null or not. 257 must be refused on the count, as
    // the vector holds only 256 entries and reading one more would run past its end. -256 checks
    // that the sign is not dropped.
    const Case cases[] = {
        {"256 entries", SI_CONTAINER_ARRAY, SI_TYPE_UINT16, 256, entries.data(), true, 256},
        {"count 0 empties", SI_CONTAINER_ARRAY, SI_TYPE_UINT16, 0, nullptr, true, 0},
        {"count 0 with data empties", SI_CONTAINER_ARRAY, SI_TYPE_UINT16, 0, entries.data(), true, 0},
        {"count 128", SI_CONTAINER_ARRAY, SI_TYPE_UINT16, 128, entries.data(), false, 256},
        {"count 257", SI_CONTAINER_ARRAY, SI_TYPE_UINT16, 257, entries.data(), false, 256},
        {"count -256", SI_CONTAINER_ARRAY, SI_TYPE_UINT16, -256, entries.data(), false, 256},
        {"256 without data", SI_CONTAINER_ARRAY, SI_TYPE_UINT16, 256, nullptr, false, 256},
        {"int type", SI_CONTAINER_ARRAY, SI_TYPE_INT, 256, entries.data(), false, 256},
        {"single container", SI_CONTAINER_SINGLE, SI_TYPE_UINT16, 256, entries.data(), false, 256},
    };
    std::vector<uint16_t> full(256, 7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new property starts without a table, so each case fills it first. Otherwise a refused
        // write and an emptying write would both end with size 0.
        GenesysLUTProp lut(29, SI_ACCESS_READ_WRITE);
        SIProperty fill = Record(SI_CONTAINER_ARRAY, SI_TYPE_UINT16);
        PutInt32At(fill, 0, 256);
        PutPointerAt(fill, 1, full.data());
        ASSERT_TRUE(lut.Apply(&fill));
        ListenerProbe probe;
        Property::AddListener(&lut, &probe);
        probe.heard.clear();

        SIProperty record = Record(c.container, c.type);
        PutInt32At(record, 0, c.count);
        PutPointerAt(record, 1, c.data);
        EXPECT_EQ(lut.Apply(&record), c.accepted);
        EXPECT_EQ(lut.GetTable().size(), c.sizeAfter);
        // Holds for accepted writes too. Listeners hear of a table through ResetToDefault, as the
        // notification test shows, but not through Apply.
        EXPECT_TRUE(probe.heard.empty()) << "a table write notifies nobody";
        // An emptied table must describe itself like one that was never filled, with a null
        // pointer and not the address of the former entries.
        if (c.sizeAfter == 0) {
            SIProperty out = MarkedRecord();
            lut.Describe(&out);
            EXPECT_EQ(Int32At(out, 0), 0);
            EXPECT_EQ(PointerAt(out, 1), nullptr);
        }
    }
}

// ---- float ranges ----

// Gamma's range: 0.9 to 10.7 in steps of 0.1.
RangeFloat MakeGamma() { return RangeFloat(25, SI_ACCESS_READ_WRITE, 0.9f, 10.7f, 0.1f, 1.8f, 1.8f); }

// A written value is moved to the nearest step first and checked against the bounds afterwards,
// which is why values slightly outside can still be accepted.
TEST(PropertyFloatRange, WritesSnapToStepsAndHalfAStepOutsideLandsOnTheEnd)
{
    struct Case {
        float written;
        bool accepted;
        float stored;
    };
    // Half a step is 0.05. 10.74 is nearest to 10.7 and is taken, while 10.76 is nearest to 10.8,
    // which is above the maximum. Likewise 0.86 goes to 0.9, but 0.84 goes to 0.8 and is refused.
    // Inside the range, 1.83 becomes 1.8 and 1.87 becomes 1.9. NaN and both infinities are
    // refused.
    const Case cases[] = {
        {10.74f, true, 10.7f},  {10.76f, false, 1.8f}, {0.86f, true, 0.9f},   {0.84f, false, 1.8f},
        {1.83f, true, 1.8f},    {1.87f, true, 1.9f},   {0.9f, true, 0.9f},    {10.7f, true, 10.7f},
        {5.0f, true, 5.0f},     {-3.0f, false, 1.8f},  {100.0f, false, 1.8f},
        {std::numeric_limits<float>::quiet_NaN(), false, 1.8f},
        {std::numeric_limits<float>::infinity(), false, 1.8f},
        {-std::numeric_limits<float>::infinity(), false, 1.8f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.written);
        RangeFloat gamma = MakeGamma();
        const SIProperty single = SingleFloatRecord(c.written);
        EXPECT_EQ(gamma.Apply(&single), c.accepted);
        // Snapping computes in floating point, so the result may differ from the literal in its
        // last bits; EXPECT_FLOAT_EQ allows for that.
        EXPECT_FLOAT_EQ(gamma.GetFloat(), c.stored);

        // A second property is needed because the first may already hold the written value, which
        // would hide a range record that had no effect.
        RangeFloat viaRange = MakeGamma();
        SIProperty range = Record(SI_CONTAINER_RANGE, SI_TYPE_FLOAT);
        // 0.0 is far below the minimum, so if slot 0 were read in place of slot 4 the accepted
        // cases would fail.
        PutFloatAt(range, 0, 0.0f);
        PutFloatAt(range, 4, c.written);
        EXPECT_EQ(viaRange.Apply(&range), c.accepted) << "a range record carries the value in slot E";
        EXPECT_FLOAT_EQ(viaRange.GetFloat(), c.stored);
    }
}

// The integer 2 would lie within the range as a number, but types are not converted: an int record
// is refused whatever its value. A list record fails on its container although its type is float.
TEST(PropertyFloatRange, RecordsOfOtherKindsAreRefused)
{
    RangeFloat gamma = MakeGamma();
    SIProperty intRecord = SingleIntRecord(2);
    SIProperty list = Record(SI_CONTAINER_LIST, SI_TYPE_FLOAT);
    PutFloatAt(list, 1, 2.0f);
    EXPECT_FALSE(gamma.Apply(&intRecord));
    EXPECT_FALSE(gamma.Apply(&list));
    EXPECT_FLOAT_EQ(gamma.GetFloat(), 1.8f);
}

// The setter is the library's own way in and has no bounds check, unlike Apply. It still snaps:
// 12.04 becomes 12.0 although the maximum is 10.7.
TEST(PropertyFloatRange, SetFloatSnapsButDoesNotClamp)
{
    RangeFloat gamma = MakeGamma();
    EXPECT_TRUE(gamma.SetFloat(0.5f));
    EXPECT_FLOAT_EQ(gamma.GetFloat(), 0.5f) << "below the minimum by more than half a step: kept";
    EXPECT_TRUE(gamma.SetFloat(12.04f));
    EXPECT_FLOAT_EQ(gamma.GetFloat(), 12.0f) << "above the maximum: snapped, not clamped";
    EXPECT_TRUE(gamma.SetFloat(0.86f));
    EXPECT_FLOAT_EQ(gamma.GetFloat(), 0.9f);
    // Setting the default does not have to move the current value. The reset is what copies 2.5
    // over the 0.9 stored just before.
    EXPECT_TRUE(gamma.SetDefaultFloat(2.5f));
    EXPECT_FLOAT_EQ(gamma.GetDefaultFloat(), 2.5f);
    gamma.ResetToDefault();
    EXPECT_FLOAT_EQ(gamma.GetFloat(), 2.5f);
}

// ---- notification ----

struct NotifyCase {
    // writeSame must be accepted in silence and writeOther must be accepted with exactly one
    // notification, both run in this order on the same property.
    const char* name;
    std::function<std::unique_ptr<Property>()> make;
    std::function<bool(Property&)> writeSame;
    std::function<bool(Property&)> writeOther;
};

// Setters and Apply follow the same rule, so each kind appears with both ways of writing where it
// has them. The lambdas below build the writes from plain numbers.
TEST(PropertyNotification, OnlyChangesNotifyButResetAlwaysDoes)
{
    auto applyInt = [](int16_t container, int16_t type, int slot, int32_t value) {
        // The inner lambda captures by value because it runs long after applyInt has returned;
        // references to its parameters would dangle.
        return [=](Property& p) {
            SIProperty record = Record(container, type);
            PutInt32At(record, slot, value);
            return p.Apply(&record);
        };
    };
    auto setInt = [](int32_t value) { return [=](Property& p) { return p.SetInt(value); }; };
    auto applyFloat = [](float value) {
        return [=](Property& p) {
            SIProperty record = SingleFloatRecord(value);
            return p.Apply(&record);
        };
    };
    auto setFloat = [](float value) { return [=](Property& p) { return p.SetFloat(value); }; };

    // Some values are picked for a second purpose. 1.82 snaps to the stored 1.8, so the comparison
    // has to come after snapping. 1000 lies far above the range maximum of 20, yet the unchecked
    // setter takes it and notifies.
    const NotifyCase cases[] = {
        {"single int SetInt", MakeSingleInt, setInt(7), setInt(8)},
        {"single int Apply", MakeSingleInt, applyInt(SI_CONTAINER_SINGLE, SI_TYPE_INT, 0, 7),
         applyInt(SI_CONTAINER_SINGLE, SI_TYPE_INT, 0, 9)},
        {"bool SetInt", MakeSingleBool, setInt(1), setInt(0)},
        {"bool Apply", MakeSingleBool, applyInt(SI_CONTAINER_SINGLE, SI_TYPE_BOOL, 0, 1),
         applyInt(SI_CONTAINER_SINGLE, SI_TYPE_BOOL, 0, 0)},
        {"range int SetInt", MakeRangeInt, setInt(2), setInt(1000)},
        {"range int Apply", MakeRangeInt, applyInt(SI_CONTAINER_RANGE, SI_TYPE_INT, 4, 2),
         applyInt(SI_CONTAINER_RANGE, SI_TYPE_INT, 4, 5)},
        {"list SetInt", MakeListInt, setInt(75), setInt(100)},
        {"list Apply", MakeListInt, applyInt(SI_CONTAINER_LIST, SI_TYPE_INT, 1, 75),
         applyInt(SI_CONTAINER_LIST, SI_TYPE_INT, 1, 300)},
        {"float SetFloat", [] { return std::make_unique<RangeFloat>(25, SI_ACCESS_READ_WRITE, 0.9f, 10.7f, 0.1f, 1.8f, 1.8f); },
         setFloat(1.8f), setFloat(2.0f)},
        {"float Apply", [] { return std::make_unique<RangeFloat>(25, SI_ACCESS_READ_WRITE, 0.9f, 10.7f, 0.1f, 1.8f, 1.8f); },
         applyFloat(1.82f), applyFloat(2.0f)},
        {"string SetString", [] { return std::make_unique<SingleString>(1, SI_ACCESS_READ_WRITE, "a"); },
         [](Property& p) { return p.SetString("a"); }, [](Property& p) { return p.SetString("b"); }},
    };
    for (const NotifyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<Property> property = c.make();
        ListenerProbe probe;
        Property::AddListener(property.get(), &probe);
        probe.heard.clear();

        EXPECT_TRUE(c.writeSame(*property));
        EXPECT_TRUE(probe.heard.empty()) << "the value it already holds";
        EXPECT_TRUE(c.writeOther(*property));
        // Compares the whole list, so this demands one notification only and that it carries the
        // id of the changed property.
        EXPECT_EQ(probe.heard, std::vector<uint16_t>{property->GetId()});
    }

    // Every kind with a default notifies on reset, even when already at the default.
    std::unique_ptr<Property> withDefaults[] = {
        MakeSingleBool(), MakeRangeInt(), MakeListInt(),
        std::make_unique<RangeFloat>(25, SI_ACCESS_READ_WRITE, 0.9f, 10.7f, 0.1f, 1.8f, 1.8f),
        std::make_unique<GenesysLUTProp>(29, SI_ACCESS_READ_WRITE)};
    // Two resets in a row must give two notifications. The second one cannot change anything,
    // which is what sets a reset apart from a write of an equal value. The range begins at 2 with
    // default -1, so for it only the first reset moves the value.
    for (std::unique_ptr<Property>& property : withDefaults) {
        SCOPED_TRACE(property->GetType());
        ListenerProbe probe;
        Property::AddListener(property.get(), &probe);
        probe.heard.clear();
        property->ResetToDefault();
        property->ResetToDefault();
        EXPECT_EQ(probe.heard.size(), 2u);
    }
}

// NaN compares unequal even to itself, so a check for "differs from the stored value" is true on
// each write. SetFloat lets NaN through to that check, whereas Apply refuses it.
TEST(PropertyNotification, NanCountsAsAChangeEveryTime)
{
    RangeFloat gamma = MakeGamma();
    ListenerProbe probe;
    Property::AddListener(&gamma, &probe);
    probe.heard.clear();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    gamma.SetFloat(nan);
    gamma.SetFloat(nan);
    EXPECT_EQ(probe.heard.size(), 2u);
}

// The bool setter checks its value, unlike the range and list setters. False from SetInt here
// means refused, and the value stays as it was.
TEST(PropertyNotification, BoolRefusesOtherThanZeroOrOne)
{
    SingleBool flag(1, SI_ACCESS_READ_WRITE, 0);
    EXPECT_FALSE(flag.SetInt(2));
    EXPECT_FALSE(flag.SetInt(-1));
    EXPECT_EQ(flag.GetInt(), 0);
    EXPECT_TRUE(flag.SetInt(1));
    flag.ResetToDefault();
    EXPECT_EQ(flag.GetInt(), 0);
}

// 7 and 3 are not multiples of the step 5, and 123 is not a list item, yet the setters keep them
// unchanged. Callers inside the library therefore have to pass valid values themselves.
TEST(PropertyNotification, RangeAndListSettersSkipTheChecks)
{
    RangeInt range(1, SI_ACCESS_READ_WRITE, 0, 10, 5, 0, 0);
    EXPECT_TRUE(range.SetInt(7));
    EXPECT_EQ(range.GetInt(), 7);
    EXPECT_TRUE(range.SetDefaultInt(3));
    EXPECT_EQ(range.GetDefaultInt(), 3);
    // The limits can be moved after construction, and the next Describe reports them in slots 0
    // and 1. The current value 7 lies within the new limits.
    range.SetMin(-5);
    range.SetMax(50);
    SIProperty out = MarkedRecord();
    range.Describe(&out);
    EXPECT_EQ(Int32At(out, 0), -5);
    EXPECT_EQ(Int32At(out, 1), 50);
    EXPECT_EQ(Int32At(out, 3), 3);

    ListInt list(1, SI_ACCESS_READ_WRITE, kItems, 3, 75);
    EXPECT_TRUE(list.SetInt(123));
    EXPECT_EQ(list.GetInt(), 123);
    list.ResetToDefault();
    EXPECT_EQ(list.GetInt(), 75);
}

// With a step of 0, finding the distance to a step by division would divide by zero. Taken as 1,
// each whole number from 0 to 10 is on a step, so 3 is accepted, and GetStep reports the step in
// use.
TEST(PropertyNotification, ZeroStepIsTakenAsOne)
{
    RangeInt range(1, SI_ACCESS_READ_WRITE, 0, 10, 0, 0, 0);
    const SIProperty record = SingleIntRecord(3);
    EXPECT_TRUE(range.Apply(&record));
    EXPECT_EQ(range.GetStep(), 1);
}

// ---- subscription ----

TEST(PropertySubscription, ListenerIsAddedOnceAndHearsAtOnce)
{
    // The id 8 is what both probes hear: a listener is told which property changed, not its own
    // id.
    SingleInt dependency(8, SI_ACCESS_READ_WRITE, 0);
    ListenerProbe first(1), second(2);

    Property::AddListener(&dependency, &first);
    EXPECT_EQ(first.heard, std::vector<uint16_t>{8}) << "told at subscription";
    // A repeated subscription neither adds an entry nor repeats the notification given at
    // subscription. Callers may therefore subscribe again without first asking whether they are
    // listed.
    Property::AddListener(&dependency, &first);
    EXPECT_EQ(first.heard.size(), 1u) << "a second subscription is no subscription";
    Property::AddListener(&dependency, &second);
    ASSERT_EQ(dependency.GetListeners().size(), 2u);
    EXPECT_EQ(dependency.GetListeners()[0], &first);
    EXPECT_EQ(dependency.GetListeners()[1], &second);

    first.heard.clear();
    second.heard.clear();
    dependency.SetInt(1);
    EXPECT_EQ(first.heard, std::vector<uint16_t>{8});
    EXPECT_EQ(second.heard, std::vector<uint16_t>{8});

    // After the listeners are cleared the value still changes, but the probe stays at the single
    // entry from the write before.
    dependency.ClearListeners();
    dependency.SetInt(2);
    EXPECT_EQ(first.heard.size(), 1u);

    // A null on either side is ignored; in particular no null entry may reach the list, where the
    // next notification would call through it.
    Property::AddListener(nullptr, &first);
    Property::AddListener(&dependency, nullptr);
    EXPECT_TRUE(dependency.GetListeners().empty());
}

// Each listener's chain of notifications ends before the next listener hears.
TEST(PropertySubscription, NotificationsRunDepthFirstInSubscriptionOrder)
{
    std::vector<std::string> order;
    // A listener that changes its own value when told of a change, and so sets off notifications
    // of its own. The log is passed in as a pointer because a local class cannot use the variables
    // of the function around it.
    class Relay : public SingleInt {
    public:
        Relay(uint16_t id, std::vector<std::string>* order, const char* name)
            : SingleInt(id, SI_ACCESS_READ_WRITE, 0), order_(order), name_(name) {}
        void OnChanged(uint16_t) override
        {
            order_->push_back(name_);
            // Adding 1 makes each call a real change. Storing an equal value would notify nobody,
            // and the chain would stop before reaching the child.
            Store(value_ + 1);
        }

    private:
        std::vector<std::string>* order_;
        const char* name_;
    };
    SingleInt source(1, SI_ACCESS_READ_WRITE, 0);
    Relay a(2, &order, "a"), b(3, &order, "b"), aChild(4, &order, "a.child");
    Property::AddListener(&source, &a);
    Property::AddListener(&source, &b);
    // The child listens to a, not to the source, so it can only hear through the Store inside a's
    // OnChanged.
    Property::AddListener(&a, &aChild);
    // The subscriptions above have already called OnChanged and filled the log, so it is emptied
    // before the run that counts.
    order.clear();
    source.SetInt(5);
    // Store notifies before it returns, so the child is logged while the source is still busy with
    // a. If notifications were queued, the order would be a, b, a.child.
    EXPECT_EQ(order, (std::vector<std::string>{"a", "a.child", "b"}));
}

TEST(PropertySubscription, OwnerAndLookupGoThroughTheImageSource)
{
    // Adding a property sets its owner and removing the properties clears it again, so a removed
    // property no longer points at an owner that may go away before it.
    PropertyOwner owner;
    SingleInt a(10, SI_ACCESS_READ_WRITE, 0);
    EXPECT_EQ(a.GetOwner(), nullptr);
    owner.AddProperty(&a);
    EXPECT_EQ(a.GetOwner(), &owner);
    owner.RemoveProperties();
    EXPECT_EQ(a.GetOwner(), nullptr);
}

// ---- callbacks ----

class Rates : public ScanRateCallback, public FeedRateCallback {
public:
    // The limited rate goes out both through the pointer and as the return value. The call counter
    // lets tests see whether a refresh took place at all.
    float GetRates(float* minimum, float* maximum, float* limitedRate) override
    {
        ++scanCalls;
        *minimum = min;
        *maximum = max;
        *limitedRate = limited;
        return limited;
    }
    // The feed rate's version has no limited rate; the shorter parameter list is what tells the
    // two overloads apart. It counts separately from the scan calls.
    void GetRates(float* minimum, float* maximum) override
    {
        ++feedCalls;
        *minimum = min;
        *maximum = max;
    }
    // The digits are chosen so that rounding and cutting at five decimals give different results.
    // 0.1234567 rounds to 0.12346 but would cut to 0.12345; 2.3456789 cuts to 2.34567 but would
    // round to 2.34568. Tests change these fields between reads to play a model whose limits move.
    float min = 0.1234567f;
    float max = 2.3456789f;
    float limited = 1.2345678f;
    int scanCalls = 0;
    int feedCalls = 0;
};

// Starts from a freshly marked record each time, so nothing from an earlier Describe can pass for
// a new result.
SIProperty Described(Property& p)
{
    SIProperty record = MarkedRecord();
    p.Describe(&record);
    return record;
}

// Before a callback is set the range is 0 to 0 with a step of 0.00001, and Describe still fills
// the record in full.
TEST(PropertyScanRate, WithoutCallbackNothingMoves)
{
    ScanRateProp rate;
    EXPECT_EQ(rate.GetId(), SI_PROP_SCAN_RATE);
    const SIProperty out = Described(rate);
    EXPECT_EQ(out.container, SI_CONTAINER_RANGE);
    EXPECT_EQ(out.type, SI_TYPE_FLOAT);
    EXPECT_EQ(out.access, SI_ACCESS_READ_WRITE);
    EXPECT_FLOAT_EQ(FloatAt(out, 0), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt(out, 1), 0.0f);
    EXPECT_FLOAT_EQ(FloatAt(out, 2), 0.00001f);
    EXPECT_FLOAT_EQ(FloatAt(out, 4), 0.0f);
}

// The default is the model's maximum, or the limited rate when the limit property is found at the
// owner and set. A missing limit property counts the same as one that is off.
TEST(PropertyScanRate, BandwidthLimitChoosesTheDefault)
{
    struct Case {
        const char* name;
        bool hasLimit;
        int32_t limit;
        float expectedDefault;
    };
    // The limited rate is cut like the maximum: 1.2345678 becomes 1.23456, where rounding would
    // give 1.23457. The maximum itself stays at 2.34567 in all three cases, so the limit affects
    // only the default and the current rate.
    const Case cases[] = {
        {"no limit property", false, 0, 2.34567f},
        {"limit off", true, 0, 2.34567f},
        {"limit on", true, 1, 1.23456f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rates rates;
        PropertyOwner owner;
        SingleBool limit(SI_PROP_SCAN_RATE_BANDWIDTH_LIMIT, SI_ACCESS_READ_WRITE, c.limit);
        ScanRateProp rate;
        rate.SetCallback(&rates);
        if (c.hasLimit) {
            owner.AddProperty(&limit);
        }
        owner.AddProperty(&rate);

        // Attach has not been called, so the values seen here come from the model being asked for
        // this read and not from a listener.
        const SIProperty out = Described(rate);
        EXPECT_FLOAT_EQ(FloatAt(out, 0), 0.12346f) << "minimum rounded";
        EXPECT_FLOAT_EQ(FloatAt(out, 1), 2.34567f) << "maximum cut";
        EXPECT_FLOAT_EQ(FloatAt(out, 3), c.expectedDefault);
        EXPECT_FLOAT_EQ(FloatAt(out, 4), c.expectedDefault) << "current follows a new default";
        for (int slot = 0; slot < 5; ++slot) {
            EXPECT_TRUE(UpperHalfUntouched(out, slot));
        }
    }
}

// Reads ask the model again, and this must not push the rate back to the default as long as the
// default itself has not moved. Both limit settings are tried because each leads to a different
// default.
TEST(PropertyScanRate, ChosenRateSurvivesLaterReads)
{
    for (int32_t limitValue : {0, 1}) {
        SCOPED_TRACE(limitValue);
        Rates rates;
        PropertyOwner owner;
        SingleBool limit(SI_PROP_SCAN_RATE_BANDWIDTH_LIMIT, SI_ACCESS_READ_WRITE, limitValue);
        ScanRateProp rate;
        rate.SetCallback(&rates);
        owner.AddProperty(&limit);
        owner.AddProperty(&rate);

        const SIProperty chosen = SingleFloatRecord(0.5f);
        // No read comes before this write. The range starts as 0 to 0, which would refuse 0.5, so
        // the model's limits have to be in place by the time the value is checked.
        ASSERT_TRUE(rate.Apply(&chosen));
        EXPECT_FLOAT_EQ(rate.GetFloat(), 0.5f);
        EXPECT_FLOAT_EQ(FloatAt(Described(rate), 4), 0.5f);
        EXPECT_FLOAT_EQ(rate.GetFloat(), 0.5f);
    }
}

// Two different ways in which the model can move a chosen rate. A new maximum changes the default
// and the rate follows it; a new minimum leaves the default alone and only lifts a rate that is
// now too low.
TEST(PropertyScanRate, NewRangeResetsTheRateAndTheMinimumLiftsIt)
{
    Rates rates;
    PropertyOwner owner;
    ScanRateProp rate;
    rate.SetCallback(&rates);
    owner.AddProperty(&rate);
    ListenerProbe probe;
    Property::AddListener(&rate, &probe);
    const SIProperty chosen = SingleFloatRecord(0.5f);
    ASSERT_TRUE(rate.Apply(&chosen));
    probe.heard.clear();

    // The default goes from 2.34567 to 3.0 on the next read, and that read is also what notifies
    // the listener. A getter can thus set off notifications.
    rates.max = 3.0f;
    EXPECT_FLOAT_EQ(rate.GetFloat(), 3.0f) << "a new maximum brings the default back";
    EXPECT_EQ(probe.heard.size(), 1u);

    rates.max = 3.0f;
    rates.min = 1.0f;
    EXPECT_FALSE(rate.Apply(&chosen)) << "0.5 is now below the minimum";
    const SIProperty low = SingleFloatRecord(1.5f);
    ASSERT_TRUE(rate.Apply(&low));
    // The maximum is still 3.0, so the default does not move and the rate goes from 1.5 to 2.0,
    // not to 3.0.
    rates.min = 2.0f;
    probe.heard.clear();
    EXPECT_FLOAT_EQ(rate.GetFloat(), 2.0f) << "lifted to the new minimum";
    EXPECT_EQ(probe.heard.size(), 1u);
}

// Attach subscribes the rate to its neighbours at the owner. The refresh on a change also needs
// the colour mode to be there, so the same resolution change is tried without and with it.
TEST(PropertyScanRate, RefreshesWhenResolutionModeOrWidthChange)
{
    Rates rates;
    PropertyOwner owner;
    ListInt yResolution(SI_PROP_Y_RESOLUTION, SI_ACCESS_READ_WRITE, kItems, 3, 100);
    SingleInt width(SI_PROP_SCAN_WIDTH, SI_ACCESS_READ_WRITE, 864);
    ScanRateProp rate;
    rate.SetCallback(&rates);
    owner.AddProperty(&yResolution);
    owner.AddProperty(&width);
    owner.AddProperty(&rate);
    // Attach looks properties up at the owner, so they must be added before it runs. A colour mode
    // added later is picked up only by calling Attach again.
    rate.Attach();
    ASSERT_EQ(yResolution.GetListeners().size(), 1u);
    ASSERT_EQ(width.GetListeners().size(), 1u);

    // Reset just before the write, so that calls made while attaching are not counted.
    rates.scanCalls = 0;
    yResolution.SetInt(300);
    EXPECT_EQ(rates.scanCalls, 0) << "no colour mode at the owner: no refresh";

    ListInt mode(SI_PROP_COLOR_MODE, SI_ACCESS_READ_WRITE, kItems, 3, 75);
    owner.AddProperty(&mode);
    rate.Attach();
    EXPECT_EQ(mode.GetListeners().size(), 1u);
    EXPECT_EQ(yResolution.GetListeners().size(), 1u) << "attaching again adds nothing";
    rates.scanCalls = 0;
    // Each of the three writes has to be a real change, since an equal value would notify nobody:
    // 300 to 100, 75 to 100 and 864 to 10. Each then costs one question to the model.
    yResolution.SetInt(100);
    mode.SetInt(100);
    width.SetInt(10);
    EXPECT_EQ(rates.scanCalls, 3);
}

// Works without an owner, as the feed rate needs only its callback here. The default follows the
// cut maximum, and a rate chosen between the limits stays until the model's range moves.
TEST(PropertyFeedRate, FollowsTheModelsMaximumAndKeepsAChosenRate)
{
    Rates rates;
    FeedRateProp feed;
    EXPECT_EQ(feed.GetId(), SI_PROP_FEED_RATE);
    feed.SetCallback(&rates);
    ListenerProbe probe;
    Property::AddListener(&feed, &probe);
    probe.heard.clear();

    SIProperty out = Described(feed);
    EXPECT_FLOAT_EQ(FloatAt(out, 0), 0.12346f);
    EXPECT_FLOAT_EQ(FloatAt(out, 1), 2.34567f);
    EXPECT_FLOAT_EQ(FloatAt(out, 3), 2.34567f);
    EXPECT_FLOAT_EQ(FloatAt(out, 4), 2.34567f);
    // The first read moves the rate from its start to 2.34567. That is one change and one
    // notification, although default and current were both set.
    EXPECT_EQ(probe.heard.size(), 1u);

    const SIProperty chosen = SingleFloatRecord(1.37f);
    ASSERT_TRUE(feed.Apply(&chosen));
    EXPECT_FLOAT_EQ(feed.GetFloat(), 1.37f);

    rates.max = 1.0f;
    EXPECT_FLOAT_EQ(feed.GetFloat(), 1.0f);
    // The minimum is now above the maximum. The rate still has to settle on one of them, and 1.2
    // shows that the lower bound is applied last.
    rates.min = 1.2f;
    rates.max = 1.0f;
    EXPECT_FLOAT_EQ(feed.GetFloat(), 1.2f) << "the minimum wins";
}

// One GetValue serves both callback interfaces, so vendor and product reads share the counter and
// return the same number.
class Identity : public VendorIDCallback, public ProductIDCallback {
public:
    void GetValue(int32_t* value) override
    {
        ++calls;
        *value = next;
    }
    int32_t next = 0x1234;
    int calls = 0;
};

// The identity values are not cached between reads: a new number from the model shows up at once,
// with no notification or refresh call in between.
TEST(PropertyIdentity, VendorAndProductAskTheModelOnEveryRead)
{
    Identity identity;
    VendorIDProp vendor(SI_PROP_VENDOR_ID);
    ProductIDProp product(SI_PROP_PRODUCT_ID);
    EXPECT_EQ(vendor.GetAccess(), SI_ACCESS_READ_ONLY);
    EXPECT_EQ(product.GetAccess(), SI_ACCESS_READ_ONLY);
    EXPECT_EQ(vendor.GetInt(), 0) << "no callback";
    SIProperty out = Described(vendor);
    EXPECT_EQ(out.container, SI_CONTAINER_SINGLE);
    EXPECT_EQ(Int32At(out, 0), 0);

    vendor.SetCallback(&identity);
    product.SetCallback(&identity);
    EXPECT_EQ(vendor.GetInt(), 0x1234);
    // Changed behind the property's back, so the Describe that follows can show the new number
    // only if it asks again.
    identity.next = 0x5678;
    out = Described(vendor);
    EXPECT_EQ(Int32At(out, 0), 0x5678);
    EXPECT_EQ(Int32At(out, 1), 0x5678);
    EXPECT_EQ(product.GetInt(), 0x5678);
    // The three questions are the vendor's GetInt, its Describe and the product's GetInt. Describe
    // asks once and uses the answer for both slots, and the reads before SetCallback do not count.
    EXPECT_EQ(identity.calls, 3);
}

// Wine's Still Image service knows no device, so every device value read and write fails here.
TEST(PropertyDeviceValue, WithoutDeviceNameNothingIsReadOrWritten)
{
    // The owner gets no device name property here. Without a name the cached value is not used
    // either: enable was built with 1 but reads as 0.
    PropertyOwner owner;
    DeviceValueSingleBoolProp enable(SI_PROP_PREFEED_ENABLE, SI_ACCESS_READ_WRITE, 1, "PrefeedEnable",
                                     "PrefeedEnableDef");
    DeviceValueRangeIntProp delay(SI_PROP_PREFEED_DELAY_IN_MS, SI_ACCESS_READ_WRITE, 200, 2500, 1, 0, 0,
                                  "PrefeedDelayInMs", "PrefeedDelayInMsDef");
    owner.AddProperty(&enable);
    owner.AddProperty(&delay);

    EXPECT_EQ(enable.GetInt(), 0);
    EXPECT_EQ(delay.GetInt(), 0);
    EXPECT_FALSE(enable.SetInt(0));
    EXPECT_FALSE(delay.SetInt(300));

    const SIProperty marked = MarkedRecord();
    SIProperty out = MarkedRecord();
    enable.Describe(&out);
    // Compares the complete record, so container, type and access must also be left alone and not
    // just the slots. That is why the same record can be used again for delay.
    EXPECT_EQ(std::memcmp(&out, &marked, sizeof out), 0) << "nothing described";
    delay.Describe(&out);
    EXPECT_EQ(std::memcmp(&out, &marked, sizeof out), 0);

    // Both records would suit their properties: 0 is a valid bool and 500 lies between 200 and
    // 2500. The refusal therefore comes from the missing device name.
    const SIProperty off = SingleBoolRecord(0);
    const SIProperty ms = SingleIntRecord(500);
    EXPECT_FALSE(enable.Apply(&off));
    EXPECT_FALSE(delay.Apply(&ms));
    EXPECT_FALSE(enable.Apply(nullptr));
    EXPECT_FALSE(delay.Apply(nullptr));
}

// With a device name at the owner the properties go on to ask for the device, and that fails. In
// contrast to the case without a name, reads then fall back on the cached value and Describe fills
// the record.
TEST(PropertyDeviceValue, UnknownDeviceKeepsTheCachedValues)
{
    PropertyOwner owner;
    SingleString deviceName(SI_PROP_DEVICE_NAME, SI_ACCESS_READ_ONLY, "No Such Scanner");
    DeviceValueSingleBoolProp enable(SI_PROP_PREFEED_ENABLE, SI_ACCESS_READ_WRITE, 1, "PrefeedEnable",
                                     "PrefeedEnableDef");
    DeviceValueRangeIntProp distance(SI_PROP_PREFEED_DISTANCE, SI_ACCESS_READ_WRITE, 1, 40, 1, 0, 0,
                                     "PrefeedDistance", "PrefeedDistanceDef");
    owner.AddProperty(&deviceName);
    owner.AddProperty(&enable);
    owner.AddProperty(&distance);
    ListenerProbe probe;
    // One probe listens to both properties, so the final count covers them together.
    Property::AddListener(&enable, &probe);
    Property::AddListener(&distance, &probe);
    probe.heard.clear();

    EXPECT_EQ(enable.GetInt(), 1) << "a failed read leaves the cached value";
    EXPECT_EQ(distance.GetInt(), 0);
    EXPECT_FALSE(enable.SetInt(0));
    EXPECT_FALSE(distance.SetInt(10));

    SIProperty out = MarkedRecord();
    enable.Describe(&out);
    EXPECT_EQ(out.type, SI_TYPE_BOOL);
    EXPECT_EQ(Int32At(out, 0), 1);
    EXPECT_EQ(Int32At(out, 1), 1);
    distance.Describe(&out);
    EXPECT_EQ(out.container, SI_CONTAINER_RANGE);
    // The limits 1 and 40 come from the constructor and do not depend on the device. The cached
    // current 0 lies below them and is reported as it is, without being lifted to 1.
    EXPECT_EQ(Int32At(out, 0), 1);
    EXPECT_EQ(Int32At(out, 1), 40);
    EXPECT_EQ(Int32At(out, 4), 0);

    // A write the device refuses reports false and leaves the property as it was.
    const SIProperty off = SingleBoolRecord(0);
    const SIProperty ten = SingleIntRecord(10);
    EXPECT_FALSE(enable.Apply(&off));
    EXPECT_FALSE(distance.Apply(&ten));
    EXPECT_EQ(enable.GetInt(), 1);
    EXPECT_EQ(distance.GetInt(), 0);
    EXPECT_TRUE(probe.heard.empty());

    // Records the kind refuses are refused before any device is asked.
    const SIProperty two = SingleBoolRecord(2);
    // 41 is one above the maximum, and 2 is no bool value.
    const SIProperty tooFar = SingleIntRecord(41);
    EXPECT_FALSE(enable.Apply(&two));
    EXPECT_FALSE(distance.Apply(&tooFar));

    // Resets touch only the cache.
    distance.SetDefaultInt(12);
    // The device read still fails, so the 12 returned below can only be the cached value that the
    // reset copied from the new default.
    distance.ResetToDefault();
    EXPECT_EQ(distance.GetInt(), 12);
    enable.ResetToDefault();
    EXPECT_EQ(enable.GetInt(), 1);
    // One notification for each reset. The enable property was already at its default, and
    // SetDefaultInt added none of its own, or the count would be 3.
    EXPECT_EQ(probe.heard.size(), 2u);
}

}  // namespace
