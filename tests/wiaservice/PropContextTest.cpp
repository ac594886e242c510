// Property contexts and the changed-value helpers, and an application's write through the service
// side: what the minidriver sees while it validates, and what a refused write leaves.
#include <gtest/gtest.h>

#include "tests/wiaservice/FakeMiniDrv.h"

using namespace wiasvctest;

namespace {

// Two written and three dependent properties share WIA_IPS_XRES, so the context has 2 + 3 - 1 = 4
// entries. The shared one counts as written and is marked changed.
TEST(PropContext, MarksTheWrittenPropertiesChangedAndTheOthersNot) {
    PROPSPEC written[] = {Spec(WIA_IPS_XRES), Spec(WIA_IPA_DATATYPE)};
    PROPID dependent[] = {WIA_IPS_XRES, WIA_IPS_YRES, WIA_IPS_XEXTENT};
    WIA_PROPERTY_CONTEXT context;
    ASSERT_EQ(wiasCreatePropContext(2, written, 3, dependent, &context), S_OK);
    EXPECT_EQ(context.cProps, 4u) << "a property named twice is there once";
    struct Row {
        PROPID id;
        BOOL changed;
    } rows[] = {{WIA_IPS_XRES, TRUE}, {WIA_IPA_DATATYPE, TRUE}, {WIA_IPS_YRES, FALSE}, {WIA_IPS_XEXTENT, FALSE}};
    for (const Row& r : rows) {
        // 2 is neither TRUE nor FALSE, so a call that leaves the argument alone fails the
        // comparison.
        BOOL changed = 2;
        EXPECT_EQ(wiasIsPropChanged(r.id, &context, &changed), S_OK) << r.id;
        EXPECT_EQ(changed, r.changed) << r.id;
    }
    BOOL changed = FALSE;
    // WIA_IPA_DEPTH is one of the standard dependents that the next test finds. Its absence here
    // shows that a given list replaces the standard one and does not add to it.
    EXPECT_EQ(wiasIsPropChanged(WIA_IPA_DEPTH, &context, &changed), E_INVALIDARG) << "not in the context";
    EXPECT_EQ(wiasSetPropChanged(WIA_IPS_YRES, &context, TRUE), S_OK);
    EXPECT_EQ(wiasIsPropChanged(WIA_IPS_YRES, &context, &changed), S_OK);
    EXPECT_TRUE(changed);
    EXPECT_EQ(wiasSetPropChanged(WIA_IPA_DEPTH, &context, TRUE), E_INVALIDARG);
    EXPECT_EQ(wiasFreePropContext(&context), S_OK);
    // Freeing also empties the structure, so no pointer to released memory is left in it.
    EXPECT_EQ(context.cProps, 0u);
    EXPECT_EQ(context.pProps, nullptr);
}

// A dependent count of 0 selects the standard set. WIA_IPS_XRES is left out of the loop because it
// was written and would be marked changed.
TEST(PropContext, WithoutDependentsHoldsTheStandardOnes) {
    PROPSPEC written[] = {Spec(WIA_IPS_XRES)};
    WIA_PROPERTY_CONTEXT context;
    ASSERT_EQ(wiasCreatePropContext(1, written, 0, nullptr, &context), S_OK);
    for (PROPID id : {WIA_IPS_CUR_INTENT, WIA_IPS_YRES, WIA_IPS_XPOS, WIA_IPS_YPOS, WIA_IPS_XEXTENT, WIA_IPS_YEXTENT,
                      WIA_IPA_DATATYPE, WIA_IPA_DEPTH, WIA_IPA_FORMAT, WIA_IPA_TYMED}) {
        // Starts TRUE so that FALSE has to come from the call.
        BOOL changed = TRUE;
        EXPECT_EQ(wiasIsPropChanged(id, &context, &changed), S_OK) << id;
        EXPECT_FALSE(changed) << id;
    }
    wiasFreePropContext(&context);
}

TEST(PropContext, RefusesNamesAndMissingArguments) {
    PROPSPEC byName;
    // The context identifies properties by id, so a specification by name is refused even though
    // the name is one the feeder uses.
    byName.ulKind = PRSPEC_LPWSTR;
    byName.lpwstr = const_cast<LPOLESTR>(L"Horizontal Resolution");
    WIA_PROPERTY_CONTEXT context;
    EXPECT_EQ(wiasCreatePropContext(1, &byName, 0, nullptr, &context), E_INVALIDARG);
    // Two separate refusals: a count of 1 with no array behind it, and then no context to fill.
    EXPECT_EQ(wiasCreatePropContext(1, nullptr, 0, nullptr, &context), E_INVALIDARG);
    EXPECT_EQ(wiasCreatePropContext(0, nullptr, 0, nullptr, nullptr), E_INVALIDARG);
    BOOL changed;
    EXPECT_EQ(wiasIsPropChanged(WIA_IPS_XRES, nullptr, &changed), E_INVALIDARG);
}

// Gives each test a new driver and session, both built as members before SetUp runs. A test
// installs driver_.validate and then calls Write, which runs the hook from within the service's
// write.
class ApplicationWrite : public ::testing::Test {
protected:
    void SetUp() override {
        // The FakeDevice constructor reports trouble only through its members, so they are checked
        // here; the test bodies use feeder without looking.
        ASSERT_EQ(device_.initResult, S_OK);
        ASSERT_NE(device_.feeder, nullptr);
    }
    // Writes one property the way an application does, so access rights, type and valid values all
    // apply. wiasWritePropLong, used inside a hook, is the driver's own route.
    HRESULT Write(PROPID id, const PROPVARIANT& value) {
        PROPSPEC spec = Spec(id);
        LONG devErr = 0;
        return WiaSvcWriteProperties(device_.feeder, 1, &spec, &value, &devErr);
    }

    // The order of these two members matters. device_ is built from driver_ and is destroyed
    // first, while the driver can still take the uninitialise call.
    FakeMiniDrv driver_;
    FakeDevice device_{driver_};
    BOOL formatMarked_ = FALSE;
};

TEST_F(ApplicationWrite, InitialisesEveryItemsPropertiesOnceRootFirst) {
    // One call for each of the two items. The contexts the driver was given are the same pointers
    // the application side uses, which is why they can be compared directly.
    ASSERT_EQ(driver_.propertyInits.size(), 2u);
    EXPECT_EQ(driver_.propertyInits[0], device_.root);
    EXPECT_EQ(driver_.propertyInits[1], device_.feeder);
    BSTR name = nullptr;
    ASSERT_EQ(wiasReadPropStr(device_.feeder, WIA_IPA_FULL_ITEM_NAME, &name, nullptr, TRUE), S_OK);
    EXPECT_STREQ(name, L"0000\\Root\\Feeder");
    SysFreeString(name);
    BYTE* root = nullptr;
    EXPECT_EQ(wiasGetRootItem(device_.feeder, &root), S_OK);
    EXPECT_EQ(root, device_.root);
    BYTE* found = nullptr;
    // The path is given in lower case on purpose: the lookup does not depend on case.
    EXPECT_EQ(WiaSvcFindItem(device_.root, L"0000\\root\\feeder", &found), S_OK);
    EXPECT_EQ(found, device_.feeder);
    LONG type = 0;
    EXPECT_EQ(wiasGetItemType(device_.root, &type), S_OK);
    EXPECT_EQ(type, WiaItemTypeFolder | WiaItemTypeRoot | WiaItemTypeDevice);
}

// The rows run in order against one device, so the value expected after a refusal is the one an
// earlier row left: 150 is stored, 200 is refused, and 150 is still read.
TEST_F(ApplicationWrite, StoresAcceptedValuesAndRefusesTheOthersUnchanged) {
    PROPVARIANT text;
    PropVariantInit(&text);
    // The string's text would be an allowed resolution, so the refusal comes from its type. The
    // row holds a shallow copy, and the single PropVariantClear after the loop frees the string.
    text.vt = VT_BSTR;
    text.bstrVal = SysAllocString(L"150");
    struct Row {
        const char* what;
        PROPID id;
        PROPVARIANT value;
        HRESULT expected;
        LONG after;
    } rows[] = {
        {"a resolution in the list", WIA_IPS_XRES, Long(150), S_OK, 150},
        {"a resolution not in the list", WIA_IPS_XRES, Long(200), E_INVALIDARG, 150},
        {"an extent in range", WIA_IPS_XEXTENT, Long(1000), S_OK, 1000},
        {"an extent past the maximum", WIA_IPS_XEXTENT, Long(2551), E_INVALIDARG, 1000},
        {"intent bits outside the valid ones", WIA_IPS_CUR_INTENT, Long(0x8), E_INVALIDARG, 0},
        {"a read-only property", WIA_IPA_DEPTH, Long(8), E_ACCESSDENIED, 24},
        {"a value of another type", WIA_IPS_XRES, text, E_INVALIDARG, 150},
        {"a property the item lacks", 5999, Long(1), E_INVALIDARG, -12345},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(Write(r.id, r.value), r.expected) << r.what;
        // Read back after refusals too. For property 5999 the read itself fails and ReadLong
        // returns its -12345.
        EXPECT_EQ(ReadLong(device_.feeder, r.id), r.after) << r.what;
        if (r.expected != S_OK) {
            PROPID refused = 0;
            // The service remembers which property it refused; this is asked only after a failed
            // write.
            EXPECT_EQ(WiaSvcGetRefusedProperty(device_.feeder, &refused), S_OK) << r.what;
            EXPECT_EQ(refused, r.id) << r.what;
        }
    }
    PropVariantClear(&text);
}

TEST_F(ApplicationWrite, TheMinidriverSeesOldAndNewValuesAndWhatChanged) {
    WIAS_CHANGED_VALUE_INFO xres = {}, dataType = {};
    HRESULT xresResult = E_FAIL, typeResult = E_FAIL;
    // The results are kept in locals and checked after the write, since an ASSERT cannot be used
    // in a lambda that returns a value. The locals are captured by reference, so the hook must not
    // run once the test body has ended.
    driver_.validate = [&](BYTE* context, WIA_PROPERTY_CONTEXT* props) {
        xresResult = wiasGetChangedValueLong(context, props, FALSE, WIA_IPS_XRES, &xres);
        typeResult = wiasGetChangedValueLong(context, props, FALSE, WIA_IPA_DATATYPE, &dataType);
        return S_OK;
    };
    ASSERT_EQ(Write(WIA_IPS_XRES, Long(600)), S_OK);
    EXPECT_EQ(xresResult, S_OK);
    EXPECT_TRUE(xres.bChanged);
    EXPECT_EQ(xres.Old.lVal, 300);
    // While validation runs the new value 600 is already the current one, and the 300 it replaces
    // is still available as the old one.
    EXPECT_EQ(xres.Current.lVal, 600);
    EXPECT_EQ(typeResult, S_OK);
    // The data type was not written; it is in the context as a standard dependent, so old and
    // current are the same 3.
    EXPECT_FALSE(dataType.bChanged);
    EXPECT_EQ(dataType.Old.lVal, 3);
    EXPECT_EQ(dataType.Current.lVal, 3);
    LONG now = 0, old = 0;
    EXPECT_EQ(wiasReadPropLong(device_.feeder, WIA_IPS_XRES, &now, &old, TRUE), S_OK);
    EXPECT_EQ(old, 600) << "after the write the old value is the value again";
}

TEST_F(ApplicationWrite, AChangedValueIsValidatedUnlessTheMinidriverSaysNot) {
    HRESULT validated = S_OK, unvalidated = E_FAIL;
    WIAS_CHANGED_VALUE_INFO info = {};
    driver_.validate = [&](BYTE* context, WIA_PROPERTY_CONTEXT* props) {
        // FALSE asks for the value to be validated: 200 is not among 75, 150, 300 and 600, so the
        // call fails. TRUE in the next call skips that check and returns the same value with S_OK.
        validated = wiasGetChangedValueLong(context, props, FALSE, WIA_IPS_XRES, &info);
        unvalidated = wiasGetChangedValueLong(context, props, TRUE, WIA_IPS_XRES, &info);
        return S_OK;
    };
    // Still refused although the hook returns S_OK, because the driver checks the valid values
    // itself after the hook.
    EXPECT_EQ(Write(WIA_IPS_XRES, Long(200)), E_INVALIDARG);
    EXPECT_EQ(validated, E_INVALIDARG);
    EXPECT_EQ(unvalidated, S_OK);
    EXPECT_EQ(info.Current.lVal, 200);
    GUID format;
    WIAS_CHANGED_VALUE_INFO guidInfo = {};
    driver_.validate = [&](BYTE* context, WIA_PROPERTY_CONTEXT* props) {
        wiasReadPropGuid(context, WIA_IPA_FORMAT, &format, nullptr, TRUE);
        // The hook's result decides the write, so the S_OK expected below also shows that this
        // call succeeded for a GUID property.
        return wiasGetChangedValueGuid(context, props, FALSE, WIA_IPA_FORMAT, &guidInfo);
    };
    EXPECT_EQ(Write(WIA_IPS_XRES, Long(75)), S_OK);
    EXPECT_FALSE(guidInfo.bChanged);
    EXPECT_TRUE(IsEqualGUID(guidInfo.Current.guidVal, WiaImgFmt_MEMORYBMP));
}

// The hook sets the extent to 5, narrows its range to 1 to 10, marks it changed and then refuses.
// Afterwards both the values and the valid range have to be as they were before the write.
TEST_F(ApplicationWrite, ARefusedValidationPutsBackWhatTheMinidriverChangedMeanwhile) {
    driver_.validate = [&](BYTE* context, WIA_PROPERTY_CONTEXT* props) {
        wiasWritePropLong(context, WIA_IPS_XEXTENT, 5);
        PROPSPEC spec = Spec(WIA_IPS_XEXTENT);
        WIA_PROPERTY_INFO narrow = Range(WIA_PROP_RW, 1, 5, 10, 1);
        wiasSetItemPropAttribs(context, 1, &spec, &narrow);
        wiasSetPropChanged(WIA_IPS_XEXTENT, props, TRUE);
        return E_INVALIDARG;
    };
    // 150 is an allowed resolution, so the refusal comes from the hook alone.
    EXPECT_EQ(Write(WIA_IPS_XRES, Long(150)), E_INVALIDARG);
    EXPECT_EQ(ReadLong(device_.feeder, WIA_IPS_XRES), 300);
    EXPECT_EQ(ReadLong(device_.feeder, WIA_IPS_XEXTENT), 2550);
    ULONG access = 0;
    PROPVARIANT valid;
    ASSERT_EQ(WiaSvcGetPropertyAttributes(device_.feeder, WIA_IPS_XEXTENT, &access, &valid), S_OK);
    // A range is returned as a vector of LONGs indexed by the WIA_RANGE_ constants. The vector is
    // allocated, hence the PropVariantClear.
    ASSERT_EQ(valid.vt, VT_VECTOR | VT_I4);
    EXPECT_EQ(valid.cal.pElems[WIA_RANGE_MAX], 2550);
    PropVariantClear(&valid);
}

TEST_F(ApplicationWrite, TheValidFormatsFollowTheMediaType) {
    driver_.validate = [&](BYTE* context, WIA_PROPERTY_CONTEXT* props) {
        // The service asks the driver passed here for its format table and keeps the formats that
        // fit the media type being written. TYMED_FILE leaves BMP, and TYMED_CALLBACK leaves
        // MEMORYBMP.
        HRESULT hr = wiasUpdateValidFormat(context, props, &driver_);
        BOOL changed = FALSE;
        wiasIsPropChanged(WIA_IPA_FORMAT, props, &changed);
        formatMarked_ = changed;
        return hr;
    };
    ASSERT_EQ(Write(WIA_IPA_TYMED, Long(TYMED_FILE)), S_OK);
    GUID format = GUID_NULL;
    ASSERT_EQ(wiasReadPropGuid(device_.feeder, WIA_IPA_FORMAT, &format, nullptr, TRUE), S_OK);
    EXPECT_TRUE(IsEqualGUID(format, WiaImgFmt_BMP));
    EXPECT_TRUE(formatMarked_) << "a format the media type moved is marked changed";
    BSTR text = nullptr;
    ASSERT_EQ(WiaSvcDescribeProperty(device_.feeder, WIA_IPA_FORMAT, &text), S_OK);
    // The outer braces enclose the list and the inner ones belong to the GUID. As the list closes
    // right after it, the text also shows that the memory format is no longer valid.
    EXPECT_NE(std::wstring(text).find(L"list {{B96B3CAB-0728-11D3-9D7B-0000F81EF32E}}"), std::wstring::npos)
        << text;
    SysFreeString(text);

    ASSERT_EQ(Write(WIA_IPA_TYMED, Long(TYMED_CALLBACK)), S_OK);
    ASSERT_EQ(wiasReadPropGuid(device_.feeder, WIA_IPA_FORMAT, &format, nullptr, TRUE), S_OK);
    EXPECT_TRUE(IsEqualGUID(format, WiaImgFmt_MEMORYBMP));
}

TEST_F(ApplicationWrite, ReadsAskTheMinidriverFirst) {
    PROPSPEC specs[] = {Spec(WIA_IPS_XRES), Spec(5999)};
    PROPVARIANT values[2];
    LONG devErr = 0;
    ASSERT_EQ(WiaSvcReadProperties(device_.feeder, 2, specs, values, &devErr), S_OK);
    // One driver call serves the whole request, not one for each property.
    EXPECT_EQ(driver_.readCalls, 1);
    EXPECT_EQ(values[0].vt, VT_I4);
    EXPECT_EQ(values[0].lVal, 300);
    // A missing property does not fail the request; only its own entry comes back empty.
    EXPECT_EQ(values[1].vt, VT_EMPTY) << "a property the item lacks reads as empty";
    FreePropVariantArray(2, values);
}

TEST(ServiceDevice, DestroyingItUninitialisesTheMinidriverAndDropsItsItems) {
    // The count covers the process, so the check below is relative to it.
    LONG before = WiaSvcLiveDriverItems();
    FakeMiniDrv driver;
    BYTE* feeder = nullptr;
    {
        FakeDevice device(driver);
        ASSERT_EQ(device.initResult, S_OK);
        // Kept past the device's life on purpose. Below it is only a handle the service no longer
        // knows, and the call must refuse it.
        feeder = device.feeder;
    }
    EXPECT_EQ(driver.uninits, 1);
    LONG v = 0;
    EXPECT_EQ(wiasReadPropLong(feeder, WIA_IPS_XRES, &v, nullptr, TRUE), E_INVALIDARG) << "a context that is gone";
    // The two are the root and the feeder, which stay until the driver's destructor unlinks and
    // releases the tree.
    EXPECT_EQ(WiaSvcLiveDriverItems(), before + 2) << "the minidriver still holds its own tree";
}

TEST(ServiceDevice, AFailingPropertyInitialisationLeavesTheTreeWithTheServicesProperties) {
    FakeMiniDrv driver;
    driver.initPropertiesResult = E_NOTIMPL;
    FakeDevice device(driver);
    EXPECT_EQ(device.initResult, E_NOTIMPL);
    // FakeDevice fetches its feeder only after a successful initialisation, so the test has to ask
    // for it here.
    BYTE* feeder = nullptr;
    ASSERT_EQ(WiaSvcGetChildItem(device.root, 0, &feeder), S_OK);
    EXPECT_EQ(ReadLong(feeder, WIA_IPA_ITEM_FLAGS), WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeDevice);
    // Children are counted from 0 and the root has one, so index 1 answers S_FALSE, which is not
    // an error code.
    EXPECT_EQ(WiaSvcGetChildItem(device.root, 1, &feeder), S_FALSE);
}

}  // namespace

namespace {

TEST(ServiceEvents, QueuedEventsComeOutOldestFirst) {
    GUID guid;
    // The queue is shared by the process, so whatever earlier tests left is taken out first.
    while (WiaSvcTakeQueuedEvent(&guid, nullptr, nullptr) == S_OK) {
    }
    BSTR device = SysAllocString(L"{6BDD1FC6-810F-11D0-BEC7-08002BE2092F}\\0000");
    BSTR item = SysAllocString(L"0000\\Root\\Feeder");
    EXPECT_EQ(wiasQueueEvent(device, &WIA_EVENT_DEVICE_CONNECTED, nullptr), S_OK);
    EXPECT_EQ(wiasQueueEvent(device, &WIA_EVENT_DEVICE_DISCONNECTED, item), S_OK);
    // A device and an event are required, while the item may be null, as in the first call. The
    // S_FALSE at the end shows that the refused calls queued nothing.
    EXPECT_EQ(wiasQueueEvent(nullptr, &WIA_EVENT_DEVICE_CONNECTED, item), E_INVALIDARG);
    EXPECT_EQ(wiasQueueEvent(device, nullptr, item), E_INVALIDARG);
    BSTR gotDevice = nullptr, gotItem = nullptr;
    ASSERT_EQ(WiaSvcTakeQueuedEvent(&guid, &gotDevice, &gotItem), S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, WIA_EVENT_DEVICE_CONNECTED));
    EXPECT_STREQ(gotDevice, device);
    // The null item of the first event comes out as an empty string. Strings handed out belong to
    // the caller, who frees them.
    EXPECT_STREQ(gotItem, L"");
    SysFreeString(gotDevice);
    SysFreeString(gotItem);
    // Passing null for the device skips that string; the event is still taken from the queue.
    ASSERT_EQ(WiaSvcTakeQueuedEvent(&guid, nullptr, &gotItem), S_OK);
    EXPECT_TRUE(IsEqualGUID(guid, WIA_EVENT_DEVICE_DISCONNECTED));
    EXPECT_STREQ(gotItem, L"0000\\Root\\Feeder");
    SysFreeString(gotItem);
    EXPECT_EQ(WiaSvcTakeQueuedEvent(&guid, nullptr, nullptr), S_FALSE);
    SysFreeString(device);
    SysFreeString(item);
}

}  // namespace
