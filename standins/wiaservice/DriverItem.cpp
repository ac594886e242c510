/*
 * Keeps the tree of driver items that a minidriver builds to describe its device.
 * wiasCreateDrvItem makes an item with its block of context memory, and AddItemToFolder hangs it
 * under a folder. A folder holds one reference on each child, while the child's pointer back to
 * its parent holds none. One lock, shared with the application items, guards the links and flags.
 * Methods that take items out of the tree cut the links under that lock and release after their
 * guard ends, because a last release calls back into the minidriver.
 */
#include <algorithm>
#include <cwchar>
#include <sstream>

#include "standins/wiaservice/Service.h"
#include "standins/wiaservice/WiaService.h"

namespace wiaservice {
namespace {

// Asked of an item to tell the stand-in's own items from anyone else's.
const GUID kSelfId = {0x6c1e0d3a, 0x47b2, 0x4f1e, {0x9a, 0x51, 0x2d, 0x83, 0x0b, 0x7e, 0x44, 0x19}};

// Changed with interlocked calls because items are made and destroyed without the lock.
volatile LONG g_liveItems = 0;

}  // namespace

// A static inside the function exists from its first use, whichever source file asks first. It is
// recursive so that a thread already holding it can enter another function that takes it.
std::recursive_mutex& Lock() {
    static std::recursive_mutex lock;
    return lock;
}

// The length is passed along, so an empty string gives an empty BSTR and null means out of memory.
// The caller frees the result.
BSTR CopyBstr(const std::wstring& s) { return SysAllocStringLen(s.data(), static_cast<UINT>(s.size())); }

// A constructor has no result, so a failed context allocation leaves context_ null and
// wiasCreateDrvItem asks Valid() afterwards. Size 0 also leaves it null, by design. The memory is
// zeroed before the minidriver sees it.
DriverItem::DriverItem(LONG flags, const wchar_t* name, const wchar_t* fullName, IWiaMiniDrv* miniDrv,
                       LONG contextSize)
    : flags_(flags), name_(name), fullName_(fullName), miniDrv_(miniDrv), contextSize_(contextSize) {
    if (contextSize_ > 0)
        context_ = static_cast<BYTE*>(CoTaskMemAlloc(contextSize_));
    if (context_)
        ZeroMemory(context_, contextSize_);
    InterlockedIncrement(&g_liveItems);
}

DriverItem::~DriverItem() {
    // The minidriver frees what its context points to first, then the block itself goes. The other
    // way round it would be handed freed memory. An item without a context makes no call.
    if (context_) {
        if (miniDrv_) {
            LONG devErr = 0;
            miniDrv_->drvFreeDrvItemContext(0, context_, &devErr);
        }
        CoTaskMemFree(context_);
    }
    InterlockedDecrement(&g_liveItems);
}

// Gives null for a null item or one of another implementation, which does not know kSelfId. The
// result is borrowed: the caller must not release it.
DriverItem* DriverItem::From(IWiaDrvItem* item) {
    if (!item)
        return nullptr;
    void* self = nullptr;
    return SUCCEEDED(item->QueryInterface(kSelfId, &self)) ? static_cast<DriverItem*>(self) : nullptr;
}

HRESULT STDMETHODCALLTYPE DriverItem::QueryInterface(REFIID iid, void** out) {
    if (!out)
        return E_POINTER;
    *out = nullptr;
    // Stored as a DriverItem pointer because From casts the void pointer back to exactly that
    // type.
    if (IsEqualGUID(iid, kSelfId)) {
        *out = this;  // no reference: only for telling items apart
        return S_OK;
    }
    if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IWiaDrvItem)) {
        *out = static_cast<IWiaDrvItem*>(this);
        AddRef();
        return S_OK;
    }
    return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE DriverItem::AddRef() { return InterlockedIncrement(&references_); }

ULONG STDMETHODCALLTYPE DriverItem::Release() {
    const LONG n = InterlockedDecrement(&references_);
    if (n == 0) {
        // A child whose parent is gone keeps no dangling pointer; the children go with it.
        std::vector<DriverItem*> children;
        {
            // The list is emptied under the lock, but the children are released after it: each
            // Release may destroy a whole subtree and call the minidriver.
            Guard g(Lock());
            for (DriverItem* c : children_)
                c->parent_ = nullptr;
            children.swap(children_);
        }
        for (DriverItem* c : children)
            c->Release();
        delete this;
    }
    return n;
}

HRESULT STDMETHODCALLTYPE DriverItem::GetItemFlags(LONG* flags) {
    if (!flags)
        return E_INVALIDARG;
    Guard g(Lock());
    *flags = flags_;
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DriverItem::GetDeviceSpecContext(BYTE** context) {
    // The memory stays the item's and lives as long as the item. An item made with size 0 gives a
    // null context and E_INVALIDARG.
    if (!context)
        return E_INVALIDARG;
    *context = context_;
    return context_ ? S_OK : E_INVALIDARG;
}

HRESULT STDMETHODCALLTYPE DriverItem::GetFullItemName(BSTR* fullItemName) {
    if (!fullItemName)
        return E_INVALIDARG;
    *fullItemName = CopyBstr(fullName_);
    return *fullItemName ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE DriverItem::GetItemName(BSTR* itemName) {
    if (!itemName)
        return E_INVALIDARG;
    *itemName = CopyBstr(name_);
    return *itemName ? S_OK : E_OUTOFMEMORY;
}

HRESULT STDMETHODCALLTYPE DriverItem::AddItemToFolder(IWiaDrvItem* parentItem) {
    DriverItem* parent = From(parentItem);
    if (!parent || parent == this)
        return E_INVALIDARG;
    Guard g(Lock());
    if (parent_ || !(parent->flags_ & WiaItemTypeFolder))
        return E_INVALIDARG;  // already in a folder, or the parent holds no children
    // Walks up from the new parent. If A holds B and A is to be added to B, the walk visits B,
    // then A, finds this item and refuses.
    for (DriverItem* p = parent; p; p = p->parent_)
        if (p == this)
            return E_INVALIDARG;  // would make a cycle
    for (DriverItem* c : parent->children_)
        if (_wcsicmp(c->name_.c_str(), name_.c_str()) == 0)
            return E_INVALIDARG;  // names are unique within a folder
    // This is the folder's reference. RemoveItemFromFolder, UnlinkItemTree or the end of the
    // parent gives it back.
    AddRef();
    parent->children_.push_back(this);
    parent_ = parent;
    return S_OK;
}

// The caller holds the lock and takes over the folder's reference, which is not released here.
void DriverItem::Detach(DriverItem* child) {
    children_.erase(std::remove(children_.begin(), children_.end(), child), children_.end());
    child->parent_ = nullptr;
}

HRESULT STDMETHODCALLTYPE DriverItem::RemoveItemFromFolder(LONG reason) {
    DriverItem* parent;
    {
        Guard g(Lock());
        // Only these two bits can be added; others in reason are dropped. They are set even on an
        // item that is in no folder.
        flags_ |= reason & (WiaItemTypeDeleted | WiaItemTypeDisconnected);
        parent = parent_;
        if (!parent)
            return S_OK;
        parent->Detach(this);
    }
    // May be the last reference, so nothing of this object is touched afterwards.
    Release();  // the folder's reference
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DriverItem::UnlinkItemTree(LONG reason) {
    // Detach the whole subtree (this item from its parent too) and drop the folders' references.
    std::vector<DriverItem*> drop;
    {
        Guard g(Lock());
        // Uses its own stack instead of recursion. For A in a folder, with child B and grandchild
        // C, drop becomes B, C, A. Clearing each child list keeps a later Release from releasing
        // the same children again.
        std::vector<DriverItem*> walk{this};
        while (!walk.empty()) {
            DriverItem* item = walk.back();
            walk.pop_back();
            item->flags_ |= reason & (WiaItemTypeDeleted | WiaItemTypeDisconnected);
            for (DriverItem* c : item->children_) {
                c->parent_ = nullptr;
                walk.push_back(c);
                drop.push_back(c);
            }
            item->children_.clear();
        }
        if (parent_) {
            parent_->Detach(this);
            drop.push_back(this);
        }
    }
    for (DriverItem* item : drop)
        item->Release();
    return S_OK;
}

// The caller holds the lock. The search takes this item first, then its children depth first, and
// adds no reference.
DriverItem* DriverItem::FindFull(const wchar_t* fullName) {
    if (_wcsicmp(fullName_.c_str(), fullName) == 0)
        return this;
    for (DriverItem* c : children_)
        if (DriverItem* found = c->FindFull(fullName))
            return found;
    return nullptr;
}

HRESULT STDMETHODCALLTYPE DriverItem::FindItemByName(LONG flags, BSTR fullItemName, IWiaDrvItem** item) {
    if (!item || !fullItemName)
        return E_INVALIDARG;
    Guard g(Lock());
    *item = FindFull(fullItemName);
    // S_FALSE is a success code, so callers must compare with S_OK before they use the item.
    if (!*item)
        return S_FALSE;
    (*item)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DriverItem::FindChildItemByName(BSTR itemName, IWiaDrvItem** child) {
    if (!child || !itemName)
        return E_INVALIDARG;
    Guard g(Lock());
    *child = nullptr;
    // Looks at direct children by short name, unlike FindItemByName, which searches the subtree by
    // full name.
    for (DriverItem* c : children_)
        if (_wcsicmp(c->name_.c_str(), itemName) == 0) {
            c->AddRef();
            *child = c;
            return S_OK;
        }
    return S_FALSE;
}

HRESULT STDMETHODCALLTYPE DriverItem::GetParentItem(IWiaDrvItem** parent) {
    if (!parent)
        return E_INVALIDARG;
    Guard g(Lock());
    *parent = parent_;
    if (!parent_)
        return S_FALSE;
    parent_->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DriverItem::GetFirstChildItem(IWiaDrvItem** child) {
    if (!child)
        return E_INVALIDARG;
    Guard g(Lock());
    *child = children_.empty() ? nullptr : children_.front();
    if (!*child)
        return S_FALSE;
    (*child)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DriverItem::GetNextSiblingItem(IWiaDrvItem** sibling) {
    if (!sibling)
        return E_INVALIDARG;
    Guard g(Lock());
    *sibling = nullptr;
    if (!parent_)
        return S_FALSE;
    auto& list = parent_->children_;
    auto at = std::find(list.begin(), list.end(), this);
    // The iterator moves on only if the item was found. The last child has no next sibling and
    // gives S_FALSE.
    if (at == list.end() || ++at == list.end())
        return S_FALSE;
    *sibling = *at;
    (*sibling)->AddRef();
    return S_OK;
}

HRESULT STDMETHODCALLTYPE DriverItem::DumpItemData(BSTR* itemData) {
    if (!itemData)
        return E_INVALIDARG;
    std::wostringstream s;
    {
        Guard g(Lock());
        wchar_t flags[16];
        swprintf(flags, 16, L"0x%lX", static_cast<unsigned long>(flags_));
        s << L"name \"" << name_ << L"\" full \"" << fullName_ << L"\" flags " << flags << L" context "
          << contextSize_ << L" children " << children_.size();
    }
    *itemData = CopyBstr(s.str());
    return *itemData ? S_OK : E_OUTOFMEMORY;
}

}  // namespace wiaservice

using namespace wiaservice;

extern "C" HRESULT __stdcall wiasCreateDrvItem(LONG objectFlags, BSTR itemName, BSTR fullItemName,
                                              IWiaMiniDrv* miniDrv, LONG devSpecContextSize,
                                              BYTE** devSpecContext, IWiaDrvItem** item) {
    // Both outputs are cleared before the other arguments are checked, so later failures leave
    // nulls behind.
    if (!item)
        return E_INVALIDARG;
    *item = nullptr;
    if (devSpecContext)
        *devSpecContext = nullptr;
    if (!itemName || !fullItemName || !miniDrv || devSpecContextSize < 0)
        return E_INVALIDARG;
    auto* made = new (std::nothrow) DriverItem(objectFlags, itemName, fullItemName, miniDrv, devSpecContextSize);
    if (!made)
        return E_OUTOFMEMORY;
    if (!made->Valid()) {
        made->Release();
        return E_OUTOFMEMORY;
    }
    // The result is not needed: with size 0 there is no context, the pointer stays null and the
    // call still succeeds.
    if (devSpecContext)
        made->GetDeviceSpecContext(devSpecContext);
    *item = made;
    return S_OK;
}

WIASVC_API LONG WiaSvcLiveDriverItems() { return g_liveItems; }
