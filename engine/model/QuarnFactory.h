// Makes the shipped model by name. One static object registers itself when the library loads.
#pragma once

#include "core/scanner/ScannerFactory.h"

class QuarnFactory : public ScannerFactory {
public:
    // A new Quarn for exactly "Quarn" (the port suffix is stripped before the factories are
    // asked), else null.
    Scanner* Create(const std::string& name) override;

    // The registered object; referring to it keeps it in every program that links the model.
    static QuarnFactory& Instance();
};
