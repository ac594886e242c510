// The host as a small WIA client: writes item properties as an application does (a refused one
// is shown with the service's answer) and scans the feeder into a BMP file or memory bands,
// printing what a person checks: pixels, bytes, time and how closely the chart came out.
#include "tools/wiahost/WiaClient.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "sim/model/Page.h"
#include "tools/scan/Fidelity.h"
#include "tools/scan/ScanImage.h"
#include "tools/scan/ScanSession.h"

namespace wiahost {

namespace {

// Parse fills this from the command line and the defaults stand for what was not given. left, top,
// width and length are inches and become pixels only in Scan, once dpi is known. An empty out
// means page.bmp for a file scan and no file for a memory scan; an empty expect skips the fidelity
// measurement.
struct ClientOptions {
    std::string command;
    std::string item = "feeder";
    std::vector<std::pair<PROPID, LONG>> writes;  // set
    bool memory = false;
    int dpi = 300;
    LONG dataType = WIA_DATA_COLOR;
    double left = 0, top = 0, width = 0, length = 11.0;
    std::string out;
    std::string expect;
    bool calibrate = false;
};

int ClientUsage()
{
    std::fprintf(stderr,
                 "usage: wiahost set [--item root|feeder] ID=VALUE...\n"
                 "       wiahost scan [--format bmp|memory] [--dpi N] [--mode color|gray|lineart]\n"
                 "                    [--area LEFT,TOP,WIDTH,LENGTH] [--out FILE] [--expect chart|FILE] [--calibrate]\n"
                 "  area in inches (width 0: the whole sensor line); default 300 dpi colour, the whole line,\n"
                 "  11 in, a BMP file page.bmp; --format memory takes the page as memory-bitmap bands\n");
    return 2;
}

// Base 0 lets IDs be typed in decimal or hex: 0x10 gives 16, and a leading zero means octal, so
// 010 gives 8. The whole text must be a number; 300x is refused.
bool ParseLong(const std::string& text, LONG* value)
{
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 0);
    // The empty text needs its own test: strtol stops at its terminating null, which would
    // otherwise look like a number read to the end.
    if (text.empty() || *end != '\0')
        return false;
    *value = LONG(v);
    return true;
}

bool ParseArea(const std::string& text, ClientOptions* o)
{
    double v[4];
    char tail = 0;
    // The extra %c catches trailing text: 0,0,8.5,11 converts four fields and passes, while
    // 0,0,8.5,11in converts a fifth and is refused.
    if (std::sscanf(text.c_str(), "%lf,%lf,%lf,%lf%c", &v[0], &v[1], &v[2], &v[3], &tail) != 4)
        return false;
    // A width of 0 is allowed and stands for the whole sensor line; a length of 0 has no such
    // meaning and is refused. *o is written only after both tests, so a bad area leaves the
    // defaults alone.
    if (v[0] < 0 || v[1] < 0 || v[2] < 0 || v[3] <= 0)
        return false;
    o->left = v[0];
    o->top = v[1];
    o->width = v[2];
    o->length = v[3];
    return true;
}

// -1 usage, else 0.
int Parse(const std::vector<std::string>& args, ClientOptions* o, DeviceSetup* setup)
{
    o->command = args.empty() ? std::string() : args[0];
    // An option that lacks its value, has a value outside its list or belongs to the other command
    // matches no branch and ends in the final else as a usage error.
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool more = i + 1 < args.size();
        if (a == "--key" && more) {
            setup->keyPath = std::wstring(args[i + 1].begin(), args[i + 1].end());
            ++i;
        } else if (a == "--port" && more) {
            setup->port = std::wstring(args[i + 1].begin(), args[i + 1].end());
            ++i;
        } else if (a == "--module" && more) {
            setup->module = std::wstring(args[i + 1].begin(), args[i + 1].end());
            ++i;
        } else if (o->command == "set" && a == "--item" && more && (args[i + 1] == "root" || args[i + 1] == "feeder")) {
            o->item = args[++i];
        } else if (o->command == "set" && a.find('=') != std::string::npos) {
            LONG id, value;
            // Split at the first equals sign: 6147=300 gives ID 6147 and value 300. A second sign
            // stays in the value, where ParseLong refuses it.
            if (!ParseLong(a.substr(0, a.find('=')), &id) || !ParseLong(a.substr(a.find('=') + 1), &value))
                return -1;
            o->writes.emplace_back(PROPID(id), value);
        } else if (o->command == "scan" && a == "--format" && more && (args[i + 1] == "bmp" || args[i + 1] == "memory")) {
            o->memory = args[++i] == "memory";
        } else if (o->command == "scan" && a == "--dpi" && more) {
            LONG dpi;
            if (!ParseLong(args[++i], &dpi) || dpi <= 0)
                return -1;
            o->dpi = int(dpi);
        } else if (o->command == "scan" && a == "--mode" && more) {
            const std::string& m = args[++i];
            if (m == "color")
                o->dataType = WIA_DATA_COLOR;
            else if (m == "gray")
                o->dataType = WIA_DATA_GRAYSCALE;
            else if (m == "lineart")
                o->dataType = WIA_DATA_THRESHOLD;
            else
                return -1;
        } else if (o->command == "scan" && a == "--area" && more) {
            if (!ParseArea(args[++i], o))
                return -1;
        } else if (o->command == "scan" && a == "--out" && more) {
            o->out = args[++i];
        } else if (o->command == "scan" && a == "--expect" && more) {
            o->expect = args[++i];
        } else if (o->command == "scan" && a == "--calibrate") {
            o->calibrate = true;
        } else {
            return -1;
        }
    }
    // A set without a single ID=VALUE has nothing to do, so it counts as a usage error and not as
    // a success.
    if (o->command == "set" && o->writes.empty())
        return -1;
    return 0;
}

// One write as an application makes it; a refusal is printed with what the service answered.
HRESULT Write(HostSession& host, BYTE* item, PROPID id, LONG value)
{
    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    PROPVARIANT v;
    PropVariantInit(&v);
    // Each value goes out as VT_I4. That type owns no memory, so v needs no PropVariantClear,
    // unlike in the two reading functions below.
    v.vt = VT_I4;
    v.lVal = value;
    LONG devErr = 0;
    const HRESULT hr = WiaSvcWriteProperties(item, 1, &spec, &v, &devErr);
    BSTR text = nullptr;
    if (SUCCEEDED(hr)) {
        host.Line("write %lu := %ld: %s", static_cast<unsigned long>(id), value, Hr(hr).c_str());
    } else {
        PROPID refused = 0;
        // The service may name the property it refused; when it names none, refused stays 0 and
        // the property being written is described instead.
        WiaSvcGetRefusedProperty(item, &refused);
        WiaSvcDescribeProperty(item, refused != 0 ? refused : id, &text);
        host.Line("write %lu := %ld refused: %s, property %lu (%s)", static_cast<unsigned long>(id), value,
                  Hr(hr).c_str(), static_cast<unsigned long>(refused),
                  text != nullptr ? Narrow(text).c_str() : "unknown");
        SysFreeString(text);
    }
    return hr;
}

// Gives 0 when the read fails or the property is not a VT_I4, so a caller cannot tell those cases
// from a stored 0.
LONG ReadLong(BYTE* item, PROPID id)
{
    PROPSPEC spec;
    spec.ulKind = PRSPEC_PROPID;
    spec.propid = id;
    PROPVARIANT v;
    PropVariantInit(&v);
    LONG devErr = 0;
    LONG value = 0;
    if (WiaSvcReadProperties(item, 1, &spec, &v, &devErr) == S_OK && v.vt == VT_I4)
        value = v.lVal;
    // Needed even when the type did not match, since a string or vector that was read owns memory.
    PropVariantClear(&v);
    return value;
}

// The maximum of a property's valid range, 0 when it has none.
LONG RangeMaximum(BYTE* item, PROPID id)
{
    ULONG access = 0;
    PROPVARIANT v;
    PropVariantInit(&v);
    LONG max = 0;
    // WIA lays a range out as minimum, nominal, maximum, step, so element 2 is the maximum: 1,
    // 2550, 2550, 1 gives 2550. The flag and the type are tested first because a list or flag
    // property uses the same PROPVARIANT differently.
    if (WiaSvcGetPropertyAttributes(item, id, &access, &v) == S_OK && (access & WIA_PROP_RANGE) &&
        v.vt == (VT_VECTOR | VT_I4) && v.cal.cElems >= 3)
        max = v.cal.pElems[2];
    PropVariantClear(&v);
    return max;
}

// Collects memory bands at their offsets.
class Bands : public WiaSvcTransferSink {
public:
    std::vector<BYTE> bytes;
    LONG bands = 0;
    HRESULT STDMETHODCALLTYPE OnTransfer(LONG message, LONG, LONG, LONG offset, LONG length, const BYTE* data,
                                         LONG) override
    {
        // Status and other messages are acknowledged without being counted; an error code here
        // could end the transfer.
        if (message != IT_MSG_DATA)
            return S_OK;
        // A negative value would turn into a huge size_t in the sums below.
        if (offset < 0 || length < 0)
            return E_INVALIDARG;
        // The buffer grows to the furthest end seen, so bands may come in any order: offset 40
        // with length 100 makes it 140 bytes, and a gap holds zeros until its band arrives.
        if (bytes.size() < size_t(offset) + size_t(length))
            bytes.resize(size_t(offset) + size_t(length));
        std::memcpy(bytes.data() + offset, data, size_t(length));
        ++bands;
        return S_OK;
    }
};

// Rounds to the nearest pixel, halves away from zero: 8.5 in at 300 dpi is 2550, and 0.25 in at
// 150 dpi is 37.5, so 38. Scan rounds its property writes the same way, so both describe the same
// position.
int Pixels(double inches, int dpi)
{
    return int(std::lround(inches * dpi));
}

bool ReadWholeFile(const std::wstring& path, std::vector<BYTE>* bytes)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    LARGE_INTEGER size;
    bool ok = GetFileSizeEx(h, &size) != 0;
    if (ok) {
        bytes->resize(size_t(size.QuadPart));
        DWORD read = 0;
        // A short read counts as a failure. An empty file passes here, and Scan then turns it down
        // for lacking a file header.
        ok = ReadFile(h, bytes->data(), DWORD(bytes->size()), &read, nullptr) && read == bytes->size();
    }
    CloseHandle(h);
    return ok;
}

int Scan(HostSession& host, const ClientOptions& o, BYTE* feeder)
{
    // Runs before any property is written, and a failure ends the scan before the feeder is
    // touched.
    if (o.calibrate) {
        const HRESULT hr = host.Usd()->Escape(0x1001, nullptr, 0, nullptr, 0, nullptr);
        host.Line("Escape calibrate: %s", Hr(hr).c_str());
        if (FAILED(hr))
            return 1;
    }
    const LONG left = LONG(std::lround(o.left * o.dpi)), top = LONG(std::lround(o.top * o.dpi));
    // The order matters: the transfer type, data type, resolution and position come before the
    // extents, whose limits depend on them. The chain stops at the first refusal, which Write has
    // already printed.
    if (FAILED(Write(host, feeder, WIA_IPA_TYMED, o.memory ? TYMED_CALLBACK : TYMED_FILE)) ||
        FAILED(Write(host, feeder, WIA_IPA_DATATYPE, o.dataType)) || FAILED(Write(host, feeder, WIA_IPS_XRES, o.dpi)) ||
        FAILED(Write(host, feeder, WIA_IPS_XPOS, left)) || FAILED(Write(host, feeder, WIA_IPS_YPOS, top)))
        return 1;
    // Asked for only now, because in WIA the largest extent follows from the resolution and
    // position just written. A given width is converted directly: 8.5 in at 300 dpi is 2550.
    const LONG width = o.width > 0 ? LONG(std::lround(o.width * o.dpi)) : RangeMaximum(feeder, WIA_IPS_XEXTENT);
    const LONG length = LONG(std::lround(o.length * o.dpi));
    if (FAILED(Write(host, feeder, WIA_IPS_XEXTENT, width)) || FAILED(Write(host, feeder, WIA_IPS_YEXTENT, length)))
        return 1;

    Bands bands;
    // Declared outside the branch because t.fileName points into it until WiaSvcAcquire returns.
    std::wstring file;
    if (!o.memory) {
        const std::string name = o.out.empty() ? std::string("page.bmp") : o.out;
        file.assign(name.begin(), name.end());
    }
    WiaSvcTransfer t = {};
    t.fileName = o.memory ? nullptr : file.c_str();
    t.sink = &bands;
    LARGE_INTEGER frequency, start, end;
    QueryPerformanceFrequency(&frequency);
    // The clock covers only the acquire call, not the property writes, the reading of the file or
    // the measurement. At 10,000,000 ticks a second, 25,000,000 ticks are 2500 ms.
    QueryPerformanceCounter(&start);
    const HRESULT hr = WiaSvcAcquire(feeder, &t);
    QueryPerformanceCounter(&end);
    const double ms = double(end.QuadPart - start.QuadPart) * 1000.0 / double(frequency.QuadPart);
    host.Line("acquire (%s): %s, drvWriteItemProperties %s, device error %ld", o.memory ? "memory" : "bmp",
              Hr(hr).c_str(), Hr(t.writeResult).c_str(), t.devErrVal);
    if (FAILED(t.writeResult))
        host.Line("the minidriver refused the transfer's settings: an uncalibrated scanner asks the user for the "
                  "calibration sheet, and there is none to ask (calibrate first, --calibrate)");
    // Stricter than FAILED: S_FALSE ends the scan too, since only S_OK stands for a complete page.
    if (hr != S_OK)
        return 1;

    std::vector<BYTE> bytes;
    ScanImage image;
    bool ok;
    if (o.memory) {
        bytes.swap(bands.bytes);
        BITMAPINFOHEADER h = {};
        std::memcpy(&h, bytes.data(), bytes.size() >= sizeof h ? sizeof h : 0);
        // A memory bitmap has no file header to say where its pixels begin, so the offset is
        // worked out: the 40-byte info header plus 4 bytes for each palette entry. With 256
        // entries that is 40 + 1024 = 1064.
        const LONG palette = LONG(h.biClrUsed) * 4;
        ok = ImageFromBitmap(bytes.data(), bytes.size(), size_t(sizeof h) + size_t(palette), o.dpi, Pixels(o.left, o.dpi),
                             Pixels(o.top, o.dpi), &image);
        host.Line("bands: %ld of at most %ld bytes", bands.bands, ReadLong(feeder, WIA_IPA_MIN_BUFFER_SIZE));
    } else {
        ok = ReadWholeFile(file, &bytes) && bytes.size() >= sizeof(BITMAPFILEHEADER);
        BITMAPFILEHEADER f = {};
        if (ok)
            std::memcpy(&f, bytes.data(), sizeof f);
        // bfOffBits counts from the start of the file, but the reader gets the data after the
        // 14-byte file header, so 1078 becomes 1064. The comparison comes first because the
        // subtraction is unsigned and would wrap for a smaller value.
        ok = ok && f.bfOffBits >= sizeof f &&
             ImageFromBitmap(bytes.data() + sizeof f, bytes.size() - sizeof f, f.bfOffBits - sizeof f, o.dpi,
                             Pixels(o.left, o.dpi), Pixels(o.top, o.dpi), &image);
        host.Line("file: %s", Narrow(file).c_str());
    }
    if (!ok) {
        host.Line("the page is not a bitmap this client reads");
        return 1;
    }
    // In file mode the transfer has already written o.out; only a page taken as bands has to be
    // saved here.
    if (o.memory && !o.out.empty()) {
        std::string error;
        if (!WriteImageFile(image, o.out, FormatForPath(o.out), &error)) {
            host.Line("cannot write %s: %s", o.out.c_str(), error.c_str());
            return 1;
        }
        host.Line("file: %s", o.out.c_str());
    }
    // These lines and those of host.Line both go to stdout, as ClientMain builds the session with
    // its default stream, so they keep their order.
    std::printf("scanned: %d x %d pixels at %d dpi\n", image.width, image.height, image.dpi);
    std::printf("bytes: %zu\n", bytes.size());
    std::printf("time: %.0f ms\n", ms);
    if (!o.expect.empty()) {
        std::string error;
        // The word chart is a keyword here, so a sheet file of that name has to be given with a
        // path.
        auto sheet = LoadSheet(o.expect == "chart" ? std::string() : o.expect, &error);
        if (!sheet) {
            host.Line("cannot load the sheet: %s", error.c_str());
            return 1;
        }
        // Only reported: a result below the target, or one that is not valid, still leaves the
        // exit code at 0.
        const FidelityResult f = MeasureFidelity(image, *sheet, LibraryTone("QUARNLLD.DLL"));
        if (f.valid)
            std::printf("fidelity: %.1f dB PSNR (rms %.2f; sheet found %d lines, %d pixels from the frame; target 35 dB)\n",
                        f.psnr, f.rms, f.shiftY, f.shiftX);
        else
            std::printf("fidelity: %s\n", f.note.c_str());
    }
    return 0;
}

}  // namespace

int ClientMain(const std::vector<std::string>& args)
{
    ClientOptions o;
    DeviceSetup setup;
    // Checked before COM or the driver is touched, so a usage error has no side effects.
    if (Parse(args, &o, &setup) != 0)
        return ClientUsage();
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Stays 1 unless the whole chain below succeeds, so a failure in loading or initializing needs
    // no branch of its own.
    int result = 1;
    {
        HostSession host;
        BYTE* feeder = nullptr;
        // The steps run left to right and stop at the first failure. InitializeWia must give
        // exactly S_OK: its S_FALSE means the minidriver offers no item properties, so there would
        // be nothing to write. The root's first child is taken as the feeder.
        if (SUCCEEDED(host.Load(setup)) && SUCCEEDED(host.Initialize()) && host.InitializeWia() == S_OK &&
            WiaSvcGetChildItem(host.RootContext(), 0, &feeder) == S_OK) {
            if (o.command == "set") {
                BYTE* item = o.item == "root" ? host.RootContext() : feeder;
                result = 0;
                // A refused write does not stop the later ones; it only turns the exit code to 1.
                for (const auto& w : o.writes)
                    if (FAILED(Write(host, item, w.first, w.second)))
                        result = 1;
                BSTR text = nullptr;
                // Described in a second pass, after the last write, because writing one property
                // can change another; the lines show the final values.
                for (const auto& w : o.writes)
                    if (WiaSvcDescribeProperty(item, w.first, &text) == S_OK) {
                        host.Line("%s", Narrow(text).c_str());
                        SysFreeString(text);
                        text = nullptr;
                    }
            } else {
                result = Scan(host, o, feeder);
            }
        }
        // Ends the session, and the closing brace destroys host, before CoUninitialize, since the
        // driver's COM objects must be gone by then.
        host.Teardown();
    }
    CoUninitialize();
    return result;
}

}  // namespace wiahost
