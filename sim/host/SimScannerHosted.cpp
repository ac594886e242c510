// The device model behind the host: quarnsim::SimScanner with its steering, as HostedScanner.
#include "sim/host/HostedScanner.h"
#include "sim/model/SimScanner.h"

#include <cerrno>
#include <cstdlib>
#include <sstream>

namespace quarnhost {
namespace {

// Steering calls that the model cannot refuse return true and leave the error argument alone; the
// others write to it unchecked or hand it on, so callers pass a real string there.
class SimScannerHosted final : public HostedScanner {
public:
    // Unit 0 gives the model 1, unit 1 gives it 2, so units counted from 0 never pass 0.
    explicit SimScannerHosted(int unit) : scanner_(static_cast<uint32_t>(unit) + 1) {}

    quarnsim::UsbFace& Usb() override { return scanner_; }

    bool InsertPageFile(const std::vector<uint8_t>& bytes, std::string* error) override {
        return scanner_.InsertPageFile(bytes, error);
    }
    // Names match exactly, case included. An unknown one leaves the model untouched.
    bool InsertBuiltinPage(const std::string& name, std::string* error) override {
        if (name == "white") scanner_.InsertBuiltinPage(quarnsim::BuiltinPage::White);
        else if (name == "calibration") scanner_.InsertBuiltinPage(quarnsim::BuiltinPage::Calibration);
        else if (name == "chart") scanner_.InsertBuiltinPage(quarnsim::BuiltinPage::Chart);
        else { *error = "no built-in page " + name; return false; }
        return true;
    }
    bool RemovePage(std::string*) override { scanner_.RemovePage(); return true; }
    bool PressButton(std::string*) override { scanner_.PressButton(); return true; }
    void Unplug() override { scanner_.Unplug(); }
    void Plug() override { scanner_.Plug(); }
    bool SetEeprom(const std::string& key, const std::string& value, std::string* error) override {
        // strtoull sets errno on overflow but never clears it, so a stale value would refuse a
        // good number. Base 0 reads 0x1F as 31.
        errno = 0;
        char* end = nullptr;
        unsigned long long v = std::strtoull(value.c_str(), &end, 0);
        // A non-zero *end means text was left over, as in 12x. The upper bound keeps the cast to
        // 32 bits lossless: 0xFFFFFFFF passes, 0x100000000 is refused.
        if (errno || !end || *end || v > 0xFFFFFFFFull) {
            *error = "eeprom: " + value + " is not a number (decimal or 0x hex)";
            return false;
        }
        return scanner_.SetEeprom(key, static_cast<uint32_t>(v), error);
    }
    bool SetPaced(bool paced, std::string*) override { scanner_.SetPaced(paced); return true; }
    bool InjectFault(const std::string& kind, uint32_t count, std::string* error) override {
        return scanner_.InjectFault(kind, count, error);
    }
    bool ClearFaults(std::string*) override { scanner_.ClearFaults(); return true; }
    bool Reset(std::string*) override { scanner_.Reset(); return true; }

    // The model's `key=value ...` line as `key value` lines, without the keys the host gives.
    std::string Status() override {
        std::istringstream in(scanner_.Status());
        std::string out;
        for (std::string pair; in >> pair;) {
            // Pairs are split at white space and then at the first '=', so a=b=c becomes "a b=c".
            // A word with no '=' is dropped.
            auto eq = pair.find('=');
            if (eq == std::string::npos) continue;
            std::string key = pair.substr(0, eq);
            if (key == "present" || key == "paced") continue;
            out += key + " " + pair.substr(eq + 1) + "\n";
        }
        return out;
    }

private:
    quarnsim::SimScanner scanner_;
};

}  // namespace

std::unique_ptr<HostedScanner> MakeHostedScanner(int unit) { return std::make_unique<SimScannerHosted>(unit); }

}  // namespace quarnhost
