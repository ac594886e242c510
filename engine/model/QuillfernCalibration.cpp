// The family's calibration data: loaded at open, saved after a calibration, consulted for
// whether the scanner is calibrated, and reloaded at a scan start when another process
// rewrote the file.
#include <memory>
#include <vector>

#include "core/api/QuarnProps.h"
#include "core/platform/CalibrationFile.h"
#include "core/platform/FileTime.h"
#include "engine/Controller.h"
#include "engine/afe/AnalogFrontEnd.h"
#include "engine/calibration/CalibrationData.h"
#include "engine/model/Quillfern.h"

void Quillfern::LoadCalibration()
{
    if (calibrationFile_ == nullptr || frontEnd_ == nullptr || controller_ == nullptr)
        return;
    // The time before the bytes: a rewrite in between is then seen at the next scan start.
    std::unique_ptr<FileTime> time(FileTime::Create());
    const bool timed = time != nullptr && time->GetFromFile(calibrationPath_.c_str());
    if (LoadCalibrationFile() && timed && calibrationTime_ != nullptr)
        calibrationTime_->Assign(*time);
}

bool Quillfern::LoadCalibrationFile()
{
    switch (CalibrationData::Load(*calibrationFile_, calibrationPath_.c_str(), vendorId_, productId_, *frontEnd_,
                                  *controller_)) {
    case CalibrationData::LoadResult::kLoaded:
        return true;
    case CalibrationData::LoadResult::kRefused:
        // A damaged or foreign file: not calibrated. The kept time stays, so a valid file
        // written later is still picked up.
        SetShadingValid(false);
        return false;
    case CalibrationData::LoadResult::kMissing:
        break;
    }
    return false;
}

void Quillfern::ReloadCalibrationIfChanged()
{
    if (calibrationFile_ == nullptr || calibrationTime_ == nullptr || frontEnd_ == nullptr || controller_ == nullptr)
        return;
    std::unique_ptr<FileTime> time(FileTime::Create());
    if (time == nullptr || !time->GetFromFile(calibrationPath_.c_str()) || time->Equals(*calibrationTime_))
        return;
    if (LoadCalibrationFile()) {
        calibrationTime_->Assign(*time);
        SyncCalibrationProperties();
    }
}

bool Quillfern::ValidateCalibrationHeader()
{
    return calibrationFile_ != nullptr && CalibrationData::HeaderMatches(*calibrationFile_, vendorId_, productId_);
}

bool Quillfern::IsCalibrated()
{
    if (calibrationFile_ == nullptr)
        return false;
    // Only a whole file of this device counts: a cut-short one would load as zeros.
    std::vector<uint8_t> bytes;
    return CalibrationData::ReadWhole(*calibrationFile_, calibrationPath_.c_str(), vendorId_, productId_, bytes);
}

bool Quillfern::SaveCalibration()
{
    if (calibrationFile_ == nullptr || frontEnd_ == nullptr || controller_ == nullptr)
        return false;
    // The calibrator's results are in the properties; the parts take them before they write.
    auto pushProperties = [this] {
        for (int channel = 0; channel < 3; ++channel) {
            const uint16_t id = static_cast<uint16_t>(SI_PROP_EXPOSURE_RED + channel);
            controller_->SetExposurePercent(channel, PropertyFloat(id, controller_->GetExposurePercent(channel)));
        }
        for (int channel = 0; channel < 4; ++channel) {
            const uint16_t offset = static_cast<uint16_t>(SI_PROP_AFE_OFFSET_RED + channel);
            const uint16_t gain = static_cast<uint16_t>(SI_PROP_AFE_GAIN_RED + channel);
            frontEnd_->SetOffset(channel, PropertyInt(offset, frontEnd_->GetOffset(channel)));
            frontEnd_->SetGain(channel, PropertyFloat(gain, frontEnd_->GetGain(channel)));
        }
        frontEnd_->SetReferenceLevel(PropertyInt(SI_PROP_AFE_REFERENCE_LEVEL, frontEnd_->GetReferenceLevel()));
    };
    if (!CalibrationData::Save(*calibrationFile_, calibrationPath_.c_str(), vendorId_, productId_, *frontEnd_,
                               *controller_, pushProperties))
        return false;
    if (calibrationTime_ != nullptr)
        calibrationTime_->GetFromFile(calibrationPath_.c_str());
    SyncCalibrationProperties();
    return true;
}
