/*
 * Reads a calibration file completely into memory and checks it before the front end or the
 * controller parses anything, and saves through a second file that takes the old one's place when
 * complete. Load replays the checked bytes through a CalibrationFile held in memory, so both parts
 * run the same Serialize code as on a real file. Load and Save must keep one order: header,
 * front-end block, controller block.
 */
#include "engine/calibration/CalibrationData.h"

#include <cstring>
#include <string>

#include "core/os/OSTime.h"
#include "core/platform/CalibrationFile.h"
#include "core/platform/Platform.h"
#include "engine/Controller.h"
#include "engine/afe/AnalogFrontEnd.h"

namespace {

// A reader that holds the old file open keeps the replace from happening for a moment.
constexpr int kReplaceAttempts = 20;
// The pause comes before every attempt but the first, so a blocked replace sleeps 19 * 25 = 475 ms
// in total before the save gives up.
constexpr uint32_t kReplaceRetryMs = 25;

// Where the channel counts and entries begin: after the header, front-end block and times.
constexpr uint32_t kFirstCount = 29;

uint32_t GetLE32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void PutLE16(uint8_t* p, uint16_t value)
{
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

bool HeaderBytesMatch(const uint8_t* header, uint16_t vendor, uint16_t product)
{
    return header[0] == 'S' && header[1] == 'I' && (header[2] | header[3] << 8) == CalibrationData::kVersion &&
           (header[4] | header[5] << 8) == vendor && (header[6] | header[7] << 8) == product;
}

// Checked bytes of a whole file, read by the parts as if they were the file.
class CheckedBytes : public CalibrationFile {
public:
    // Holds a reference, so the vector must outlive this object and keep its size.
    explicit CheckedBytes(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}

    bool Open(const char*, int32_t) override { return false; }
    void Close() override {}
    bool Write(const void*, uint32_t) override { return false; }
    bool Read(void* buffer, uint32_t length) override
    {
        // position_ never passes the size, so the subtraction cannot wrap; a read that does not
        // fit takes nothing and leaves the position alone.
        if (buffer == nullptr || length > bytes_.size() - position_)
            return false;
        if (length > 0)
            std::memcpy(buffer, bytes_.data() + position_, length);
        position_ += length;
        return true;
    }
    bool Seek(int32_t position) override
    {
        if (position < 0 || size_t(position) > bytes_.size())
            return false;
        position_ = size_t(position);
        return true;
    }
    bool IsOpen() override { return true; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

// Appends length bytes from the file; false when fewer came.
bool ReadMore(CalibrationFile& file, std::vector<uint8_t>& bytes, uint32_t length)
{
    // After a short read the vector keeps its enlarged size; ReadWhole empties it when the check
    // fails.
    const size_t at = bytes.size();
    bytes.resize(at + length);
    return file.Read(bytes.data() + at, length);
}

bool ReadAndCheck(CalibrationFile& file, uint16_t vendor, uint16_t product, std::vector<uint8_t>& bytes)
{
    // The first 29 bytes are the 8 of the header, the 9 of the front-end block and three times of
    // 4 bytes each.
    if (!ReadMore(file, bytes, kFirstCount) || !HeaderBytesMatch(bytes.data(), vendor, product))
        return false;
    for (uint32_t channel = 0; channel < CalibrationData::kChannels; ++channel) {
        if (!ReadMore(file, bytes, 4))
            return false;
        // The count is the four bytes just appended. It is checked before it is multiplied, so a
        // damaged count can neither overflow the product nor ask for a huge buffer: the largest
        // accepted one needs 0x10000 * 4 = 262144 bytes.
        const uint32_t count = GetLE32(bytes.data() + bytes.size() - 4);
        if (count > CalibrationData::kMaxEntries || !ReadMore(file, bytes, count * CalibrationData::kEntrySize))
            return false;
    }
    // Nothing may follow the last channel.
    uint8_t extra = 0;
    return !file.Read(&extra, 1);
}

}  // namespace

bool CalibrationData::HeaderMatches(CalibrationFile& file, uint16_t vendor, uint16_t product)
{
    if (!file.IsOpen() || !file.Seek(0))
        return false;
    uint8_t header[kHeaderSize] = {};
    file.Read(header, 4);
    if (!(header[0] == 'S' && header[1] == 'I' && (header[2] | header[3] << 8) == kVersion))
        return false;
    file.Read(header + 4, 4);
    return HeaderBytesMatch(header, vendor, product);
}

bool CalibrationData::ReadWhole(CalibrationFile& file, const char* path, uint16_t vendor, uint16_t product,
                                std::vector<uint8_t>& bytes, bool* opened)
{
    bytes.clear();
    const bool open = file.Open(path, CalibrationFile::kRead) && file.IsOpen();
    if (opened != nullptr)
        *opened = open;
    if (!open)
        return false;
    const bool whole = ReadAndCheck(file, vendor, product, bytes);
    file.Close();
    if (!whole)
        bytes.clear();
    return whole;
}

CalibrationData::LoadResult CalibrationData::Load(CalibrationFile& file, const char* path, uint16_t vendor,
                                                  uint16_t product, AnalogFrontEnd& frontEnd,
                                                  Controller& controller)
{
    std::vector<uint8_t> bytes;
    bool opened = false;
    if (!ReadWhole(file, path, vendor, product, bytes, &opened))
        return opened ? LoadResult::kRefused : LoadResult::kMissing;
    CheckedBytes checked(bytes);
    // The blocks begin behind the header, which ReadWhole has already compared.
    checked.Seek(kHeaderSize);
    frontEnd.Serialize(checked, false);
    controller.Serialize(checked, false);
    return LoadResult::kLoaded;
}

bool CalibrationData::Save(CalibrationFile& file, const char* path, uint16_t vendor, uint16_t product,
                           AnalogFrontEnd& frontEnd, Controller& controller,
                           const std::function<void()>& beforeBlocks)
{
    if (path == nullptr)
        return false;
    const std::string fresh = std::string(path) + kNewSuffix;
    if (!file.Open(fresh.c_str(), CalibrationFile::kWrite) || !file.IsOpen()) {
        file.Close();
        return false;
    }
    // A path that cannot be opened returns above, so the callback does not run for it.
    if (beforeBlocks)
        beforeBlocks();
    uint8_t header[kHeaderSize] = {'S', 'I'};
    PutLE16(header + 2, kVersion);
    PutLE16(header + 4, vendor);
    PutLE16(header + 6, product);
    // The chain stops at the first part that fails, so nothing is written after a gap.
    const bool written =
        file.Write(header, sizeof header) && frontEnd.Serialize(file, true) && controller.Serialize(file, true);
    // Closed before the replace, since a file still open for writing may not be movable and its
    // data may not all be written out.
    file.Close();
    if (written) {
        for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
            if (attempt > 0)
                OSSleep(kReplaceRetryMs);
            if (OSReplaceFile(fresh.c_str(), path))
                return true;
        }
    }
    // Reached after a failed write and after the last refused replace alike.
    OSDeleteFile(fresh.c_str());
    return false;
}
