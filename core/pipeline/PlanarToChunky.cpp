#include "core/pipeline/PlanarToChunky.h"

#include <algorithm>
#include <cstring>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/pipeline/PlaneInterleave.h"
#include "core/property/Property.h"

namespace {

int32_t ValueOf(Property* property)
{
    return property != nullptr ? property->GetInt() : 0;
}

}  // namespace

const int32_t PlanarToChunky::kColorOrders[2] = {0, 1};

PlanarToChunky::PlanarToChunky()
    : chunky_(SI_PROP_CHUNKY, SI_ACCESS_READ_ONLY, 1),
      colorOrder_(SI_PROP_COLOR_ORDER, SI_ACCESS_READ_WRITE, kColorOrders, 2, 0)
{
}

bool PlanarToChunky::Register()
{
    Property* chunky = FindUpstreamProperty(SI_PROP_CHUNKY);
    if (chunky == nullptr || chunky->GetInt() != 0)
        return false;
    AddProperty(&chunky_);
    AddProperty(&colorOrder_);
    return true;
}

bool PlanarToChunky::IsEnabled()
{
    Property* mode = FindUpstreamProperty(SI_PROP_COLOR_MODE);
    return mode != nullptr && mode->GetInt() == 2;
}

bool PlanarToChunky::Start()
{
    orderForward_ = ValueOf(FindOwnProperty(SI_PROP_COLOR_ORDER)) == 0;
    lineBytes_ = ValueOf(FindUpstreamProperty(SI_PROP_WIDTH_IN_BYTES));
    width_ = ValueOf(FindUpstreamProperty(SI_PROP_SCAN_WIDTH));
    ImageSource* upstream = GetActiveUpstream();
    // A line of no bytes cannot be read into a buffer; there is nothing to scan.
    if (lineBytes_ <= 0 || upstream == nullptr)
        return false;
    line_.assign(static_cast<size_t>(lineBytes_), 0);
    if (upstream->Start())
        return true;
    std::vector<uint8_t>().swap(line_);
    return false;
}

int32_t PlanarToChunky::Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    if (buffer == nullptr || linesRead == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    *linesRead = 0;
    ImageSource* upstream = GetActiveUpstream();
    // Without Start there is no line buffer to read into.
    if (upstream == nullptr || line_.empty())
        return SI_ERR_NO_SCAN;

    for (uint32_t i = 0; i < lines; ++i) {
        int32_t delivered = 0;
        const int32_t result = upstream->Read(line_.data(), 1, side, &delivered);
        if (result == SI_END_OF_PAGE)
            return *linesRead == 0 ? SI_END_OF_PAGE : SI_OK;
        if (result != SI_OK)
            return result;
        if (delivered <= 0)
            return SI_OK;
        Interleave(buffer);
        ++*linesRead;
        buffer += lineBytes_;
    }
    return SI_OK;
}

void PlanarToChunky::End()
{
    std::vector<uint8_t>().swap(line_);
    if (ImageSource* upstream = GetActiveUpstream())
        upstream->End();
}

void PlanarToChunky::Interleave(uint8_t* out) const
{
    // The planes start at thirds of the line; never more pixels than a plane holds, whatever
    // the width says.
    const int32_t planeBytes = lineBytes_ / 3;
    const int32_t pixels = std::min(width_, planeBytes);
    const uint8_t* planes[3] = {line_.data(), line_.data() + planeBytes, line_.data() + 2 * planeBytes};
    if (!orderForward_)
        std::swap(planes[0], planes[2]);
    InterleaveSamples(out, planes[0], planes[1], planes[2], pixels);
    // Bytes past the interleaved pixels (a line that is not three whole planes) pass unchanged.
    const int32_t done = std::max(pixels, 0) * 3;
    if (done < lineBytes_)
        std::memcpy(out + done, line_.data() + done, static_cast<size_t>(lineBytes_ - done));
}
