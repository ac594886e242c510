// The service stand-in's property store: names, values, attributes and valid values as a
// minidriver sets them, and the validation that refuses a value outside them.
#include <gtest/gtest.h>

#include <string>

#include "tests/wiaservice/FakeMiniDrv.h"

using namespace wiasvctest;

namespace {

// The first test property's ID. Further properties count up from it, and the literal text "5001"
// in the read-back test depends on this value.
constexpr PROPID kId = 5000;

// An item of its own per case: an application root item before any minidriver saw it.
class Store : public ::testing::Test {
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no case runs on an item that
    // was not created. TearDown still runs.
    void SetUp() override { ASSERT_EQ(WiaSvcCreateDevice(L"test\\0000", &item_), S_OK); }
    void TearDown() override { WiaSvcDestroyDevice(item_); }

    // One property as a minidriver makes it: name, value, attributes.
    HRESULT Make(PROPID id, const wchar_t* name, const PROPVARIANT& value, WIA_PROPERTY_INFO info) {
        // The service calls take parallel arrays, so one property goes in as arrays of one. The
        // order is name, value, attributes, and the first failure is what the caller gets back.
        PROPID ids[] = {id};
        LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
        HRESULT hr = wiasSetItemPropNames(item_, 1, ids, names);
        PROPSPEC spec = Spec(id);
        // A shallow copy: a string or GUID pointer in it is still the caller's, so v is not
        // cleared here.
        PROPVARIANT v = value;
        if (SUCCEEDED(hr))
            hr = wiasWriteMultiple(item_, 1, &spec, &v);
        // Attributes come after the value, and neither call judges the value. That lets a case
        // store a value outside its own valid values and leave the refusal to Validate.
        if (SUCCEEDED(hr))
            hr = wiasSetItemPropAttribs(item_, 1, &spec, &info);
        return hr;
    }
    HRESULT Validate(PROPID id) {
        PROPSPEC spec = Spec(id);
        return wiasValidateItemProperties(item_, 1, &spec);
    }
    // Gives the valid values flattened to LONGs: a range as minimum, nominal, maximum, step; a
    // list as count, nominal, then its members; flags as nominal, then the valid bits. Anything
    // that is not a vector of LONGs comes back as an empty vector.
    std::vector<LONG> Attributes(PROPID id, ULONG* access) {
        PROPVARIANT valid;
        // EXPECT, not ASSERT: GoogleTest's fatal assertions can't be used in a function that
        // returns a value.
        EXPECT_EQ(WiaSvcGetPropertyAttributes(item_, id, access, &valid), S_OK);
        std::vector<LONG> out;
        if (valid.vt == (VT_VECTOR | VT_I4))
            out.assign(valid.cal.pElems, valid.cal.pElems + valid.cal.cElems);
        // The elements were copied to out above, because this call frees the vector they came
        // from.
        PropVariantClear(&valid);
        return out;
    }

    BYTE* item_ = nullptr;
};

PROPVARIANT Float(double v) {
    PROPVARIANT p;
    PropVariantInit(&p);
    p.vt = VT_R8;
    p.dblVal = v;
    return p;
}

GUID g_bmp = WiaImgFmt_BMP;
GUID g_memoryBmp = WiaImgFmt_MEMORYBMP;

PROPVARIANT Guid(GUID* g) {
    PROPVARIANT p;
    PropVariantInit(&p);
    p.vt = VT_CLSID;
    p.puuid = g;
    return p;
}

TEST_F(Store, ValidationRefusesEveryValueOutsideTheValidValues) {
    // A list's attributes hold a pointer to the values, so these vectors must live as long as the
    // rows that use them.
    static std::vector<LONG> resolutions{75, 150, 300};
    static std::vector<LONG> empty;
    static std::vector<GUID> formats{WiaImgFmt_MEMORYBMP};
    WIA_PROPERTY_INFO floatRange;
    ZeroMemory(&floatRange, sizeof floatRange);
    floatRange.lAccessFlags = WIA_PROP_RW | WIA_PROP_RANGE;
    floatRange.vt = VT_R8;
    floatRange.ValidVal.RangeFloat.Min = 0.5;
    floatRange.ValidVal.RangeFloat.Nom = 1.0;
    floatRange.ValidVal.RangeFloat.Max = 2.0;
    floatRange.ValidVal.RangeFloat.Inc = 0.1;
    // The list points at this local array and its nominal value is words[0] itself, not a second
    // string. Both strings are therefore freed once, after the last row has been validated.
    BSTR words[] = {SysAllocString(L"a"), SysAllocString(L"b")};
    WIA_PROPERTY_INFO strings;
    ZeroMemory(&strings, sizeof strings);
    strings.lAccessFlags = WIA_PROP_RW | WIA_PROP_LIST;
    strings.vt = VT_BSTR;
    strings.ValidVal.ListBStr.cNumList = 2;
    strings.ValidVal.ListBStr.Nom = words[0];
    strings.ValidVal.ListBStr.pList = words;
    // Allocates a new string on each call, so no two rows share one.
    auto text = [](const wchar_t* s) {
        PROPVARIANT p;
        PropVariantInit(&p);
        p.vt = VT_BSTR;
        p.bstrVal = SysAllocString(s);
        return p;
    };

    // Worked cases: with minimum 5 and step 10, 25 is two steps up and passes, though it is no
    // multiple of 10. From 0, 35 is three and a half steps and fails. A step of 0 turns the step
    // check off. For flags, 0x10001 has no bit outside 0x30007, while 0x8 does. The text "50" is
    // refused although the number 50 would fit: validation does not convert types.
    struct Row {
        const char* what;
        WIA_PROPERTY_INFO info;
        PROPVARIANT value;
        HRESULT expected;
    } rows[] = {
        {"range, the minimum", Range(WIA_PROP_RW, 1, 50, 100, 1), Long(1), S_OK},
        {"range, the maximum", Range(WIA_PROP_RW, 1, 50, 100, 1), Long(100), S_OK},
        {"range, below", Range(WIA_PROP_RW, 1, 50, 100, 1), Long(0), E_INVALIDARG},
        {"range, above", Range(WIA_PROP_RW, 1, 50, 100, 1), Long(101), E_INVALIDARG},
        {"range, on a step", Range(WIA_PROP_RW, 0, 50, 100, 10), Long(30), S_OK},
        {"range, off the steps", Range(WIA_PROP_RW, 0, 50, 100, 10), Long(35), E_INVALIDARG},
        {"range, steps counted from the minimum", Range(WIA_PROP_RW, 5, 5, 100, 10), Long(25), S_OK},
        {"range without a step", Range(WIA_PROP_RW, 0, 0, 100, 0), Long(37), S_OK},
        {"range whose maximum is below its minimum", Range(WIA_PROP_RW, 1, 0, 0, 1), Long(0), E_INVALIDARG},
        {"range, a text value", Range(WIA_PROP_RW, 1, 50, 100, 1), text(L"50"), E_INVALIDARG},
        {"list, a member", List(WIA_PROP_RW, 300, resolutions), Long(150), S_OK},
        {"list, no member", List(WIA_PROP_RW, 300, resolutions), Long(200), E_INVALIDARG},
        {"empty list", List(WIA_PROP_RW, 0, empty), Long(0), E_INVALIDARG},
        {"flag, valid bits", Flag(WIA_PROP_RW, 0, 0x30007), Long(0x10001), S_OK},
        {"flag, no bits", Flag(WIA_PROP_RW, 0, 0x30007), Long(0), S_OK},
        {"flag, a bit outside", Flag(WIA_PROP_RW, 0, 0x30007), Long(0x8), E_INVALIDARG},
        {"no valid values", None(WIA_PROP_RW), Long(-7), S_OK},
        {"GUID list, a member", GuidList(WIA_PROP_RW, WiaImgFmt_MEMORYBMP, formats), Guid(&g_memoryBmp), S_OK},
        {"GUID list, no member", GuidList(WIA_PROP_RW, WiaImgFmt_MEMORYBMP, formats), Guid(&g_bmp), E_INVALIDARG},
        {"floating-point range, inside", floatRange, Float(1.0), S_OK},
        {"floating-point range, above", floatRange, Float(2.5), E_INVALIDARG},
        {"text list, a member", strings, text(L"b"), S_OK},
        {"text list, no member", strings, text(L"c"), E_INVALIDARG},
    };
    // Each row gets a new ID and a new name ("Case 5000", "Case 5001" and so on), so no row
    // inherits attributes from the one before. The names must differ because the store refuses one
    // name for two properties.
    PROPID id = kId;
    for (Row& r : rows) {
        const std::wstring name = L"Case " + std::to_wstring(id);
        // Storing must succeed for the rows with bad values too; otherwise the next check would
        // not be testing validation.
        ASSERT_EQ(Make(id, name.c_str(), r.value, r.info), S_OK) << r.what;
        EXPECT_EQ(Validate(id), r.expected) << r.what;
        // Zero is none of the IDs used here, so a call that reports success without filling it in
        // fails the comparison below.
        PROPID refused = 0;
        if (r.expected != S_OK) {
            EXPECT_EQ(WiaSvcGetRefusedProperty(item_, &refused), S_OK) << r.what;
            EXPECT_EQ(refused, id) << r.what << ": the refusal names the property";
        }
        PropVariantClear(&r.value);
        ++id;
    }
    for (BSTR w : words)
        SysFreeString(w);
}

// The item is new and nothing has created kId on it. The property is looked for by ID and then by
// name, and both lookups must end in the same error.
TEST_F(Store, ValidationOfAPropertyTheItemLacksIsRefused) {
    EXPECT_EQ(Validate(kId), E_INVALIDARG);
    PROPSPEC byName;
    byName.ulKind = PRSPEC_LPWSTR;
    byName.lpwstr = const_cast<LPOLESTR>(L"Nothing");
    EXPECT_EQ(wiasValidateItemProperties(item_, 1, &byName), E_INVALIDARG);
}

// A property with good attributes is made first. Each bad set must be refused as a whole, leaving
// the range {0, 0, 10, 1} and its access flags in place.
TEST_F(Store, AttributesThatMakeNoSenseAreRefusedAndTheOldOnesStay) {
    static std::vector<LONG> items{1, 2};
    ASSERT_EQ(Make(kId, L"Case", Long(1), Range(WIA_PROP_RW, 0, 0, 10, 1)), S_OK);
    // Each bad set starts as a valid one and is spoiled in one respect, so the refusal can be put
    // down to that. Here two kinds are claimed at once, though ValidVal is a union and holds one.
    WIA_PROPERTY_INFO twoKinds = Range(WIA_PROP_RW, 0, 0, 10, 1);
    twoKinds.lAccessFlags |= WIA_PROP_LIST;
    WIA_PROPERTY_INFO negativeCount = List(WIA_PROP_RW, 1, items);
    negativeCount.ValidVal.List.cNumList = -1;
    WIA_PROPERTY_INFO noList = List(WIA_PROP_RW, 1, items);
    noList.ValidVal.List.pList = nullptr;
    WIA_PROPERTY_INFO negativeStep = Range(WIA_PROP_RW, 0, 0, 10, -1);
    WIA_PROPERTY_INFO flagOnGuid = Flag(WIA_PROP_RW, 0, 1);
    flagOnGuid.vt = VT_CLSID;
    struct Row {
        const char* what;
        WIA_PROPERTY_INFO info;
    } rows[] = {{"range and list", twoKinds},
                {"a negative list count", negativeCount},
                {"a list without values", noList},
                {"a negative step", negativeStep},
                {"flag bits of a GUID", flagOnGuid}};
    PROPSPEC spec = Spec(kId);
    for (Row& r : rows) {
        EXPECT_EQ(wiasSetItemPropAttribs(item_, 1, &spec, &r.info), E_INVALIDARG) << r.what;
        ULONG access = 0;
        // Read back after each row rather than once at the end, so a set that was partly applied
        // is reported under its own name.
        EXPECT_EQ(Attributes(kId, &access), (std::vector<LONG>{0, 0, 10, 1})) << r.what;
        EXPECT_EQ(access, ULONG(WIA_PROP_RW | WIA_PROP_RANGE)) << r.what;
    }
    PROPSPEC missing = Spec(kId + 1);
    // These attributes are valid in themselves, which leaves the absent property as the reason for
    // the refusal.
    WIA_PROPERTY_INFO fine = None(WIA_PROP_READ);
    EXPECT_EQ(wiasSetItemPropAttribs(item_, 1, &missing, &fine), E_INVALIDARG) << "a property the item lacks";
}

TEST_F(Store, AttributesReadBackAsTheApplicationSeesThem) {
    static std::vector<LONG> items{0, 2, 3};
    ASSERT_EQ(Make(kId, L"Range", Long(5), Range(WIA_PROP_RW, 1, 5, 9, 2)), S_OK);
    ASSERT_EQ(Make(kId + 1, L"List", Long(3), List(WIA_PROP_RW, 3, items)), S_OK);
    ASSERT_EQ(Make(kId + 2, L"Flag", Long(0x4C), Flag(WIA_PROP_READ, 0x4C, 0x4C)), S_OK);
    ULONG access = 0;
    EXPECT_EQ(Attributes(kId, &access), (std::vector<LONG>{1, 5, 9, 2}));
    EXPECT_EQ(access, ULONG(WIA_PROP_RW | WIA_PROP_RANGE));
    // Count 3, nominal 3, then the members 0, 2 and 3.
    EXPECT_EQ(Attributes(kId + 1, &access), (std::vector<LONG>{3, 3, 0, 2, 3}));
    EXPECT_EQ(Attributes(kId + 2, &access), (std::vector<LONG>{0x4C, 0x4C}));
    EXPECT_EQ(access, ULONG(WIA_PROP_READ | WIA_PROP_FLAG));
    BSTR text = nullptr;
    ASSERT_EQ(WiaSvcDescribeProperty(item_, kId + 1, &text), S_OK);
    // 0x23 is WIA_PROP_RW (0x03) together with WIA_PROP_LIST (0x20). The spacing is part of the
    // expected text.
    EXPECT_STREQ(text, L"5001 \"List\" = 3  access 0x23 list {0, 2, 3} nom 3");
    SysFreeString(text);
}

// With TRUE an absent property is an error. With FALSE the answer is S_FALSE, which SUCCEEDED
// accepts, so a caller has to compare with S_OK before it uses the value.
TEST_F(Store, ReadsTellAMissingPropertyByMustExist) {
    LONG value = 7;
    EXPECT_EQ(wiasReadPropLong(item_, kId, &value, nullptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(wiasReadPropLong(item_, kId, &value, nullptr, FALSE), S_FALSE);
    GUID g;
    EXPECT_EQ(wiasReadPropGuid(item_, kId, &g, nullptr, FALSE), S_FALSE);
    BSTR s = nullptr;
    EXPECT_EQ(wiasReadPropStr(item_, kId, &s, nullptr, TRUE), E_INVALIDARG);
    EXPECT_EQ(s, nullptr);
}

TEST_F(Store, ReadsGiveTheValueOfTheirTypeAndRefuseAnother) {
    // These single-value writers create the property on the new item without a name being set
    // first.
    ASSERT_EQ(wiasWritePropLong(item_, kId, 42), S_OK);
    ASSERT_EQ(wiasWritePropGuid(item_, kId + 1, WiaImgFmt_BMP), S_OK);
    BSTR hello = SysAllocString(L"hello");
    ASSERT_EQ(wiasWritePropStr(item_, kId + 2, hello), S_OK);
    // Freed before the read below, which still has to find "hello": the property keeps a copy of
    // its own.
    SysFreeString(hello);

    LONG value = 0, old = 0;
    EXPECT_EQ(wiasReadPropLong(item_, kId, &value, &old, TRUE), S_OK);
    EXPECT_EQ(value, 42);
    EXPECT_EQ(old, 42) << "outside an application's write the old value is the value";
    GUID g = GUID_NULL;
    EXPECT_EQ(wiasReadPropGuid(item_, kId + 1, &g, nullptr, TRUE), S_OK);
    EXPECT_TRUE(IsEqualGUID(g, WiaImgFmt_BMP));
    // The value and the old value arrive as two separate strings, and the caller frees both.
    BSTR s = nullptr, sOld = nullptr;
    EXPECT_EQ(wiasReadPropStr(item_, kId + 2, &s, &sOld, TRUE), S_OK);
    EXPECT_STREQ(s, L"hello");
    EXPECT_STREQ(sOld, L"hello");
    SysFreeString(s);
    SysFreeString(sOld);

    // Any failure code will do here, but S_FALSE will not, since it counts as success.
    EXPECT_TRUE(FAILED(wiasReadPropLong(item_, kId + 1, &value, nullptr, TRUE)));
    EXPECT_TRUE(FAILED(wiasReadPropGuid(item_, kId, &g, nullptr, TRUE)));
    EXPECT_TRUE(FAILED(wiasReadPropStr(item_, kId, &s, nullptr, TRUE)));
    EXPECT_EQ(wiasReadPropLong(reinterpret_cast<BYTE*>(&value), kId, &value, nullptr, TRUE), E_INVALIDARG)
        << "a pointer that is no context";
}

// One call mixes a property given by ID with one given by name. The unknown name must stop the
// first write as well, so the value stays 1 and does not become 2.
TEST_F(Store, AWriteOfSeveralIsAllOrNothing) {
    ASSERT_EQ(Make(kId, L"Known", Long(1), None(WIA_PROP_RW)), S_OK);
    PROPSPEC specs[2];
    specs[0] = Spec(kId);
    specs[1].ulKind = PRSPEC_LPWSTR;
    specs[1].lpwstr = const_cast<LPOLESTR>(L"Unknown");
    PROPVARIANT values[2] = {Long(2), Long(3)};
    EXPECT_EQ(wiasWriteMultiple(item_, 2, specs, values), E_INVALIDARG);
    EXPECT_EQ(ReadLong(item_, kId), 1);
    // Now both entries mean the same property. The values are applied in order, so 3 overwrites 2.
    specs[1].lpwstr = const_cast<LPOLESTR>(L"known");
    EXPECT_EQ(wiasWriteMultiple(item_, 2, specs, values), S_OK) << "names compare without case";
    EXPECT_EQ(ReadLong(item_, kId), 3);
}

TEST_F(Store, OneNameBelongsToOneProperty) {
    PROPID ids[] = {kId, kId + 1};
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"Same"), const_cast<LPOLESTR>(L"Same")};
    ASSERT_EQ(wiasSetItemPropNames(item_, 1, ids, names), S_OK);
    // Offsetting both arrays by one passes their second entries: kId + 1 asks for the name kId
    // already has.
    EXPECT_EQ(wiasSetItemPropNames(item_, 1, ids + 1, names + 1), E_INVALIDARG);
    LPOLESTR none[] = {nullptr};
    EXPECT_EQ(wiasSetItemPropNames(item_, 1, ids, none), E_INVALIDARG);
}

// Needs no item, so it does without the fixture. The format and its arguments are narrow text, the
// result a wide BSTR.
TEST(FormatArgs, FormatsIntoAString) {
    BSTR s = wiasFormatArgs("{%lu} %s %d", 12ul, "text", -3);
    ASSERT_NE(s, nullptr);
    EXPECT_STREQ(s, L"{12} text -3");
    // Characters without the terminator: 4 for "{12}", 4 for "text", 2 for "-3" and 2 spaces.
    EXPECT_EQ(SysStringLen(s), 12u);
    SysFreeString(s);
    EXPECT_EQ(wiasFormatArgs(nullptr), nullptr);
}

}  // namespace
