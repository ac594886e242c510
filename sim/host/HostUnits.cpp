// The units of the host: one model each, its lock, and the control commands that steer it.
#include "sim/host/ControlProtocol.h"
#include "sim/host/HostBridge.h"
#include "sim/host/HostedScanner.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

namespace quarnhost {
namespace {

using quarnsim::Outcome;

// Keeps a fixed array of scanner units, each a model behind its own lock plus a few flags the host
// maintains itself, and offers two ways in. USB requests come through WithModel, which finds the
// unit, takes its lock, turns away a disabled one and calls the model. Text commands come through
// RunControl, which strips an optional unit prefix and a binary payload and hands the words to
// Command. Both ways use NotePresence to turn a vanished unit into a new generation, which
// invalidates older handles. Get builds the models on first use and HostShutdown drops them.
struct Unit {
    std::mutex model;                     // serialises every call into the model
    std::unique_ptr<HostedScanner> scanner;
    bool enabled = false;
    // The host's own copy of the pacing state, kept so that UnitPaced can answer without calling
    // the model.
    bool paced = false;
    // Presence as NotePresence last saw it; comparing it with the current state counts an unplug
    // once, not after each call made while the unit is away.
    bool wasPresent = true;
    uint32_t generation = 1;
    // Pushed in by UnitCountPending and read only by the `status` command; nothing here acts on
    // them.
    int pendingWaits = 0, pendingStuck = 0, queuedReads = 0;
};

std::mutex g_queue;
std::mutex g_units;   // creation of the units
Unit g_unit[quarnsim::kMaxUnits];
// Guarded by g_units, like the building of the models it stands for.
bool g_made = false;

// Returns null only for a number out of range; a disabled unit is still returned, so callers check
// enabled themselves. The pointer goes into a static array and stays valid, and g_units is
// released before the caller takes the model lock.
Unit* Get(int n) {
    if (n < 0 || n >= quarnsim::kMaxUnits) return nullptr;
    std::lock_guard<std::mutex> lock(g_units);
    if (!g_made) {
        for (int i = 0; i < quarnsim::kMaxUnits; ++i) g_unit[i].scanner = MakeHostedScanner(i);
        g_unit[0].enabled = true;
        g_made = true;
    }
    return &g_unit[n];
}

// After every model call: a unit that just vanished kills the handles opened before.
void NotePresence(Unit& u) {
    bool now = u.scanner->Usb().IsPresent();
    // Needs the model lock. Only the step from present to absent counts: from generation 1,
    // `unplug` gives 2 and a following `plug` leaves it at 2, so a handle opened under 1 stays
    // dead after the unit returns.
    if (u.wasPresent && !now) ++u.generation;
    u.wasPresent = now;
}

Result ToResult(Outcome o) {
    switch (o) {
    case Outcome::Ok: return Result::Ok;
    case Outcome::Stall: return Result::Stall;
    case Outcome::NeverCompletes: return Result::Pend;
    case Outcome::Gone: return Result::Gone;
    }
    // Reached only by a value outside the enumerators; it ends as a stall.
    return Result::Stall;
}

// Runs call on the unit's USB face under the model lock. A bad number or a disabled unit gives
// Gone without running call, so callers must set their outputs to a default beforehand.
template <typename Call>
Result WithModel(int n, Call call) {
    Unit* u = Get(n);
    if (!u) return Result::Gone;
    std::lock_guard<std::mutex> lock(u->model);
    if (!u->enabled) return Result::Gone;
    Outcome o = call(u->scanner->Usb());
    // Still under the same lock, so no other request can slip in between the call that made the
    // unit vanish and the new generation.
    NotePresence(*u);
    return ToResult(o);
}

// Splits on runs of whitespace and knows no quoting, so an argument cannot contain a space and a
// blank line gives no words.
std::vector<std::string> Split(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> words;
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool ParseCount(const std::string& text, uint32_t* value) {
    // Nine digits at most keeps the value at 999999999 or below, which fits 32 bits, so the
    // conversion needs no overflow check. Signs and spaces fail the digit test; 0 passes, and
    // callers that need a minimum test for it.
    if (text.empty() || text.size() > 9) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    *value = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    return true;
}

const char* kHelp =
    "commands (prefix `unit N` to address unit N, default 0):\n"
    "  status | reset | insert white|calibration|chart | remove | press | unplug | plug\n"
    "  eeprom KEY=VALUE | pace on|off | fault KIND [COUNT] | fault clear | log | log reset\n"
    "  units [1|2]\n";

std::string LogText(const quarnsim::TransferLog& log) {
    std::ostringstream out;
    out << "register-writes " << log.registerWrites << "\n"
        << "register-reads " << log.registerReads << "\n"
        << "bulk-reads " << log.bulkReads << "\n"
        << "bulk-bytes-in " << log.bulkBytesIn << "\n"
        << "bulk-writes " << log.bulkWrites << "\n"
        << "bulk-bytes-out " << log.bulkBytesOut << "\n"
        << "refused " << log.refused << "\n";
    return out.str();
}

// What the control handle's void* slot points to: page file bytes gathered by `stage` until
// `insert-staged` uses them. It belongs to the handle, not to a unit, so bytes staged under one
// unit number can be inserted into another.
struct Staging {
    std::vector<uint8_t> bytes;
};

// One command on one unit, under its model lock. False with the reason in *reply when refused;
// *bad tells a malformed command from one the model refused.
bool Command(int n, Unit& u, const std::vector<std::string>& w, const uint8_t* payload, uint32_t payloadLength,
             void** staging, std::string* reply, bool* bad) {
    const std::string& verb = w[0];
    std::string error;
    // Sets the reply on failure: the reason left in error, or plain "refused" when the model gave
    // none.
    auto done = [&](bool ok) {
        if (!ok) *reply = error.empty() ? "refused" : error;
        return ok;
    };
    // Marks the command as malformed and returns false, so it can end an || chain as the failing
    // branch.
    auto usage = [&](const std::string& text) {
        error = text;
        *bad = true;
        return false;
    };
    // Bounds the arguments without the verb: `fault KIND 3` has three words and counts as two.
    auto arity = [&](size_t lo, size_t hi) {
        if (w.size() - 1 < lo || w.size() - 1 > hi) return usage("wrong number of arguments for `" + verb + "`");
        return true;
    };

    if (verb == "help") { *reply = kHelp; return true; }
    if (verb == "units") {
        if (!arity(0, 1)) return done(false);
        if (w.size() == 2) {
            uint32_t count = 0;
            if (!ParseCount(w[1], &count) || count < 1 || count > quarnsim::kMaxUnits)
                return done(usage("units: 1 or 2"));
            // Starts at 1, so unit 0 cannot be switched off.
            for (int i = 1; i < quarnsim::kMaxUnits; ++i) {
                Unit& other = *Get(i);
                // RunControl calls this command without a model lock because it is taken here:
                // std::mutex is not recursive, and `unit 1 units 2` would otherwise lock unit 1
                // twice.
                std::lock_guard<std::mutex> lock(other.model);
                bool want = static_cast<uint32_t>(i) < count;
                // Switching a unit off kills its open handles as an unplug does. They stay dead
                // when it is switched on again, since the count is not turned back.
                if (other.enabled && !want) ++other.generation;
                if (!other.enabled && want) {
                    // A unit switched on is a scanner just plugged in: nothing left from before.
                    std::string ignored;
                    other.scanner->Reset(&ignored);
                    other.paced = false;
                    other.wasPresent = true;
                }
                other.enabled = want;
            }
        }
        // Counted from the flags after any change, so a bare `units` reports the current number by
        // the same path.
        int count = 0;
        for (int i = 0; i < quarnsim::kMaxUnits; ++i) count += UnitEnabled(i) ? 1 : 0;
        *reply = "units " + std::to_string(count) + "\n";
        return true;
    }
    if (verb == "stage") {
        if (!arity(0, 0)) return done(false);
        if (!*staging) *staging = new Staging;
        auto* s = static_cast<Staging*>(*staging);
        // Appends, so a page file can arrive in several requests: 3 bytes and then 5 answer
        // "staged 3" and "staged 8".
        s->bytes.insert(s->bytes.end(), payload, payload + payloadLength);
        *reply = "staged " + std::to_string(s->bytes.size()) + "\n";
        return true;
    }

    // Placed after `help`, `units` and `stage`, which therefore work even when the addressed unit
    // is disabled.
    if (!u.enabled) {
        *reply = "unit " + std::to_string(n) + " is not enabled (see `units`)";
        return false;
    }
    HostedScanner& s = *u.scanner;
    bool ok = false;
    if (verb == "status") {
        if (!arity(0, 0)) return done(false);
        std::ostringstream out;
        out << "unit " << n << "\npresent " << (s.Usb().IsPresent() ? 1 : 0) << "\npaced " << (u.paced ? 1 : 0)
            << "\npending-waits " << u.pendingWaits << "\npending-stuck " << u.pendingStuck
            << "\nqueued-reads " << u.queuedReads << "\n"
            << s.Status() << s.Figures();
        *reply = out.str();
        return true;
    } else if (verb == "reset") {
        ok = arity(0, 0) && s.Reset(&error);
        if (ok) u.paced = false;
    } else if (verb == "insert") {
        // The arity test must come first: it proves that w[1] exists before the comparisons read
        // it. The same order holds in the commands below.
        ok = arity(1, 1) &&
             ((w[1] == "white" || w[1] == "calibration" || w[1] == "chart") ||
              usage("insert: white, calibration or chart (a page file goes through `stage` and `insert-staged`)")) &&
             s.InsertBuiltinPage(w[1], &error);
    } else if (verb == "insert-staged") {
        auto* st = static_cast<Staging*>(*staging);
        if (!arity(0, 0)) return done(false);
        if (!st || st->bytes.empty()) {
            error = "no page file staged";
            return done(false);
        }
        ok = s.InsertPageFile(st->bytes, &error);
        // Emptied whether or not the model took the page, so a refused file has to be staged again
        // and the next one does not get appended to it.
        st->bytes.clear();
    } else if (verb == "remove") {
        ok = arity(0, 0) && s.RemovePage(&error);
    } else if (verb == "press") {
        ok = arity(0, 0) && s.PressButton(&error);
    } else if (verb == "unplug") {
        ok = arity(0, 0);
        if (ok) s.Unplug();
    } else if (verb == "plug") {
        ok = arity(0, 0);
        if (ok) s.Plug();
    } else if (verb == "eeprom") {
        ok = arity(1, 1);
        if (ok) {
            // Splits at the first equals sign, so `A=B=C` sets A to `B=C`. An empty key or an
            // empty value counts as malformed and does not reach the model.
            auto eq = w[1].find('=');
            if (eq == std::string::npos || eq == 0 || eq + 1 == w[1].size()) {
                ok = usage("eeprom: KEY=VALUE");
            } else {
                ok = s.SetEeprom(w[1].substr(0, eq), w[1].substr(eq + 1), &error);
            }
        }
    } else if (verb == "pace") {
        ok = arity(1, 1) && ((w[1] == "on" || w[1] == "off") || usage("pace: on or off"));
        if (ok) ok = s.SetPaced(w[1] == "on", &error);
        // Changed only once the model has accepted the switch, so a refusal leaves the old setting
        // for UnitPaced.
        if (ok) u.paced = w[1] == "on";
    } else if (verb == "fault") {
        ok = arity(1, 2);
        if (ok && w[1] == "clear") {
            ok = (w.size() == 2 || usage("fault clear: no COUNT")) && s.ClearFaults(&error);
        } else if (ok) {
            // Without a COUNT the fault is injected with a count of 1.
            uint32_t count = 1;
            if (w.size() == 3 && !ParseCount(w[2], &count)) {
                ok = usage("fault: COUNT is a number");
            } else {
                ok = s.InjectFault(w[1], count, &error);
            }
        }
    } else if (verb == "log") {
        ok = arity(0, 1);
        if (ok && w.size() == 2) {
            ok = w[1] == "reset" || usage("log: nothing or `reset`");
            if (ok) s.Usb().ResetLog();
        } else if (ok) {
            *reply = LogText(s.Usb().GetLog());
            return true;
        }
    } else {
        ok = usage("unknown command `" + verb + "` (try `help`)");
    }
    // Catches an `unplug` just carried out. The commands that returned earlier do not plug or
    // unplug this unit.
    NotePresence(u);
    if (ok && reply->empty()) *reply = "ok\n";
    return done(ok);
}

}  // namespace

void QueueLock() { g_queue.lock(); }
void QueueUnlock() { g_queue.unlock(); }

bool UnitEnabled(int n) {
    Unit* u = Get(n);
    return u && u->enabled;
}

// A disabled unit counts as absent, whatever its model says. Takes the model lock, so it must not
// be called with the queue lock held.
bool UnitPresent(int n) {
    Unit* u = Get(n);
    if (!u) return false;
    std::lock_guard<std::mutex> lock(u->model);
    return u->enabled && u->scanner->Usb().IsPresent();
}

uint32_t UnitGeneration(int n) {
    Unit* u = Get(n);
    // Counts start at 1, so 0 stands for a unit number that does not exist.
    if (!u) return 0;
    std::lock_guard<std::mutex> lock(u->model);
    return u->generation;
}

bool UnitPaced(int n) {
    Unit* u = Get(n);
    return u && u->paced;
}

Result UnitWriteRegisters(int n, uint32_t value, uint32_t index, const uint8_t* data, uint32_t length) {
    return WithModel(n, [&](quarnsim::UsbFace& f) { return f.WriteRegisters(value, index, data, length); });
}

// The count is zeroed first because WithModel may return without calling the model, and capped
// afterwards so that the shell is not told of more bytes than its buffer holds. The bulk calls do
// the same.
Result UnitReadRegisters(int n, uint32_t value, uint32_t index, uint8_t* data, uint32_t length, uint32_t* transferred) {
    *transferred = 0;
    Result r = WithModel(n, [&](quarnsim::UsbFace& f) { return f.ReadRegisters(value, index, data, length, transferred); });
    *transferred = std::min(*transferred, length);
    return r;
}

Result UnitBulkRead(int n, uint8_t* data, uint32_t length, uint32_t* transferred) {
    *transferred = 0;
    Result r = WithModel(n, [&](quarnsim::UsbFace& f) { return f.BulkRead(data, length, transferred); });
    *transferred = std::min(*transferred, length);
    return r;
}

Result UnitBulkWrite(int n, const uint8_t* data, uint32_t length, uint32_t* transferred) {
    *transferred = 0;
    Result r = WithModel(n, [&](quarnsim::UsbFace& f) { return f.BulkWrite(data, length, transferred); });
    *transferred = std::min(*transferred, length);
    return r;
}

// A model that can deliver a short descriptor says how long the last one was.
template <typename Face>
auto DescriptorLength(const Face& f, int) -> decltype(f.LastDescriptorLength()) {
    return f.LastDescriptorLength();
}
// Chosen at compile time when the face has no LastDescriptorLength. The literal 0 passed by the
// caller is an int, so the overload taking int wins wherever it compiles, and this one needs a
// conversion to long.
template <typename Face>
uint32_t DescriptorLength(const Face&, long) {
    return 8;
}

Result UnitDescriptor(int n, uint8_t out[8], uint32_t* length) {
    quarnsim::DeviceDescriptor d{};
    *length = 0;
    uint32_t delivered = 8;
    Result r = WithModel(n, [&](quarnsim::UsbFace& f) {
        Outcome o = f.GetDescriptor(&d);
        // Read inside the call, under the same lock, so the length belongs to this descriptor and
        // not to another request's.
        delivered = std::min<uint32_t>(8, DescriptorLength(f, 0));
        return o;
    });
    if (r == Result::Ok) {
        uint16_t words[4] = {d.vendorId, d.productId, d.bcdDevice, d.languageId};
        // Four 16-bit words in host byte order fill the 8 bytes. A short descriptor still has all
        // 8 written; only *length tells how many count. On failure out is left untouched and
        // *length is 0.
        std::memcpy(out, words, 8);
        *length = delivered;
    }
    return r;
}

void UnitChannelInfo(int n, uint8_t out[12]) {
    // Zeroed so that a disabled or unknown unit yields three zero words rather than stale memory.
    quarnsim::ChannelInfo c{};
    WithModel(n, [&](quarnsim::UsbFace& f) {
        c = f.GetChannelInfo();
        return Outcome::Ok;
    });
    uint32_t words[3] = {c.eventChannelSize, c.readAlignment, c.writeAlignment};
    std::memcpy(out, words, 12);
}

bool UnitTakeInterrupt(int n, uint8_t* byte) {
    bool got = false;
    WithModel(n, [&](quarnsim::UsbFace& f) {
        got = f.TakeInterrupt(byte);
        return Outcome::Ok;
    });
    return got;
}

// Takes the model lock, so the shell must release the queue lock first and pass in counts it has
// already gathered.
void UnitCountPending(int n, int waits, int stuck, int queued) {
    Unit* u = Get(n);
    if (!u) return;
    std::lock_guard<std::mutex> lock(u->model);
    u->pendingWaits = waits;
    u->pendingStuck = stuck;
    u->queuedReads = queued;
}

// The request is a command line, optionally followed by a NUL and binary payload; the reply is one
// status byte and then text without a terminator. With no room for the status byte the command is
// not run at all.
uint32_t RunControl(const uint8_t* in, uint32_t inLength, void** staging, uint8_t* out, uint32_t outLength) {
    if (outLength < 1) return 0;
    const uint8_t* nul = static_cast<const uint8_t*>(std::memchr(in, 0, inLength));
    uint32_t lineLength = nul ? static_cast<uint32_t>(nul - in) : inLength;
    std::string line(reinterpret_cast<const char*>(in), lineLength);
    const uint8_t* payload = nul ? nul + 1 : in + inLength;
    // For `stage`, a NUL and 3 bytes, inLength is 9 and lineLength 5, which leaves 9 - 5 - 1 = 3.
    // Without a NUL the whole input is the line and the payload is empty.
    uint32_t payloadLength = nul ? inLength - lineLength - 1 : 0;

    std::vector<std::string> w = Split(line);
    int n = 0;
    bool ok = false, bad = false;
    std::string reply;
    if (w.size() >= 2 && w[0] == "unit") {
        uint32_t which = 0;
        if (!ParseCount(w[1], &which) || which >= static_cast<uint32_t>(quarnsim::kMaxUnits)) {
            reply = "unit: 0 or 1";
            bad = true;
            // Sends a bad unit number into the empty-command branch below, which keeps the reply
            // already set. A valid `unit 1` with nothing after it lands there too and gets the
            // empty-command text.
            w.clear();
        } else {
            n = static_cast<int>(which);
            w.erase(w.begin(), w.begin() + 2);
        }
    }
    if (w.empty()) {
        if (reply.empty()) reply = "empty command (try `help`)";
        bad = true;
    } else {
        Unit& u = *Get(n);
        if (w[0] == "units") {
            ok = Command(n, u, w, payload, payloadLength, staging, &reply, &bad);
        } else {
            std::lock_guard<std::mutex> lock(u.model);
            ok = Command(n, u, w, payload, payloadLength, staging, &reply, &bad);
        }
    }
    out[0] = ok ? quarnsim::kReplyDone : bad ? quarnsim::kReplyBadCommand : quarnsim::kReplyRefused;
    // One byte is kept for the status, and a longer reply is cut without notice: with outLength 64
    // at most 63 characters of text fit.
    uint32_t n2 = static_cast<uint32_t>(std::min<size_t>(reply.size(), outLength - 1));
    std::memcpy(out + 1, reply.data(), n2);
    return n2 + 1;
}

// Deleting null does nothing, so a handle that never staged anything needs no special case.
void FreeStaging(void* staging) { delete static_cast<Staging*>(staging); }

// Takes g_units but no model lock, so no request may still be running in a unit. Clearing g_made
// lets a later Get build new models; the generation counts carry on from where they were.
void HostShutdown() {
    std::lock_guard<std::mutex> lock(g_units);
    for (auto& u : g_unit) u.scanner.reset();
    g_made = false;
}

}  // namespace quarnhost
