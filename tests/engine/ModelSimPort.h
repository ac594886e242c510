// The scanner model's cases reach the in-process simulated scanner through the controller's test
// port, closed until the model's open sequence finds its ids.
#pragma once

#include "tests/engine/GL841TestBench.h"

namespace modeltest {

class ModelSimPort : public gl841test::SimPort {
public:
    explicit ModelSimPort(quarnsim::SimScanner& sim) : SimPort(sim, false) {}
};

}  // namespace modeltest
