// The calibration file of this machine's data folder kept as it was across a case: the library
// loads it at every open, and a scan tool (or a case that calibrates) writes it. The file is
// moved aside (contents and times kept) for the case and moved back after it; none there before
// means none after. Cases through the library hold the simulator's lock, so no two keepers of
// this file run at once.
#pragma once

#include <windows.h>
#include <shlobj.h>

#include <string>

namespace scantest {

class CalibrationFileKeeper {
public:
    CalibrationFileKeeper() : path_(ShippedPath()), aside_(path_ + ".aside-" + std::to_string(GetCurrentProcessId()))
    {
        if (!path_.empty())
            moved_ = MoveFileExA(path_.c_str(), aside_.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
        // A file that is there and could not be moved leaves the case with the state it does
        // not want; the case says so instead of scanning with it.
        wasThere_ = moved_ || (!path_.empty() && GetFileAttributesA(path_.c_str()) != INVALID_FILE_ATTRIBUTES);
    }
    ~CalibrationFileKeeper()
    {
        if (path_.empty())
            return;
        if (moved_)
            MoveFileExA(aside_.c_str(), path_.c_str(), MOVEFILE_REPLACE_EXISTING);
        else if (!wasThere_)
            DeleteFileA(path_.c_str());
    }
    CalibrationFileKeeper(const CalibrationFileKeeper&) = delete;
    CalibrationFileKeeper& operator=(const CalibrationFileKeeper&) = delete;

    const std::string& Path() const { return path_; }
    // True when the data folder now holds no calibration file.
    bool Clear() const { return !path_.empty() && GetFileAttributesA(path_.c_str()) == INVALID_FILE_ATTRIBUTES; }

    // Where the library keeps it: the common application data, the maker's and the product's folders.
    static std::string ShippedPath()
    {
        char common[MAX_PATH] = {};
        if (FAILED(SHGetFolderPathA(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)))
            return std::string();
        return std::string(common) + "\\Mirovant\\Quarn\\Calibration.dat";
    }

private:
    std::string path_, aside_;
    bool moved_ = false;
    bool wasThere_ = false;
};

}  // namespace scantest
