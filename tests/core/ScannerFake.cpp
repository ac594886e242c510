/*
 * Plays the scanner and its port for the tests, driven by a script and keeping a log. Static
 * objects register the factory and install the port maker; a test then fills Fakes().next, and the
 * factory copies that script into each scanner it makes. Open takes the port and registers the
 * properties, StartScan rewinds the page, and Read hands out computed lines until the page ends or
 * a scripted failure is due. Counters and the shared Fakes() state show the test what was called.
 */
#include "tests/core/ScannerFake.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include <windows.h>

#include "core/port/DeviceIOException.h"
#include "core/scanner/ScannerFactory.h"

// The property initialisers in the class pass these arrays with hand-written counts (3, 2 and 8),
// so a changed length must be changed there too.
const int32_t FakeScanner::kModes[3] = {0, 1, 2};
const int32_t FakeScanner::kOnOff[2] = {0, 1};
const int32_t FakeScanner::kResolutions[8] = {75, 100, 150, 200, 300, 400, 500, 600};

namespace {

// Registered by a static object of the test program only; the shipped library knows no "Fake".
class FakeScannerFactory : public ScannerFactory {
public:
    // The name is logged before the prefix check, so names that are turned down show up in the log
    // as well. Names shorter than four characters simply compare unequal.
    Scanner* Create(const std::string& name) override
    {
        Fakes().asked.push_back(name);
        if (name.compare(0, 4, "Fake") != 0)
            return nullptr;
        return new FakeScanner(Fakes().next);
    }
};

FakeScannerFactory gFakeFactory;

// Null stands for a port that is not there: either the kind the test declared missing or one that
// is neither of the two known kinds.
DevicePort* MakeStandInPort(int32_t kind)
{
    if (kind == Fakes().missingPortKind || (kind != DevicePort::kStillImage && kind != DevicePort::kUsbscan))
        return nullptr;
    return new FakePortStandIn(kind);
}

// The test program opens its scanners on stand-in ports, never on a device.
struct UseStandInPorts {
    UseStandInPorts() { SetDevicePortMaker(&MakeStandInPort); }
} gUseStandInPorts;

}  // namespace

std::string FakeScanners::Name() const
{
    return "Fake" + std::to_string(GetCurrentProcessId());
}

// Built on first use, so it is ready even for a caller that runs during static initialisation.
FakeScanners& Fakes()
{
    static FakeScanners fakes;
    return fakes;
}

// The call is recorded and the hook has run before the scripted failure, so a test sees both even
// when this throws; progress is reported only on the way to a normal return.
int32_t FakeCalibrator::Calibrate(uint32_t reservedWord, SIProgressCallback progress)
{
    ++calls;
    reserved = reservedWord;
    if (during)
        during();
    if (throwComm)
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    if (progress != nullptr)
        progress(50);
    return result;
}

FakeScanner::FakeScanner(const FakeScript& s) : script(s)
{
    ++Fakes().made;
    Fakes().live = this;
}

// The properties are members and die before the base class destructor runs, so they are taken out
// of the map here.
FakeScanner::~FakeScanner()
{
    DetachProperties();
    RemoveProperties();
    ++Fakes().destroyed;
    // An older fake may die after a newer one was made; live then keeps pointing to the newer.
    if (Fakes().live == this)
        Fakes().live = nullptr;
}

// Ownership of the port moves only on success: after a throw or a false return the caller's
// pointer is unchanged and still its own. The port kind is noted first, so failed opens record it
// too.
bool FakeScanner::Open(DevicePort*& port)
{
    ++calls;
    portKind = port != nullptr ? static_cast<FakePortStandIn*>(port)->kind : -1;
    if (script.openThrows != 0)
        throw DeviceIOException("", script.openThrows);
    if (script.openThrowsOther)
        throw std::runtime_error("open");
    if (!script.openResult)
        return false;
    port_.reset(port);
    port = nullptr;

    AddProperty(&optical);
    AddProperty(&mode);
    AddProperty(&width);
    AddProperty(&lineBytes_);
    if (script.hasChunky) {
        chunky.SetInt(script.chunkyValue);
        AddProperty(&chunky);
    }
    AddProperty(&colorOrder);
    AddProperty(&reverse);
    AddProperty(&yResolution);
    AddProperty(&yOffset);
    AddProperty(&feedRate);
    AddProperty(&sides);
    if (script.stageProperties) {
        scanLength.SetInt(script.pageLines);
        AddProperty(&scanLength);
        AddProperty(&bitsPerPixel);
        AddProperty(&endOfPageDetect);
        AddProperty(&detectedLength);
        AddProperty(&dataFolder);
    }
    if (script.hasDuplexProperty)
        AddProperty(&duplex);
    // Attaching comes once the map holds everything this script asks for.
    AttachProperties();
    return true;
}

// Keeps the dependent values in step: 100 pixels in mode 2 with 2 bytes per sample give 600 bytes
// per line and 48 bits per pixel.
void FakeScanner::SetGeometry(int32_t pixels, int32_t colourMode, int32_t bytesPerSample)
{
    width.SetInt(pixels);
    mode.SetInt(colourMode);
    lineBytes_.SetInt(pixels * bytesPerSample * (colourMode == 2 ? 3 : 1));
    bitsPerPixel.SetInt(8 * bytesPerSample * (colourMode == 2 ? 3 : 1));
}

std::vector<uint8_t> FakeScanner::PageLine(int32_t y)
{
    const int32_t bytes = lineBytes_.GetInt();
    std::vector<uint8_t> line(static_cast<size_t>(bytes));
    const int32_t planes = mode.GetInt() == 2 ? 3 : 1;
    const int32_t planeBytes = bytes / planes;
    for (int32_t c = 0; c < planes; ++c)
        for (int32_t x = 0; x < planeBytes; ++x)
            line[static_cast<size_t>(c * planeBytes + x)] = FakeSample(y, c, x);
    return line;
}

bool FakeScanner::StartScan()
{
    ++calls;
    ++starts;
    if (script.startThrowsComm)
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    linesDelivered[0] = linesDelivered[1] = 0;
    return script.startResult;
}

void FakeScanner::EndScan()
{
    ++calls;
    ++ends;
}

int32_t FakeScanner::Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    ++calls;
    ++readCalls;
    // Counts down in its destructor, so a Read that throws also leaves the count right.
    struct Inside {
        explicit Inside(std::atomic<int32_t>& n) : count(n) { ++count; }
        ~Inside() { --count; }
        std::atomic<int32_t>& count;
    } inside(readsInside);
    if (script.readDelayMs > 0)
        Sleep(static_cast<DWORD>(script.readDelayMs));
    // A reference, so the addition at the end moves the side's own position; every side but 0
    // shares the second counter.
    int32_t& done = linesDelivered[side == 0 ? 0 : 1];
    if (script.readThrowsOther)
        throw std::runtime_error("read");
    if (done >= script.pageLines) {
        *linesRead = 0;
        return SI_END_OF_PAGE;
    }
    int32_t n = std::min<int32_t>({static_cast<int32_t>(lines), script.pageLines - done, script.maxLinesPerRead});
    if (script.readThrowsAtLine >= 0 && done + n > script.readThrowsAtLine) {
        if (done < script.readThrowsAtLine) {
            n = script.readThrowsAtLine - done;  // the lines before the failure still arrive
        } else {
            throw DeviceIOException("", script.readThrowCode);
        }
    }
    // Same cut for a returned code. It follows the throw check, so the exception wins when both
    // are set to one line.
    if (script.readResultAtLine >= 0 && done + n > script.readResultAtLine) {
        if (done >= script.readResultAtLine) {
            *linesRead = 0;
            return script.readResult;
        }
        n = script.readResultAtLine - done;
    }
    for (int32_t i = 0; i < n; ++i) {
        const std::vector<uint8_t> line = PageLine(done + i);
        std::memcpy(buffer + static_cast<size_t>(i) * line.size(), line.data(), line.size());
    }
    done += n;
    *linesRead = n;
    return SI_OK;
}

void FakeScanner::Feed()
{
    ++calls;
    if (script.feedThrowsComm)
        throw DeviceIOException("", SI_ERR_COMMUNICATION);
    // The values are copied at feed time, in the field order of FeedRecord; a feed that throws
    // leaves no record.
    feeds.push_back({reverse.GetInt(), yOffset.GetInt(), yResolution.GetInt(), feedRate.GetFloat()});
}

void FakeScanner::FeedPaperOut()
{
    ++calls;
    ++ejects;
    // Kept because the property can be changed again before the test looks.
    directionAtEject = reverse.GetInt();
}

int32_t FakeScanner::Diagnostic(uint32_t code, SIDiagnosticData* data)
{
    ++calls;
    data->word0 = code;
    data->word1 = 0x5A5A;
    return diagnosticResult;
}

int32_t FakeScanner::GetStatus()
{
    ++calls;
    if (script.statusThrows != 0)
        throw DeviceIOException("", script.statusThrows);
    return script.status;
}

int32_t FakeScanner::GetPaperStatus(int32_t* present)
{
    ++calls;
    *present = script.paper;
    return SI_OK;
}

int32_t FakeScanner::GetButtonStatus(uint32_t button, int32_t* pressed)
{
    ++calls;
    if (script.buttonThrows != 0)
        throw DeviceIOException("", script.buttonThrows);
    // Button 0 is the only one; for others the output is left unwritten.
    if (button != 0)
        return SI_ERR_INVALID_PARAMETER;
    *pressed = 1;
    return SI_OK;
}

bool FakeScanner::DecodeEvent(SIEvent* event)
{
    ++calls;
    // Only an event with a count of exactly 1 is decoded; otherwise the event stays as it was.
    if (event->count != 1)
        return false;
    event->events = event->data[0];
    return true;
}
