// The calibration data file: its header, the check that a file is whole before any part takes
// a byte of it, and the save that puts a new file in place only once it is complete.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

class AnalogFrontEnd;
class CalibrationFile;
class Controller;

class CalibrationData {
public:
    static constexpr uint16_t kVersion = 3;
    static constexpr uint32_t kHeaderSize = 8;
    // Header, front-end block, three exposure times and the four channel counts.
    static constexpr uint32_t kFixedSize = 45;
    static constexpr uint32_t kChannels = 4;
    static constexpr uint32_t kEntrySize = 4;
    // More entries than any sensor has pixels: such a count is damage.
    static constexpr uint32_t kMaxEntries = 0x10000;
    // The file a save writes before it replaces the old one: the path with this added.
    static constexpr const char* kNewSuffix = ".new";

    enum class LoadResult { kMissing, kRefused, kLoaded };

    // The open file starts with "SI", this version and the device's ids; bytes that are not
    // there compare as zero.
    static bool HeaderMatches(CalibrationFile& file, uint16_t vendor, uint16_t product);

    // Reads the whole file through file and checks it: this device's header, every count at
    // most kMaxEntries, exactly the bytes the counts call for. On false bytes is empty; opened
    // tells whether the file could be opened at all. The file is closed afterwards.
    static bool ReadWhole(CalibrationFile& file, const char* path, uint16_t vendor, uint16_t product,
                          std::vector<uint8_t>& bytes, bool* opened = nullptr);

    // A whole file's blocks into the front end and the controller; a missing or refused file
    // changes neither.
    static LoadResult Load(CalibrationFile& file, const char* path, uint16_t vendor, uint16_t product,
                           AnalogFrontEnd& frontEnd, Controller& controller);

    // Writes the header and both blocks into path + kNewSuffix, then puts that file in place of
    // path. beforeBlocks runs once the new file is open, before the blocks are taken. Any
    // failure removes the new file and leaves path as it was.
    static bool Save(CalibrationFile& file, const char* path, uint16_t vendor, uint16_t product,
                     AnalogFrontEnd& frontEnd, Controller& controller,
                     const std::function<void()>& beforeBlocks = nullptr);
};
