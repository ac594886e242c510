#include "engine/model/Quarn.h"

#include "core/platform/Platform.h"

namespace {

// The USB ids and Still Image descriptions the model answers to, in the order they are tried.
const DeviceID kQuarnDevices[] = {
    {0x4F3D, 0x7C2A, L"Mirovant Corporation", L"Quarn"},
    {0x4F3D, 0x7C21, L"Mirovant Corporation", L"Quarn"},
};

constexpr const char* kCompanyFolder = "Mirovant";
constexpr const char* kProductFolder = "Quarn";

}  // namespace

void Quarn::GetModelName(std::string& name)
{
    name = kModelName;
}

void Quarn::GetDeviceTable(std::vector<DeviceID>& table)
{
    table.assign(std::begin(kQuarnDevices), std::end(kQuarnDevices));
}

void Quarn::GetDataDirectory(std::string& folder)
{
    // On failure the helper leaves "C:\" in the buffer, which is as good a folder as any.
    char path[260] = {};
    OSGetDataFolder(kDataFolderCommon, kCompanyFolder, kProductFolder, path);
    folder = path;
}
