// Inside the WIA service stand-in: driver items, application items (the minidriver's contexts)
// and the one lock that guards both. The lock is never held across a call into the minidriver.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/wia/WiaMiniDrv.h"
#include "standins/wiaservice/PropertyStore.h"

namespace wiaservice {

std::recursive_mutex& Lock();
using Guard = std::lock_guard<std::recursive_mutex>;

// A driver item (wiasCreateDrvItem): flags, names, a device-specific context of the size asked,
// and its place in the tree. A folder holds a reference on each child; a child knows its parent
// without one.
class DriverItem final : public IWiaDrvItem {
public:
    DriverItem(LONG flags, const wchar_t* name, const wchar_t* fullName, IWiaMiniDrv* miniDrv, LONG contextSize);
    bool Valid() const { return !contextSize_ || context_; }
    // The stand-in's own item behind an interface pointer, or null for anyone else's.
    static DriverItem* From(IWiaDrvItem* item);

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetItemFlags(LONG* flags) override;
    HRESULT STDMETHODCALLTYPE GetDeviceSpecContext(BYTE** context) override;
    HRESULT STDMETHODCALLTYPE GetFullItemName(BSTR* fullItemName) override;
    HRESULT STDMETHODCALLTYPE GetItemName(BSTR* itemName) override;
    HRESULT STDMETHODCALLTYPE AddItemToFolder(IWiaDrvItem* parent) override;
    HRESULT STDMETHODCALLTYPE UnlinkItemTree(LONG reason) override;
    HRESULT STDMETHODCALLTYPE RemoveItemFromFolder(LONG reason) override;
    HRESULT STDMETHODCALLTYPE FindItemByName(LONG flags, BSTR fullItemName, IWiaDrvItem** item) override;
    HRESULT STDMETHODCALLTYPE FindChildItemByName(BSTR itemName, IWiaDrvItem** child) override;
    HRESULT STDMETHODCALLTYPE GetParentItem(IWiaDrvItem** parent) override;
    HRESULT STDMETHODCALLTYPE GetFirstChildItem(IWiaDrvItem** child) override;
    HRESULT STDMETHODCALLTYPE GetNextSiblingItem(IWiaDrvItem** sibling) override;
    HRESULT STDMETHODCALLTYPE DumpItemData(BSTR* itemData) override;

    // Under the lock.
    LONG Flags() const { return flags_; }
    const std::wstring& FullName() const { return fullName_; }
    const std::wstring& Name() const { return name_; }
    const std::vector<DriverItem*>& Children() const { return children_; }

private:
    ~DriverItem();
    DriverItem* FindFull(const wchar_t* fullName);
    void Detach(DriverItem* child);

    volatile LONG references_ = 1;
    LONG flags_;
    std::wstring name_;
    std::wstring fullName_;
    IWiaMiniDrv* miniDrv_;  // not held: the minidriver holds its tree, not the other way round
    LONG contextSize_;
    BYTE* context_ = nullptr;
    DriverItem* parent_ = nullptr;
    std::vector<DriverItem*> children_;
};

// An application item: what a minidriver's pWiasContext points at.
struct ServiceItem {
    ServiceItem* root = nullptr;  // itself for a root
    ServiceItem* parent = nullptr;
    std::vector<ServiceItem*> children;
    DriverItem* drvItem = nullptr;  // held
    PropertyStore props;
    // During an application's write: the item as it was, for old values and for putting it back.
    std::unique_ptr<PropertyStore> before;
    PROPID refused = 0;
    // Root only
    IWiaMiniDrv* miniDrv = nullptr;  // not held: the host owns the minidriver
    std::wstring deviceId;
    bool initialized = false;
};

// The live item behind a context, or null. Under the lock.
ServiceItem* FindItem(BYTE* context);

BSTR CopyBstr(const std::wstring& s);

}  // namespace wiaservice
