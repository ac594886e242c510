/*
 * Defines the one row of facts that the XR600C5 getters read.
 */
#include "engine/sensor/XR600C5.h"

const CISModuleFacts XR600C5::kFacts = {"XR600C5", 22, 600, 5184};
