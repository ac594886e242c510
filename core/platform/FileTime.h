// A file's last-write time, with which a process notices that another has rewritten the file.
#pragma once

class FileTime {
public:
    // Time 0; null when it cannot be allocated. The caller owns it.
    static FileTime* Create();

    virtual ~FileTime() = default;
    virtual bool Equals(const FileTime& other) const = 0;
    // False, time unchanged, when the file's attributes cannot be read (a missing file).
    virtual bool GetFromFile(const char* path) = 0;
    virtual void Assign(const FileTime& other) = 0;
};
