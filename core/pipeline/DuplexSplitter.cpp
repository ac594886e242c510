/*
 * Passes lines through unchanged from the active stage below and notes how many sides the sensor
 * delivers per line. Start, Read and End all rely on the active upstream, so the chain must be
 * resolved first; without one, Start returns false, Read reports an error and End does nothing.
 */
#include "core/pipeline/DuplexSplitter.h"

#include "core/api/QuarnLLD.h"
#include "core/api/QuarnProps.h"
#include "core/property/Property.h"

bool DuplexSplitter::Register()
{
    Property* sides = FindProperty(SI_PROP_SENSOR_SIDES);
    sensorSides_ = sides != nullptr ? static_cast<uint8_t>(sides->GetInt()) : 0;
    // Splitting two sides out of one line is not part of this system: nothing to register.
    return true;
}

void DuplexSplitter::Close()
{
    // Detaching walks the property map, so it has to come before the map is emptied.
    DetachProperties();
    RemoveProperties();
}

bool DuplexSplitter::IsEnabled()
{
    Property* duplex = FindProperty(SI_PROP_DUPLEX_ENABLED);
    return duplex != nullptr && duplex->GetInt() == 1;
}

bool DuplexSplitter::Start()
{
    ImageSource* upstream = GetActiveUpstream();
    return upstream != nullptr && upstream->Start();
}

int32_t DuplexSplitter::Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    ImageSource* upstream = GetActiveUpstream();
    if (upstream == nullptr)
        return SI_ERR_UNKNOWN;
    return upstream->Read(buffer, lines, side, linesRead);
}

void DuplexSplitter::End()
{
    if (ImageSource* upstream = GetActiveUpstream())
        upstream->End();
}
