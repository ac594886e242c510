/*
 * Forwards the pipeline's start and end to the model's scan and supplies overridable defaults.
 */
#include "core/scanner/Scanner.h"

bool Scanner::Start()
{
    return StartScan();
}

void Scanner::End()
{
    EndScan();
}

void Scanner::GetDataDirectory(std::string& folder)
{
    folder = "C:\\";
}

int32_t Scanner::GetButtonStatus(uint32_t, int32_t*)
{
    return SI_ERR_INVALID_PARAMETER;
}
