// The shipped model: its name, its device table and its data folder.
#pragma once

#include "engine/model/PendrelBase.h"

class Quarn : public PendrelBase {
public:
    static constexpr const char* kModelName = "Quarn";

    void GetModelName(std::string& name) override;
    void GetDeviceTable(std::vector<DeviceID>& table) override;
    // The common application data folder's "Mirovant\Quarn\".
    void GetDataDirectory(std::string& folder) override;
};
