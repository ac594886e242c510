// The model's EEPROM reads: Microwire read cycles bit-banged over the controller's GPIO pins.
#include "engine/model/EepromIdentity.h"

#include "core/os/OSTime.h"
#include "core/port/DeviceIOException.h"
#include "engine/Controller.h"
#include "engine/model/Quillfern.h"

void Quillfern::SetEepromPins(bool enable)
{
    Controller* c = GetController();
    if (enable) {
        c->SetGPIOOutput(eeprom::kDataToEepromPin, true);
        c->SetGPIOOutput(eeprom::kClockPin, true);
        c->SetGPIOOutput(eeprom::kChipSelectPin, true);
        c->SetGPIO(eeprom::kClockPin, 0);
        // A sequence cut short by a failed transfer leaves chip select high and the EEPROM
        // in the middle of a command; dropping it here starts every sequence from idle.
        c->SetGPIO(eeprom::kChipSelectPin, 0);
        return;
    }
    // The data line is left low before the pins float again.
    c->SetGPIO(eeprom::kDataToEepromPin, 0);
    c->SetGPIOOutput(eeprom::kDataToEepromPin, false);
    c->SetGPIOOutput(eeprom::kClockPin, false);
    c->SetGPIOOutput(eeprom::kChipSelectPin, false);
}

bool Quillfern::ReadEepromWord(uint8_t address, uint16_t* word)
{
    if (address > eeprom::kLastAddress || word == nullptr)
        return false;
    Controller* c = GetController();
    auto sendBit = [c](uint8_t bit) {
        c->SetGPIO(eeprom::kDataToEepromPin, bit);
        c->SetGPIO(eeprom::kClockPin, 1);
        c->SetGPIO(eeprom::kClockPin, 0);
    };

    c->SetGPIO(eeprom::kChipSelectPin, 1);
    for (uint8_t bit : eeprom::kReadCommandBits)
        sendBit(bit);
    for (uint8_t mask = 1u << (eeprom::kAddressBits - 1); mask != 0; mask >>= 1)
        sendBit((address & mask) != 0 ? 1 : 0);
    // The EEPROM shifts the word out right after the address, most significant bit first.
    uint16_t value = 0;
    for (int i = 0; i < eeprom::kDataBits; ++i) {
        c->SetGPIO(eeprom::kClockPin, 1);
        const uint32_t bit = c->GetGPIO(eeprom::kDataFromEepromPin) & 1u;
        c->SetGPIO(eeprom::kClockPin, 0);
        value = static_cast<uint16_t>((value << 1) | bit);
    }
    *word = value;
    c->SetGPIO(eeprom::kChipSelectPin, 0);
    OSSleep(1);
    return true;
}

uint32_t Quillfern::ReadDateCode()
{
    uint16_t high = 0;
    uint16_t low = 0;
    SetEepromPins(true);
    ReadEepromWord(eeprom::kDateCodeHighWord, &high);
    ReadEepromWord(eeprom::kDateCodeLowWord, &low);
    SetEepromPins(false);
    return eeprom::DateCodeFromWords(high, low);
}

bool Quillfern::ReadEepromWord4(uint16_t* word)
{
    try {
        SetEepromPins(true);
        ReadEepromWord(eeprom::kWord4, word);
        SetEepromPins(false);
        return true;
    } catch (const DeviceIOException&) {
        // The bus is gone or busy: releasing the pins would fail the same way.
        return false;
    } catch (...) {
        try {
            SetEepromPins(false);
        } catch (...) {
        }
        return false;
    }
}

void Quillfern::ReadIdentityWord(uint8_t address, int32_t* value)
{
    uint16_t word = 0;
    SetEepromPins(true);
    ReadEepromWord(address, &word);
    SetEepromPins(false);
    if (value != nullptr)
        *value = word;
}

void Quillfern::GetVendorIDValue(int32_t* value)
{
    ReadIdentityWord(eeprom::kVendorIdWord, value);
}

void Quillfern::GetProductIDValue(int32_t* value)
{
    ReadIdentityWord(eeprom::kProductIdWord, value);
}
