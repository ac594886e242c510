// A library loaded by file name with a list of its exports bound by name, all or nothing.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace quarn::client {

class BoundLibrary {
public:
    enum class Result { Bound, LibraryNotLoaded, ExportMissing };

    BoundLibrary() = default;
    ~BoundLibrary() { Free(); }
    BoundLibrary(const BoundLibrary&) = delete;
    BoundLibrary& operator=(const BoundLibrary&) = delete;
    BoundLibrary(BoundLibrary&& other) noexcept;
    BoundLibrary& operator=(BoundLibrary&& other) noexcept;

    // Loads `fileName` (LoadLibraryA: a bare name goes through the system's library search) and
    // finds the `count` exports `names[i]` into `addresses[i]`. All or nothing: when the library
    // does not load or one name is missing, no module stays loaded and every address is null.
    // A library this object holds already is freed first.
    Result Bind(const char* fileName, const char* const* names, FARPROC* addresses, std::size_t count);
    template <std::size_t N>
    Result Bind(const char* fileName, const char* const (&names)[N], FARPROC (&addresses)[N])
    {
        return Bind(fileName, names, addresses, N);
    }

    // FreeLibrary when a module is held; a second call does nothing. Addresses bound from it are
    // dangling afterwards: the caller clears its own.
    void Free();

    bool IsLoaded() const { return module_ != nullptr; }
    HMODULE Module() const { return module_; }

    // Why the last Bind failed: the system error of a failed load (0 otherwise), and the first
    // name the library did not export (empty otherwise).
    DWORD LoadError() const { return loadError_; }
    const std::string& MissingExport() const { return missing_; }

private:
    HMODULE module_ = nullptr;
    DWORD loadError_ = 0;
    std::string missing_;
};

}  // namespace quarn::client
