#include "core/scanner/ScannerFactory.h"

#include <memory>

#include "core/port/DevicePort.h"
#include "core/scanner/Scanner.h"

namespace {

// Zero before any static constructor runs, so registration order alone decides the list.
ScannerFactory* gHead = nullptr;

DevicePortMaker gPortMaker = nullptr;

struct RootTag {};

// The root answers by asking every other member; it is made on first use, so it is always the
// first registered, whichever translation unit's factory is constructed first.
class RootFactory : public ScannerFactory {
public:
    explicit RootFactory(RootTag) : ScannerFactory(kRootRegistration) {}
};

}  // namespace

ScannerFactory::ScannerFactory()
{
    Root();
    next = gHead;
    gHead = this;
}

ScannerFactory::ScannerFactory(RootRegistration)
{
    next = gHead;
    gHead = this;
}

Scanner* ScannerFactory::Create(const std::string& name)
{
    // Only the root walks; a model factory that does not override Create makes nothing, so no
    // walk can come back to where it started.
    if (this != &Root())
        return nullptr;
    for (ScannerFactory* f = gHead; f != nullptr; f = f->next) {
        if (f == this)
            continue;
        if (Scanner* scanner = f->Create(name))
            return scanner;
    }
    return nullptr;
}

ScannerFactory* ScannerFactory::Head()
{
    Root();
    return gHead;
}

ScannerFactory& ScannerFactory::Root()
{
    static RootFactory root{RootTag{}};
    return root;
}

void SetDevicePortMaker(DevicePortMaker maker)
{
    gPortMaker = maker;
}

std::string ScannerNameWithoutSuffix(const std::string& name, bool* usbscan)
{
    const bool suffix = name.size() >= 2 && name.compare(name.size() - 2, 2, "__") == 0;
    if (usbscan != nullptr)
        *usbscan = suffix;
    return suffix ? name.substr(0, name.size() - 2) : name;
}

int32_t OpenScanner(const std::string& name, Scanner*& scanner)
{
    bool usbscan = false;
    const std::string scannerName = ScannerNameWithoutSuffix(name, &usbscan);
    const int32_t kind = usbscan ? DevicePort::kUsbscan : DevicePort::kStillImage;
    std::unique_ptr<DevicePort> port(gPortMaker != nullptr ? gPortMaker(kind) : DevicePort::Create(kind));

    Scanner* made = ScannerFactory::Root().Create(scannerName);
    if (made != scanner) {
        delete scanner;
        scanner = made;
    }
    if (scanner == nullptr)
        return SI_ERR_UNKNOWN_SCANNER;
    // A kind whose port cannot be made finds no hardware; the scanner never sees a null port.
    if (!port)
        return SI_ERR_NO_HARDWARE;

    // The scanner takes the port by clearing the pointer; whatever is left is ours to delete.
    DevicePort* handed = port.release();
    bool opened = false;
    try {
        opened = scanner->Open(handed);
    } catch (...) {
        delete handed;
        throw;
    }
    delete handed;
    return opened ? SI_OK : SI_ERR_NO_HARDWARE;
}
