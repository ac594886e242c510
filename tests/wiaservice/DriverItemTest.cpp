// The service stand-in's driver items: what wiasCreateDrvItem makes, the tree a minidriver builds
// from them, and what unlinking and releasing leave.
#include <gtest/gtest.h>

#include <string>

#include "tests/wiaservice/FakeMiniDrv.h"

using namespace wiasvctest;

namespace {

class DriverItems : public ::testing::Test {
protected:
    void SetUp() override { liveBefore_ = WiaSvcLiveDriverItems(); }
    void TearDown() override {
        for (IWiaDrvItem* item : made_)
            item->Release();
        EXPECT_EQ(WiaSvcLiveDriverItems(), liveBefore_) << "an item outlived its last reference";
    }

    IWiaDrvItem* Make(LONG flags, const wchar_t* name, const std::wstring& fullName, LONG contextSize = 16,
                      BYTE** context = nullptr) {
        BSTR n = SysAllocString(name);
        BSTR f = SysAllocString(fullName.c_str());
        IWiaDrvItem* item = nullptr;
        EXPECT_EQ(wiasCreateDrvItem(flags, n, f, &driver_, contextSize, context, &item), S_OK) << fullName.c_str();
        SysFreeString(n);
        SysFreeString(f);
        if (item)
            made_.push_back(item);
        return item;
    }
    IWiaDrvItem* Folder(const wchar_t* name, const std::wstring& full) {
        return Make(WiaItemTypeFolder | WiaItemTypeDevice, name, full);
    }
    IWiaDrvItem* Image(const wchar_t* name, const std::wstring& full) {
        return Make(WiaItemTypeImage | WiaItemTypeFile | WiaItemTypeDevice, name, full);
    }
    static std::wstring Name(IWiaDrvItem* item) {
        BSTR b = nullptr;
        if (!item || item->GetItemName(&b) != S_OK)
            return L"(none)";
        std::wstring s(b);
        SysFreeString(b);
        return s;
    }
    // The item an out-parameter came back with, released at the end of the case.
    IWiaDrvItem* Keep(IWiaDrvItem* item) {
        if (item)
            made_.push_back(item);
        return item;
    }

    FakeMiniDrv driver_;
    std::vector<IWiaDrvItem*> made_;
    LONG liveBefore_ = 0;
};

TEST_F(DriverItems, CarryFlagsNamesAndAZeroedContextOfTheSizeAsked) {
    BYTE* context = nullptr;
    IWiaDrvItem* item = Make(WiaItemTypeImage | WiaItemTypeFile, L"Feeder", L"0000\\Root\\Feeder", 24, &context);
    ASSERT_NE(item, nullptr);
    LONG flags = 0;
    EXPECT_EQ(item->GetItemFlags(&flags), S_OK);
    EXPECT_EQ(flags, WiaItemTypeImage | WiaItemTypeFile);
    BSTR full = nullptr;
    ASSERT_EQ(item->GetFullItemName(&full), S_OK);
    EXPECT_STREQ(full, L"0000\\Root\\Feeder");
    SysFreeString(full);
    EXPECT_EQ(Name(item), L"Feeder");
    ASSERT_NE(context, nullptr);
    BYTE* again = nullptr;
    EXPECT_EQ(item->GetDeviceSpecContext(&again), S_OK);
    EXPECT_EQ(again, context);
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(context[i], 0) << "byte " << i;
}

TEST_F(DriverItems, TheirContextsGoBackToTheMinidriverWhenTheLastReferenceGoes) {
    IWiaDrvItem* root = Folder(L"Root", L"0000\\Root");
    IWiaDrvItem* child = Image(L"Feeder", L"0000\\Root\\Feeder");
    ASSERT_EQ(child->AddItemToFolder(root), S_OK);
    made_.pop_back();
    child->Release();  // the folder holds it now
    EXPECT_EQ(driver_.freedContexts, 0);
    made_.clear();
    root->Release();
    EXPECT_EQ(driver_.freedContexts, 2);
}

TEST_F(DriverItems, CreationRefusesMissingArguments) {
    BSTR name = SysAllocString(L"Root");
    IWiaDrvItem* item = nullptr;
    EXPECT_EQ(wiasCreateDrvItem(0, name, name, &driver_, 0, nullptr, nullptr), E_INVALIDARG);
    EXPECT_EQ(wiasCreateDrvItem(0, nullptr, name, &driver_, 0, nullptr, &item), E_INVALIDARG);
    EXPECT_EQ(wiasCreateDrvItem(0, name, nullptr, &driver_, 0, nullptr, &item), E_INVALIDARG);
    EXPECT_EQ(wiasCreateDrvItem(0, name, name, nullptr, 0, nullptr, &item), E_INVALIDARG);
    EXPECT_EQ(wiasCreateDrvItem(0, name, name, &driver_, -1, nullptr, &item), E_INVALIDARG);
    EXPECT_EQ(item, nullptr);
    SysFreeString(name);
}

TEST_F(DriverItems, TreeIsWalkedByParentFirstChildAndSibling) {
    IWiaDrvItem* root = Folder(L"Root", L"0000\\Root");
    IWiaDrvItem* a = Image(L"A", L"0000\\Root\\A");
    IWiaDrvItem* b = Folder(L"B", L"0000\\Root\\B");
    IWiaDrvItem* c = Image(L"C", L"0000\\Root\\B\\C");
    ASSERT_EQ(a->AddItemToFolder(root), S_OK);
    ASSERT_EQ(b->AddItemToFolder(root), S_OK);
    ASSERT_EQ(c->AddItemToFolder(b), S_OK);

    IWiaDrvItem* found = nullptr;
    EXPECT_EQ(root->GetFirstChildItem(&found), S_OK);
    EXPECT_EQ(Keep(found), a);
    EXPECT_EQ(a->GetNextSiblingItem(&found), S_OK);
    EXPECT_EQ(Keep(found), b);
    EXPECT_EQ(b->GetNextSiblingItem(&found), S_FALSE);
    EXPECT_EQ(found, nullptr);
    EXPECT_EQ(c->GetParentItem(&found), S_OK);
    EXPECT_EQ(Keep(found), b);
    EXPECT_EQ(root->GetParentItem(&found), S_FALSE);
    EXPECT_EQ(a->GetFirstChildItem(&found), S_FALSE);

    BSTR name = SysAllocString(L"b");
    EXPECT_EQ(root->FindChildItemByName(name, &found), S_OK) << "item names compare without case";
    EXPECT_EQ(Keep(found), b);
    SysFreeString(name);
    name = SysAllocString(L"C");
    EXPECT_EQ(root->FindChildItemByName(name, &found), S_FALSE) << "only the folder's own children";
    SysFreeString(name);
    BSTR full = SysAllocString(L"0000\\Root\\B\\C");
    EXPECT_EQ(root->FindItemByName(0, full, &found), S_OK);
    EXPECT_EQ(Keep(found), c);
    SysFreeString(full);
    full = SysAllocString(L"0000\\Root\\D");
    EXPECT_EQ(root->FindItemByName(0, full, &found), S_FALSE);
    EXPECT_EQ(found, nullptr);
    SysFreeString(full);
}

TEST_F(DriverItems, AFolderRefusesWhatWouldBreakTheTree) {
    IWiaDrvItem* root = Folder(L"Root", L"0000\\Root");
    IWiaDrvItem* sub = Folder(L"Sub", L"0000\\Root\\Sub");
    IWiaDrvItem* image = Image(L"Image", L"0000\\Root\\Image");
    IWiaDrvItem* twin = Image(L"image", L"0000\\Root\\image");
    IWiaDrvItem* loose = Image(L"Loose", L"0000\\Loose");
    ASSERT_EQ(sub->AddItemToFolder(root), S_OK);
    ASSERT_EQ(image->AddItemToFolder(root), S_OK);

    struct Row {
        const char* what;
        IWiaDrvItem* child;
        IWiaDrvItem* parent;
    } rows[] = {
        {"a parent that is not a folder", loose, image},
        {"a child already in a folder", image, sub},
        {"a name the folder has already", twin, root},
        {"a folder under its own child", root, sub},
        {"an item under itself", sub, sub},
        {"no parent", loose, nullptr},
    };
    for (const Row& r : rows)
        EXPECT_EQ(r.child->AddItemToFolder(r.parent), E_INVALIDARG) << r.what;
    IWiaDrvItem* first = nullptr;
    ASSERT_EQ(sub->GetFirstChildItem(&first), S_FALSE) << "nothing was added by a refused call";
}

TEST_F(DriverItems, UnlinkingTheTreeDetachesEveryItemAndMarksTheReason) {
    IWiaDrvItem* root = Folder(L"Root", L"0000\\Root");
    IWiaDrvItem* sub = Folder(L"Sub", L"0000\\Root\\Sub");
    IWiaDrvItem* image = Image(L"Image", L"0000\\Root\\Sub\\Image");
    ASSERT_EQ(sub->AddItemToFolder(root), S_OK);
    ASSERT_EQ(image->AddItemToFolder(sub), S_OK);
    EXPECT_EQ(root->UnlinkItemTree(WiaItemTypeDisconnected), S_OK);

    IWiaDrvItem* found = nullptr;
    EXPECT_EQ(root->GetFirstChildItem(&found), S_FALSE);
    EXPECT_EQ(image->GetParentItem(&found), S_FALSE);
    LONG flags = 0;
    image->GetItemFlags(&flags);
    EXPECT_EQ(flags & WiaItemTypeDisconnected, WiaItemTypeDisconnected);
    // The items the case still holds live on, out of the tree; the rest went with the links.
    EXPECT_EQ(driver_.freedContexts, 0);
}

TEST_F(DriverItems, RemovingAnItemTakesItOutOfItsFolder) {
    IWiaDrvItem* root = Folder(L"Root", L"0000\\Root");
    IWiaDrvItem* a = Image(L"A", L"0000\\Root\\A");
    IWiaDrvItem* b = Image(L"B", L"0000\\Root\\B");
    ASSERT_EQ(a->AddItemToFolder(root), S_OK);
    ASSERT_EQ(b->AddItemToFolder(root), S_OK);
    EXPECT_EQ(a->RemoveItemFromFolder(WiaItemTypeDeleted), S_OK);
    IWiaDrvItem* first = nullptr;
    EXPECT_EQ(root->GetFirstChildItem(&first), S_OK);
    EXPECT_EQ(Keep(first), b);
    LONG flags = 0;
    a->GetItemFlags(&flags);
    EXPECT_EQ(flags & WiaItemTypeDeleted, WiaItemTypeDeleted);
    EXPECT_EQ(a->AddItemToFolder(root), S_OK) << "a removed item may go back";
}

}  // namespace
