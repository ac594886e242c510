/*
 * Loads a DLL and resolves a list of exports, keeping the module handle only when every name was
 * found. The handle has one owner at a time, since a move nulls the source's copy, and the
 * destructor frees what is still held.
 */
#include "client/binding/LibraryBinder.h"

#include <utility>

namespace quarn::client {

BoundLibrary::BoundLibrary(BoundLibrary&& other) noexcept
    : module_(std::exchange(other.module_, nullptr)),
      loadError_(other.loadError_),
      missing_(std::move(other.missing_))
{
}

BoundLibrary& BoundLibrary::operator=(BoundLibrary&& other) noexcept
{
    // Without this check a self-assignment would free the module and keep nothing.
    if (this != &other) {
        Free();
        module_ = std::exchange(other.module_, nullptr);
        loadError_ = other.loadError_;
        missing_ = std::move(other.missing_);
    }
    return *this;
}

BoundLibrary::Result BoundLibrary::Bind(const char* fileName, const char* const* names, FARPROC* addresses,
                                        std::size_t count)
{
    Free();
    loadError_ = 0;
    missing_.clear();
    for (std::size_t i = 0; i < count; ++i)
        addresses[i] = nullptr;

    if (fileName == nullptr) {
        loadError_ = ERROR_INVALID_PARAMETER;
        return Result::LibraryNotLoaded;
    }
    HMODULE module = LoadLibraryA(fileName);
    if (module == nullptr) {
        // Read at once, before another system call can replace the error.
        loadError_ = GetLastError();
        return Result::LibraryNotLoaded;
    }
    for (std::size_t i = 0; i < count; ++i) {
        addresses[i] = GetProcAddress(module, names[i]);
        if (addresses[i] == nullptr) {
            missing_ = names[i];
            // Entry i is null already; the earlier ones point into the module about to be freed.
            for (std::size_t j = 0; j < i; ++j)
                addresses[j] = nullptr;
            FreeLibrary(module);
            return Result::ExportMissing;
        }
    }
    module_ = module;
    return Result::Bound;
}

void BoundLibrary::Free()
{
    if (module_ != nullptr) {
        FreeLibrary(module_);
        module_ = nullptr;
    }
}

}  // namespace quarn::client
