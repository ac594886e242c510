/*
 * Smooths lines by combining three rows of horizontal sums with the raw centre line. Start takes
 * the line format from upstream and sizes one set of buffers per side. Read then pulls one line at
 * a time, sums it, writes the line before it and rotates the rows. End drops the buffers, after
 * which Read returns SI_ERR_NO_SCAN until another successful Start.
 */
#include "core/pipeline/Descreen.h"

#include <algorithm>
#include <cstring>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"

namespace {

int32_t ValueOf(Property* property)
{
    // A property that is not found counts as 0, so a missing width or pixel size makes Start fail.
    return property != nullptr ? property->GetInt() : 0;
}

}  // namespace

Descreen::Descreen() : descreen_(SI_PROP_DESCREEN, SI_ACCESS_READ_WRITE, 0) {}

bool Descreen::Register()
{
    AddProperty(&descreen_);
    return true;
}

bool Descreen::IsEnabled()
{
    if (ValueOf(FindOwnProperty(SI_PROP_DESCREEN)) != 1)
        return false;
    const int32_t mode = ValueOf(FindUpstreamProperty(SI_PROP_COLOR_MODE));
    if (mode == 1)
        return true;
    Property* chunky = FindUpstreamProperty(SI_PROP_CHUNKY);
    return mode == 2 && chunky != nullptr && chunky->GetInt() == 1;
}

bool Descreen::Start()
{
    lineBytes_ = ValueOf(FindUpstreamProperty(SI_PROP_WIDTH_IN_BYTES));
    pageLines_ = ValueOf(FindUpstreamProperty(SI_PROP_SCAN_LENGTH));
    // 24 bits give 3 bytes; fewer than 8 bits give 0, which is refused below.
    pixelBytes_ = ValueOf(FindUpstreamProperty(SI_PROP_BITS_PER_PIXEL)) / 8;
    Property* duplex = FindUpstreamProperty(SI_PROP_DUPLEX_ENABLED);
    const size_t sides = duplex != nullptr && duplex->GetInt() == 1 ? 2 : 1;
    ImageSource* upstream = GetActiveUpstream();
    // Neighbours must lie inside the line.
    if (upstream == nullptr || lineBytes_ <= 0 || pixelBytes_ <= 0 || pixelBytes_ > lineBytes_)
        return false;
    const size_t w = static_cast<size_t>(lineBytes_);
    sides_.assign(sides, Side());
    for (Side& side : sides_) {
        side.previous.assign(w, 0);
        side.centre.assign(w, 0);
        side.next.assign(w, 0);
        side.centreLine.assign(w, 0);
        side.newestLine.assign(w, 0);
        side.remaining = pageLines_;
    }
    if (upstream->Start())
        return true;
    // Read takes empty sides_ to mean that no scan is running.
    sides_.clear();
    return false;
}

void Descreen::Sums(const std::vector<uint8_t>& line, std::vector<uint16_t>& sums) const
{
    // Channels apart: a pixel's neighbours are one pixel (n bytes) away; at an edge the missing
    // neighbour counts as the pixel itself.
    const int32_t w = lineBytes_;
    const int32_t n = pixelBytes_;
    const uint8_t* p = line.data();
    uint16_t* s = sums.data();
    for (int32_t i = 0; i < w; ++i) {
        // With n = 3, byte 4 adds bytes 1 and 7, while byte 1 has no left neighbour and counts
        // itself twice.
        const int32_t left = i - n >= 0 ? p[i - n] : p[i];
        const int32_t right = i + n < w ? p[i + n] : p[i];
        // The largest sum is 3 * 255 = 765, too big for a byte.
        s[i] = static_cast<uint16_t>(left + p[i] + right);
    }
}

void Descreen::Output(const Side& side, uint8_t* out) const
{
    const uint16_t* a = side.previous.data();
    const uint16_t* b = side.centre.data();
    const uint16_t* c = side.next.data();
    const uint8_t* raw = side.centreLine.data();
    // The three sums already hold the centre once; adding it twice more gives weight 3 and a total
    // of 11. All bytes at 255 give (3 * 765 + 510) / 11 = 255, so the cast cannot overflow.
    for (int32_t i = 0; i < lineBytes_; ++i)
        out[i] = static_cast<uint8_t>((a[i] + b[i] + c[i] + 2 * raw[i]) / 11);
}

void Descreen::Rotate(Side& side) const
{
    // Swapping exchanges storage only; newestLine and next are left with old data, which the
    // following read and Sums overwrite.
    side.centreLine.swap(side.newestLine);
    side.previous.swap(side.centre);  // centre sums become previous
    side.centre.swap(side.next);      // next sums become centre; the old previous row is reused
}

int32_t Descreen::Read(uint8_t* buffer, uint32_t lines, uint32_t sideIndex, int32_t* linesRead)
{
    if (buffer == nullptr || linesRead == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    *linesRead = 0;
    ImageSource* upstream = GetActiveUpstream();
    if (upstream == nullptr || sides_.empty())
        return SI_ERR_NO_SCAN;
    // With one side set up, a nonzero index falls back to the first.
    Side& side = sides_[sideIndex != 0 && sides_.size() > 1 ? 1 : 0];
    if (side.remaining <= 0)
        return SI_END_OF_PAGE;

    // linesRead stays 0 until a line arrives, so a call that got none primes the rows again next
    // time.
    if (side.linesRead == 0) {
        int32_t delivered = 0;
        const int32_t result = upstream->Read(side.newestLine.data(), 1, sideIndex, &delivered);
        if (result != SI_OK)
            return result;
        if (delivered <= 0)
            return SI_OK;
        // The top edge repeats the first line.
        Sums(side.newestLine, side.next);
        side.centreLine.swap(side.newestLine);
        side.centre.swap(side.next);
        side.previous = side.centre;
        side.linesRead = 1;
    }

    int32_t& count = *linesRead;
    while (static_cast<uint32_t>(count) < lines && side.remaining > 0) {
        bool last = side.remaining == 1;
        if (!last) {
            int32_t delivered = 0;
            const int32_t result = upstream->Read(side.newestLine.data(), 1, sideIndex, &delivered);
            if (result == SI_END_OF_PAGE) {
                // The page ended short of its length: the line held back is still delivered,
                // as the bottom edge.
                last = true;
            } else if (result != SI_OK) {
                return result;
            } else if (delivered <= 0) {
                // The rows have not been rotated, so the next call resumes at the same line.
                return SI_OK;
            } else {
                side.linesRead += delivered;
                // Output needs the new sums in next and the old line still in centreLine, so Sums
                // comes before it and Rotate after.
                Sums(side.newestLine, side.next);
                Output(side, buffer);
                Rotate(side);
                ++count;
                --side.remaining;
                buffer += lineBytes_;
                continue;
            }
        }
        // The bottom edge repeats the last line.
        side.next = side.centre;
        Output(side, buffer);
        ++count;
        // Zeroed, not lowered, since a short page may leave more than one; the next call returns
        // SI_END_OF_PAGE.
        side.remaining = 0;
        return SI_OK;
    }
    return SI_OK;
}

void Descreen::End()
{
    sides_.clear();
    if (ImageSource* upstream = GetActiveUpstream())
        upstream->End();
}
