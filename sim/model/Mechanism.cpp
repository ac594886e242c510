// Time, motor and the scan sequence: what happens between the host's requests.
#include "sim/model/Hardware.h"
#include "sim/model/SimScanner.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

namespace quarnsim {

using namespace hw;

namespace {
int64_t SteadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

uint32_t SlopeBase(const RegisterFile& r) {
    uint32_t dpi = r.Field(field::DPIHW) == 0 ? 600 : r.Field(field::DPIHW) == 1 ? 1200 : 2400;
    for (const auto& l : kSlopeLayouts) {
        if (l.hardwareDpi == dpi) return l.base;
    }
    return kSlopeLayouts[0].base;
}

// Step period (15-tick units) used when a table is empty: 1 inch per second at 30 MHz.
constexpr double kFallbackStepUnits = 1354;
constexpr int kMaxWorkPerService = 1 << 20;
// Pixels the sensor may make per request, so a nonsense program (wide lines of almost no output)
// cannot hold a request for long: the rest is made at the next request.
constexpr uint64_t kPixelBudgetPerService = 48ull << 20;
}  // namespace

void SimScanner::PowerUp() {
    regs_.Clear();
    ++regGeneration_;
    selected_ = 0;
    clockHz_ = kPowerUpClock;
    ram_.Clear();
    gamma_.Clear();
    frontEnd_.PowerUp();
    eeprom_.Reset();
    header_ = {};
    Invalidate();
    phase_ = Phase::Idle;
    finished_ = false;
    stepsDone_ = 0;
    linesProduced_ = 0;
    scannedLines_ = 0;
    buffer_.clear();
    bufferHead_ = 0;
    program_ = {};
    creditNs_ = 0;
    motorSteps_ = 0;
    stepRemainder_ = 0;
    buttonLatched_ = false;
    interrupts_.clear();
    lastInputs_ = uint8_t((paper_.SensorCovered() ? kInterruptPaper : 0) | (buttonHeld_ ? kInterruptButton : 0));
    lastServiceNs_ = NowNs();
    chain_.ForceRebuild();
}

uint64_t SimScanner::NowNs() const { return paced_ ? uint64_t(SteadyNs() - pacedBaseNs_) : virtualNs_; }

void SimScanner::SetPaced(bool paced) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (paced == paced_) return;
    Service();
    uint64_t now = NowNs();
    paced_ = paced;
    if (paced) pacedBaseNs_ = SteadyNs() - int64_t(now);
    else virtualNs_ = now;
    lastServiceNs_ = now;
    creditNs_ = 0;
}

void SimScanner::Service() {
    if (!present_) return;
    if (!paced_) {
        Advance(0, true);
        return;
    }
    uint64_t now = NowNs();
    if (now > lastServiceNs_) creditNs_ += double(now - lastServiceNs_);
    lastServiceNs_ = now;
    Advance(0, false);
}

// Runs the motor sequence on the time credit (paced) or as far as it goes without the host
// (unpaced: a feed to its end, a scan until the buffer is full or the lines are done).
void SimScanner::Advance(uint64_t, bool unlimited) {
    uint64_t pixels = 0;
    for (int work = 0; work < kMaxWorkPerService && pixels < kPixelBudgetPerService; ++work) {
        switch (phase_) {
        case Phase::Idle:
            creditNs_ = 0;
            return;
        case Phase::Feeding:
        case Phase::ScanFeed: {
            uint32_t target = FeedTarget();
            if (stepsDone_ >= target) {
                if (phase_ == Phase::Feeding) StopSequence(true);
                else phase_ = Phase::Scanning;
                continue;
            }
            bool fast = regs_.Bit(field::FASTFED) || phase_ == Phase::Feeding;
            uint32_t n = 0;
            double used = 0;
            while (stepsDone_ + n < target && n < 4096) {
                double s = StepNs(stepsDone_ + n, fast);
                if (!unlimited && creditNs_ < used + s) break;
                used += s;
                ++n;
            }
            if (n == 0) return;
            stepsDone_ += n;
            if (unlimited) virtualNs_ += uint64_t(used);
            else creditNs_ -= used;
            if (regs_.Bit(field::MTRPWR)) MovePaper(reverse_ ? -double(n) : double(n));
            continue;
        }
        case Phase::Scanning: {
            if (linesProduced_ >= regs_.Field(field::LINCNT)) {
                StopSequence(true);
                continue;
            }
            chain_.Configure({&regs_, regGeneration_, &frontEnd_, &ram_, &gamma_, clockHz_});
            if (BufferedLocked() + chain_.BytesPerLine() > CapacityLocked()) {
                if (!unlimited) creditNs_ = 0;  // the sensor waits for the host; time is not made up
                return;
            }
            double ns = LineNs();
            if (unlimited) {
                virtualNs_ += uint64_t(ns);
            } else {
                if (creditNs_ < ns) return;
                creditNs_ -= ns;
            }
            ProduceLine();
            pixels += chain_.CoveredPixels() + 1;
            continue;
        }
        }
    }
}

void SimScanner::StartMotor() {
    program_.valid = true;
    program_.scan = regs_.Bit(field::SCAN);
    for (int r = 0; r < int(kRegisterCount); ++r) program_.registers[r] = regs_.Get(uint8_t(r));
    program_.lineCount = regs_.Field(field::LINCNT);
    program_.feedSteps = FeedTarget();
    chain_.Configure({&regs_, regGeneration_, &frontEnd_, &ram_, &gamma_, clockHz_});
    program_.bytesPerLine = chain_.BytesPerLine();
    program_.pixelsPerLine = chain_.OutputPixels();

    finished_ = false;
    stepsDone_ = 0;
    if (program_.scan) {
        reverse_ = regs_.Bit(field::BACKSCAN) || regs_.Bit(field::MTRREV);
        buffer_.clear();
        bufferHead_ = 0;
        linesProduced_ = 0;
        phase_ = FeedTarget() > 0 ? Phase::ScanFeed : Phase::Scanning;
    } else {
        reverse_ = regs_.Bit(field::MTRREV);
        phase_ = Phase::Feeding;
    }
    program_.reverse = reverse_;
    lastServiceNs_ = NowNs();
    creditNs_ = 0;
}

void SimScanner::StopSequence(bool finished) {
    phase_ = Phase::Idle;
    finished_ = finished;
}

// FEEDL counts the steps between the ramps; a feed of 0 moves nothing. Rewriting FEEDL while the
// motor runs cuts the feed short (the driver's way of ending an eject).
uint32_t SimScanner::FeedTarget() const {
    uint32_t feedl = regs_.Field(field::FEEDL);
    return feedl ? feedl + kFeedRampSteps : 0;
}

double SimScanner::StepNs(uint32_t step, bool fast) const {
    int table = fast ? 4 : 1;
    uint32_t count = 2 * (fast ? regs_.Field(field::FMOVNO) : regs_.Field(field::STEPNO));
    double units = kFallbackStepUnits;
    if (count > 0) {
        uint32_t base = SlopeBase(regs_) + uint32_t(table - 1) * kSlopeTableWords;
        uint16_t entry = ram_.Word(base + std::min(step, count - 1));
        if (entry > 0) units = entry;
    }
    return units * 15.0 / std::max<uint32_t>(1, clockHz_) * 1e9;
}

// Cruise period of a table: its last entry.
double SimScanner::StepPeriodUnits(int table) const {
    const hw::Field* reg[] = {&field::STEPNO, &field::FASTNO, &field::FSHDEC, &field::FMOVNO, &field::FMOVDEC};
    if (table < 1 || table > 5) return kFallbackStepUnits;
    uint32_t count = 2 * regs_.Field(*reg[table - 1]);
    if (count == 0) return kFallbackStepUnits;
    uint16_t entry = ram_.Word(SlopeBase(regs_) + uint32_t(table - 1) * kSlopeTableWords + count - 1);
    return entry > 0 ? entry : kFallbackStepUnits;
}

double SimScanner::LineNs() const {
    return std::max<uint32_t>(1, regs_.Field(field::LPERIOD)) * 15.0 / std::max<uint32_t>(1, clockHz_) * 1e9;
}

void SimScanner::ProduceLine() {
    const uint32_t bpl = chain_.BytesPerLine();
    const int colour = chain_.ColourLines() ? int(linesProduced_ % 3) : -1;
    // The rows the line sweeps while the paper moves through its period.
    const double y = paper_.ScanLineOnSheet();
    const double steps = regs_.Bit(field::MTRPWR) ? std::max<uint32_t>(1, regs_.Field(field::LPERIOD)) / StepPeriodUnits(1) : 0.0;
    const double sweep = steps / kStepsPerInch * (reverse_ ? -1.0 : 1.0);
    const Page* page = paper_.Sheet();
    const double lo = std::min(y, y + sweep), hi = std::max(y, y + sweep);
    if (y < 0) page = nullptr;
    // Compact rarely: the bytes still waiting move once per few buffers' worth read.
    if (bufferHead_ >= 4 * size_t(CapacityLocked())) {
        buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(bufferHead_));
        bufferHead_ = 0;
    }
    size_t at = buffer_.size();
    buffer_.resize(at + bpl);
    if (bpl > 0) {
        uint64_t state = (uint64_t(seed_) << 32) ^ noiseLines_++;
        chain_.SeedNoise(uint32_t(SplitMix(state)));
        const double dpi = page ? page->Dpi() : 0.0;
        chain_.MakeLine(colour, page, lo * dpi, std::max(hi * dpi, lo * dpi + 1e-6), &buffer_[at]);
    }
    ++linesProduced_;
    ++scannedLines_;
    // The motor steps through the line period at the scan table's cruise period.
    if (regs_.Bit(field::MTRPWR)) MovePaper(reverse_ ? -steps : steps);
}

void SimScanner::MovePaper(double steps) {
    stepRemainder_ += steps;
    double whole = std::trunc(stepRemainder_);
    motorSteps_ += int64_t(whole);
    stepRemainder_ -= whole;
    paper_.Move(steps / kStepsPerInch);
    NoteInputs();
}

void SimScanner::NoteInputs() {
    uint8_t now = uint8_t((paper_.SensorCovered() ? kInterruptPaper : 0) | (buttonHeld_ ? kInterruptButton : 0));
    if (now == lastInputs_) return;
    lastInputs_ = now;
    if (present_ && interrupts_.size() < 32) interrupts_.push_back(now);
}

// The buffer limit is MAXWD words (the whole default when it holds 0), never less than six
// sensor lines: two whole colour lines, so a reader waiting for whole lines always gets some.
uint32_t SimScanner::CapacityLocked() const {
    uint32_t words = regs_.Field(field::MAXWD);
    uint32_t bytes = words ? 2 * words : kScanBufferBytes;
    return std::max<uint32_t>(bytes, 6 * chain_.BytesPerLine());
}

void SimScanner::PopBuffer(uint8_t* out, size_t n) {
    n = std::min(n, BufferedLocked());
    if (n > 0) std::memcpy(out, &buffer_[bufferHead_], n);
    bufferHead_ += n;
    if (bufferHead_ == buffer_.size()) {
        buffer_.clear();
        bufferHead_ = 0;
    }
}

}  // namespace quarnsim
