// Windows last-write time behind FileTime.
#pragma once

#include <cstdint>

#include "core/platform/FileTime.h"

// Holds the last-write time as a single integer, 0 until GetFromFile or Assign supplies one.
class FileTimeWin : public FileTime {
public:
    FileTimeWin() : time_(0) {}

    bool Equals(const FileTime& other) const override;
    bool GetFromFile(const char* path) override;
    void Assign(const FileTime& other) override;

private:
    uint64_t time_;
};
