// The item tree and every property of both items as the service stores them after the
// minidriver's initialisation over the simulated scanner (600 dpi, 5184 pixels, 8400 lines,
// the library at its defaults after the open: 100 dpi, colour): value, access and valid values.
#include "tests/wia/ItemFixture.h"

#include <map>

namespace {

using namespace wiatest;

// Access flags of the tables.
constexpr ULONG kRead = 0x09;       // read, no valid values
constexpr ULONG kReadFlag = 0x41;   // read, flag
// The flags add up: 0x40 for flag, 0x02 for write and 0x01 for read make 0x43. The range and list
// values put 0x10 or 0x20 in place of 0x40.
constexpr ULONG kRwFlag = 0x43;     // read and write, flag
constexpr ULONG kRwRange = 0x13;    // read and write, range
constexpr ULONG kRwList = 0x23;     // read and write, list

// Holds properties whose value is a LONG; texts and GUIDs do not fit and are checked one by one in
// the tests.
struct PropertyRow {
    PROPID id;
    const wchar_t* name;
    LONG value;
    ULONG access;
    std::vector<LONG> valid;  // range {min, nom, max, step}; list {count, nom, items}; flag {nom, bits}
};

// 100 dpi colour: 864 pixels of 2592 bytes; the item's size is the header and 1100 such rows.
const PropertyRow kRootRows[] = {
    {WIA_IPA_ACCESS_RIGHTS, L"Access Rights", 3, kRead, {}},
    {WIA_DPS_OPTICAL_XRES, L"Horizontal Optical Resolution", 600, kRead, {}},
    {WIA_DPS_OPTICAL_YRES, L"Vertical Optical Resolution", 600, kRead, {}},
    {WIA_IPA_ITEM_FLAGS, L"Item Flags", 0x4C, kReadFlag, {0x4C, 0x4C}},
    {WIA_DPS_MAX_SCAN_TIME, L"Max Scan Time", 90000, kRead, {}},
    {WIA_DPS_DOCUMENT_HANDLING_CAPABILITIES, L"Document Handling Capabilities", 1, kReadFlag, {1, 1}},
    {WIA_DPS_DOCUMENT_HANDLING_STATUS, L"Document Handling Status", 1, kReadFlag, {1, 1}},
    {WIA_DPS_HORIZONTAL_SHEET_FEED_SIZE, L"Horizontal Sheet Feed Size", 8640, kRead, {}},
    {WIA_DPS_VERTICAL_SHEET_FEED_SIZE, L"Vertical Sheet Feed Size", 14000, kRead, {}},
    {WIA_DPS_SHEET_FEEDER_REGISTRATION, L"Sheet Feeder Registration", 1, kRead, {}},
    {WIA_DPS_DOCUMENT_HANDLING_SELECT, L"Document Handling Select", 1, kRwFlag, {1, 1}},
    {WIA_DPS_PAGES, L"Pages", 1, kRwRange, {0, 1, 1, 1}},
    {WIA_DPS_HORIZONTAL_BED_REGISTRATION, L"Horizontal Bed Registration", 1, kRead, {}},
    {WIA_DPS_VERTICAL_BED_REGISTRATION, L"Vertical Bed Registration", 0, kRead, {}},
};

// The limits follow from the sheet at 100 dpi: 5184 pixels at 600 dpi are 8.64 inches, so 864
// pixels, and 8400 lines are 14 inches, so 1400. Start positions end one lower, at 863 and 1399.
// The number of lines is 1100 because that is the library's default scan length, not the longest
// one. In the resolution lists 8 is the count and 300 the nominal value, followed by the eight
// choices.
const PropertyRow kFeederRows[] = {
    {WIA_IPS_XRES, L"Horizontal Resolution", 100, kRwList, {8, 300, 75, 100, 150, 200, 300, 400, 500, 600}},
    {WIA_IPS_YRES, L"Vertical Resolution", 100, kRwList, {8, 300, 75, 100, 150, 200, 300, 400, 500, 600}},
    {WIA_IPS_XEXTENT, L"Horizontal Extent", 864, kRwRange, {1, 864, 864, 1}},
    {WIA_IPS_YEXTENT, L"Vertical Extent", 1400, kRwRange, {1, 1400, 1400, 1}},
    {WIA_IPS_XPOS, L"Horizontal Start Position", 0, kRwRange, {0, 0, 863, 1}},
    {WIA_IPS_YPOS, L"Vertical Start Position", 0, kRwRange, {0, 0, 1399, 1}},
    {WIA_IPA_DATATYPE, L"Data Type", 3, kRwList, {3, 3, 0, 2, 3}},
    {WIA_IPA_DEPTH, L"Bits Per Pixel", 24, kRead, {}},
    {WIA_IPS_BRIGHTNESS, L"Brightness", 0, kRwRange, {-100, 0, 100, 1}},
    {WIA_IPS_CONTRAST, L"Contrast", 0, kRwRange, {-100, 0, 100, 1}},
    {WIA_IPS_CUR_INTENT, L"Current Intent", 0, kRwFlag, {0, 0x30007}},
    {WIA_IPA_PIXELS_PER_LINE, L"Pixels Per Line", 864, kRead, {}},
    {WIA_IPA_NUMBER_OF_LINES, L"Number of Lines", 1100, kRead, {}},
    {WIA_IPS_PHOTOMETRIC_INTERP, L"Photometric Interpretation", 0, kRwList, {2, 0, 0, 1}},
    {WIA_IPA_ITEM_SIZE, L"Item Size", 40 + 2592 * 1100, kRead, {}},
    {WIA_IPS_THRESHOLD, L"Threshold", 0, kRwRange, {-127, 0, 127, 1}},
    {WIA_IPA_TYMED, L"Media Type", 128, kRwList, {2, 128, 128, 2}},
    {WIA_IPA_CHANNELS_PER_PIXEL, L"Channels Per Pixel", 3, kRead, {}},
    {WIA_IPA_BITS_PER_CHANNEL, L"Bits Per Channel", 8, kRead, {}},
    {WIA_IPA_PLANAR, L"Planar", 0, kRead, {}},
    {WIA_IPA_BYTES_PER_LINE, L"Bytes Per Line", 2592, kRead, {}},
    {WIA_IPA_MIN_BUFFER_SIZE, L"Buffer Size", 65536, kRead, {}},
    {WIA_IPA_ACCESS_RIGHTS, L"Access Rights", 3, kRead, {}},
    {WIA_IPA_COMPRESSION, L"Compression", 0, kRwList, {1, 0, 0}},
    {WIA_IPA_ITEM_FLAGS, L"Item Flags", 0x43, kReadFlag, {0x43, 0x43}},
};

class ItemProperties : public WiaItems {
protected:
    // Maps each stored property to its name. An entry the service fails to return is left out, so
    // it later shows up as missing in ExpectRows.
    std::map<PROPID, std::wstring> Names(BYTE* item)
    {
        std::map<PROPID, std::wstring> names;
        ULONG count = 0;
        EXPECT_EQ(WiaSvcGetPropertyCount(item, &count), S_OK);
        for (ULONG i = 0; i < count; ++i) {
            PROPID id = 0;
            BSTR name = nullptr;
            if (WiaSvcGetPropertyAt(item, i, &id, &name) == S_OK) {
                // The BSTR belongs to the caller: it is copied into the map and then freed. A null
                // name becomes an empty string, since a wstring cannot be built from a null
                // pointer.
                names[id] = name != nullptr ? name : L"";
                SysFreeString(name);
            }
        }
        return names;
    }
    // Checks in one direction: each row must be in the store, but a stored property without a row
    // goes unreported. A missing property ends this function at once, leaving the remaining rows
    // unchecked, while the calling test carries on.
    void ExpectRows(BYTE* item, const PropertyRow* rows, size_t count)
    {
        const auto names = Names(item);
        for (size_t i = 0; i < count; ++i) {
            const PropertyRow& r = rows[i];
            // Adds the property number to any failure below, including those raised inside Read
            // and ValidOf, where the row is not known.
            SCOPED_TRACE(testing::Message() << "property " << r.id);
            const auto name = names.find(r.id);
            ASSERT_NE(name, names.end());
            EXPECT_EQ(name->second, r.name);
            EXPECT_EQ(Read(item, r.id), r.value);
            const Valid v = ValidOf(item, r.id);
            EXPECT_EQ(v.access, r.access);
            EXPECT_EQ(v.values, r.valid);
        }
    }
    std::wstring ReadText(BYTE* item, PROPID id)
    {
        PROPSPEC spec;
        spec.ulKind = PRSPEC_PROPID;
        spec.propid = id;
        PROPVARIANT v;
        PropVariantInit(&v);
        LONG error = 0;
        EXPECT_EQ(WiaSvcReadProperties(item, 1, &spec, &v, &error), S_OK);
        // The placeholder makes a value of the wrong type fail the caller's comparison with a
        // readable message instead of dereferencing a pointer that is not a string.
        std::wstring text = v.vt == VT_BSTR && v.bstrVal != nullptr ? v.bstrVal : L"(not a text)";
        PropVariantClear(&v);
        return text;
    }
};

// The sheet feed sizes among the rows are in thousandths of an inch: 5184 pixels at 600 dpi are
// 8.64 inches, hence 8640, and 8400 lines are 14 inches, hence 14000.
TEST_F(ItemProperties, RootHasEveryPropertyWithItsValidValues)
{
    ExpectRows(root_, kRootRows, std::size(kRootRows));
    EXPECT_EQ(ReadText(root_, WIA_DPA_FIRMWARE_VERSION), L"0.0.0.1");
    EXPECT_EQ(ReadText(root_, WIA_IPA_ITEM_NAME), L"Root");
}

// The two formats are GUIDs, so they are compared outside the table. Both hold the memory bitmap,
// but only the format itself can be written, from a list; the preferred one is read-only.
TEST_F(ItemProperties, FeederHasEveryPropertyWithItsValidValues)
{
    ExpectRows(feeder_, kFeederRows, std::size(kFeederRows));
    EXPECT_TRUE(IsEqualGUID(ReadGuid(feeder_, WIA_IPA_FORMAT), WiaImgFmt_MEMORYBMP));
    EXPECT_TRUE(IsEqualGUID(ReadGuid(feeder_, WIA_IPA_PREFERRED_FORMAT), WiaImgFmt_MEMORYBMP));
    EXPECT_EQ(ValidOf(feeder_, WIA_IPA_FORMAT).access, kRwList);
    EXPECT_EQ(ValidOf(feeder_, WIA_IPA_PREFERRED_FORMAT).access, kRead);
}

TEST_F(ItemProperties, TreeIsARootWithOneFeederAndASecondInitialisationBuildsNothing)
{
    BYTE* none = nullptr;
    // The feeder is child 0, so asking for child 1 goes past the end, which the service answers
    // with S_FALSE and not with an error.
    EXPECT_EQ(WiaSvcGetChildItem(root_, 1, &none), S_FALSE);
    BYTE* found = nullptr;
    EXPECT_EQ(WiaSvcFindItem(root_, L"0000\\Root\\Feeder", &found), S_OK);
    EXPECT_EQ(found, feeder_);

    // The service's initialisation counted one; two more return the same root and make no items.
    const LONG items = WiaSvcLiveDriverItems();
    // Kept apart so that the two calls can be compared: both must return the same root item, and
    // the count of live driver items must not move.
    IWiaDrvItem* first = nullptr;
    IWiaDrvItem* again = nullptr;
    IUnknown* inner = nullptr;
    LONG error = -1;
    EXPECT_EQ(minidrv_->drvInitializeWia(root_, 0, nullptr, nullptr, nullptr, nullptr, &first, &inner, &error), S_OK);
    EXPECT_EQ(minidrv_->drvInitializeWia(root_, 0, nullptr, nullptr, nullptr, nullptr, &again, &inner, &error), S_OK);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(again, first);
    EXPECT_EQ(WiaSvcLiveDriverItems(), items);
    // Three calls to match the three initialisations: the service's own in SetUp and the two
    // above.
    EXPECT_EQ(minidrv_->drvUnInitializeWia(root_), S_OK);
    EXPECT_EQ(minidrv_->drvUnInitializeWia(root_), S_OK);
    EXPECT_EQ(minidrv_->drvUnInitializeWia(root_), S_OK);
    EXPECT_EQ(WiaSvcLiveDriverItems(), items) << "uninitialising keeps the tree";
}

// SetUp has already initialised the feeder, so the first four checks see the library as that build
// left it.
TEST_F(ItemProperties, FeederBuildPutsTheLibraryBackAtItsDefaults)
{
    EXPECT_EQ(LibInt(SI_PROP_X_RESOLUTION), 100);
    EXPECT_EQ(LibInt(SI_PROP_Y_RESOLUTION), 100);
    EXPECT_EQ(LibInt(SI_PROP_SCAN_LENGTH), 1100);
    EXPECT_EQ(LibInt(SI_PROP_SCAN_WIDTH), 864);
    // Even after the library was moved: a new initialisation of the feeder resets it.
    ASSERT_EQ(Write(feeder_, {{WIA_IPS_XRES, 300}}), S_OK);
    // The write reaches the library at once, without a transfer. This also proves the library
    // really was away from its default before the next step resets it.
    EXPECT_EQ(LibInt(SI_PROP_X_RESOLUTION), 300);
    LONG error = -1;
    EXPECT_EQ(minidrv_->drvInitItemProperties(feeder_, 0, &error), S_OK);
    EXPECT_EQ(LibInt(SI_PROP_X_RESOLUTION), 100);
    EXPECT_EQ(LibInt(SI_PROP_SCAN_LENGTH), 1100);
    EXPECT_EQ(LibInt(SI_PROP_SCAN_WIDTH), 864);
    // The stored property has to go back as well; otherwise the application would still read 300
    // while the library scans at 100.
    EXPECT_EQ(Read(feeder_, WIA_IPS_XRES), 100);
}

// The two entries pair each format with its way of transfer: memory bitmaps through the callback,
// BMP through a file. They match the Media Type row of the feeder, whose choices are 128 for
// TYMED_CALLBACK and 2 for TYMED_FILE.
TEST_F(ItemProperties, FormatsAreMemoryBitmapBandsAndBmpFiles)
{
    LONG count = 0;
    WIA_FORMAT_INFO* formats = nullptr;
    LONG error = -1;
    ASSERT_EQ(minidrv_->drvGetWiaFormatInfo(feeder_, 0, &count, &formats, &error), S_OK);
    EXPECT_EQ(error, 0);
    ASSERT_EQ(count, 2);
    EXPECT_TRUE(IsEqualGUID(formats[0].guidFormatID, WiaImgFmt_MEMORYBMP));
    EXPECT_EQ(formats[0].lTymed, LONG(TYMED_CALLBACK));
    EXPECT_TRUE(IsEqualGUID(formats[1].guidFormatID, WiaImgFmt_BMP));
    EXPECT_EQ(formats[1].lTymed, LONG(TYMED_FILE));
    WIA_FORMAT_INFO* again = nullptr;
    ASSERT_EQ(minidrv_->drvGetWiaFormatInfo(feeder_, 0, &count, &again, &error), S_OK);
    // The same pointer for every caller means the array is not the caller's to free or change.
    EXPECT_EQ(again, formats) << "one array for the process";
    // A null count is refused as an invalid argument, whereas reading no properties at all, with a
    // null list, succeeds.
    EXPECT_EQ(minidrv_->drvGetWiaFormatInfo(feeder_, 0, nullptr, &again, &error), E_INVALIDARG);
    EXPECT_EQ(minidrv_->drvReadItemProperties(feeder_, 0, 0, nullptr, &error), S_OK);
}

// An instance the service did not open for monitoring has no library open: its items cannot
// be given the library's values, and say so instead of reading through a null table.
TEST_F(ItemProperties, WithoutTheLibraryTheFeederIsNotReady)
{
    // This second device is opened for data, beside the fixture's own monitoring one. The library
    // is therefore loaded in the process, yet this instance has not opened it, and that is what
    // must count.
    ControlDouble dataOnly(L"\\\\.\\usbscan0", 0);
    IStiUSD* usd = OpenDevice(dataOnly);
    ASSERT_NE(usd, nullptr);
    IWiaMiniDrv* m = nullptr;
    ASSERT_EQ(usd->QueryInterface(IID_IWiaMiniDrv, reinterpret_cast<void**>(&m)), S_OK);
    BYTE* root = nullptr;
    ASSERT_EQ(WiaSvcCreateDevice(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0001", &root), S_OK);
    LONG error = -1;
    // The lock double is the fixture's, so locks taken during this initialisation go to the
    // fixture's device and not to the new one.
    EXPECT_EQ(WiaSvcInitializeDevice(root, m, sti_, L"0001\\Root", 0, &error), kNotReady);
    // The failed initialisation still leaves a root to destroy. It goes before the minidriver
    // interface, and that before the device, so the last Release can return 0.
    EXPECT_EQ(WiaSvcDestroyDevice(root), S_OK);
    m->Release();
    EXPECT_EQ(usd->Release(), 0u);
}

}  // namespace
