/*
 * Cuts each side of a page off at the detected length by counting delivered lines and trimming
 * requests to what remains. Start clears both counters, Read advances the one for its side, and
 * both need an active upstream from an earlier Resolve.
 */
#include "core/pipeline/EndOfPageDetect.h"

#include <algorithm>

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/property/Property.h"

bool EndOfPageDetect::IsEnabled()
{
    Property* detect = FindUpstreamProperty(SI_PROP_END_OF_PAGE_DETECT);
    return detect != nullptr && detect->GetInt() == 1;
}

bool EndOfPageDetect::Start()
{
    counters_[0] = counters_[1] = 0;
    ImageSource* upstream = GetActiveUpstream();
    return upstream != nullptr && upstream->Start();
}

int32_t EndOfPageDetect::Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    if (linesRead == nullptr)
        return SI_ERR_INVALID_PARAMETER;
    *linesRead = 0;
    ImageSource* upstream = GetActiveUpstream();
    if (upstream == nullptr)
        return SI_ERR_NO_SCAN;
    int32_t& counter = counters_[side == 0 ? 0 : 1];
    // Read at every call: the scanner may shorten the page while it is being read.
    Property* length = FindUpstreamProperty(SI_PROP_EOP_DETECTED_LENGTH);
    uint32_t ask = lines;
    if (length != nullptr) {
        const int32_t limit = length->GetInt();
        // The limit may drop below what was already delivered, hence the comparison with >= rather
        // than equality.
        if (counter >= limit)
            return SI_END_OF_PAGE;
        // With a limit of 100 and 96 lines delivered, a request for 8 becomes 4; the next call
        // ends the page.
        ask = static_cast<uint32_t>(std::min<int64_t>(lines, static_cast<int64_t>(limit) - counter));
        if (ask == 0)
            return SI_OK;
    }
    const int32_t result = upstream->Read(buffer, ask, side, linesRead);
    // Counts delivered lines, not requested ones, so short reads stay exact.
    if (result == SI_OK)
        counter += *linesRead;
    return result;
}

void EndOfPageDetect::End()
{
    if (ImageSource* upstream = GetActiveUpstream())
        upstream->End();
}
