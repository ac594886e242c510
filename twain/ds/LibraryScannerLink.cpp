#include "twain/ds/LibraryScannerLink.h"

#include <algorithm>
#include <cstring>

namespace quarn::twain {

namespace {
constexpr char kLibraryName[] = "QUARNLLD.dll";
}

std::string LibraryScannerLink::LibraryPath() const
{
    char path[MAX_PATH] = {};
    DWORD n = GetModuleFileNameA(module_, path, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        char* slash = std::strrchr(path, '\\');
        if (slash && size_t(slash + 1 - path) + sizeof kLibraryName <= MAX_PATH) {
            std::strcpy(slash + 1, kLibraryName);
            if (GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) return path;
        }
    }
    char found[MAX_PATH] = {};
    DWORD m = SearchPathA(nullptr, kLibraryName, nullptr, MAX_PATH, found, nullptr);
    return m > 0 && m < MAX_PATH ? std::string(found) : std::string();
}

ScannerLink::LoadResult LibraryScannerLink::Load()
{
    Unload();
    std::string path = LibraryPath();
    auto r = client::BindSIFunctions(library_, path.empty() ? kLibraryName : path.c_str(), si_);
    if (r == client::BoundLibrary::Result::LibraryNotLoaded) return LoadResult::NotLoaded;
    if (r == client::BoundLibrary::Result::ExportMissing) return LoadResult::ExportsMissing;
    page_ = std::make_unique<client::PageLayer>(si_, client::PageRows::AsScanned);
    return LoadResult::Loaded;
}

void LibraryScannerLink::Unload()
{
    page_.reset();
    si_ = client::SIFunctions{};
    library_.Free();
}

bool LibraryScannerLink::GetResolutionList(std::vector<int32_t>& dpis)
{
    if (!page_) return false;
    SIProperty p{};
    p.id = 4;
    if (si_.SI_GetProperty(&p) != 0 || p.container != SI_CONTAINER_LIST) return false;
    int32_t count;
    std::memcpy(&count, &p.slots[0], sizeof count);
    const auto* items = reinterpret_cast<const int32_t*>(p.slots[3]);
    if (count <= 0 || !items) return false;
    dpis.assign(items, items + std::min(count, 12));
    return true;
}

int32_t LibraryScannerLink::SetEopAdjust(int32_t value)
{
    if (!page_) return 17;
    SIProperty p{};
    p.id = 60;
    p.container = SI_CONTAINER_SINGLE;
    p.type = SI_TYPE_INT;
    p.access = SI_ACCESS_READ_WRITE;
    std::memcpy(&p.slots[0], &value, sizeof value);
    return si_.SI_SetProperty(&p);
}

}  // namespace quarn::twain
