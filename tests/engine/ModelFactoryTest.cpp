// The shipped model's factory: registered at load, exact about the name it answers to.
#include <gtest/gtest.h>

#include <memory>

#include "core/scanner/ScannerFactory.h"
#include "engine/model/Quarn.h"
#include "engine/model/QuarnFactory.h"

namespace {

TEST(QuarnFactory, IsInTheFactoryListAtLoad)
{
    bool found = false;
    for (ScannerFactory* f = ScannerFactory::Head(); f != nullptr; f = f->next)
        found = found || f == &QuarnFactory::Instance();
    EXPECT_TRUE(found);
    std::unique_ptr<Scanner> made(ScannerFactory::Root().Create("Quarn"));
    EXPECT_NE(dynamic_cast<Quarn*>(made.get()), nullptr);
}

TEST(QuarnFactory, MakesAQuarnForExactlyTheName)
{
    struct Case {
        const char* name;
        bool made;
    };
    // The driver core strips the port suffix before it asks, so "Quarn__" is not the name.
    const Case cases[] = {{"Quarn", true}, {"quarn", false}, {"Quarn ", false}, {"Quarn__", false},
                          {"QUARN", false}, {"Quar", false},  {"", false},       {"Quarnx", false}};
    for (const Case& c : cases) {
        std::unique_ptr<Scanner> made(QuarnFactory::Instance().Create(c.name));
        EXPECT_EQ(made != nullptr, c.made) << '"' << c.name << '"';
    }
}

TEST(QuarnModel, NamesItselfAndListsBothProductIds)
{
    Quarn quarn;
    std::string name;
    quarn.GetModelName(name);
    EXPECT_EQ(name, "Quarn");
    std::vector<DeviceID> table;
    quarn.GetDeviceTable(table);
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].vendorId, 0x4F3D);
    EXPECT_EQ(table[0].productId, 0x7C2A);
    EXPECT_EQ(table[1].productId, 0x7C21);
    for (const DeviceID& d : table) {
        EXPECT_EQ(d.vendor, L"Mirovant Corporation");
        EXPECT_EQ(d.device, L"Quarn");
    }
    // Nothing is made or registered before the open.
    EXPECT_EQ(quarn.GetController(), nullptr);
    EXPECT_EQ(quarn.FindProperty(2), nullptr);
}

}  // namespace
