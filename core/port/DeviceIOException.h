// The transport's exception: raised by the device ports, caught by the exported functions,
// which turn code 19 into SI_ERR_BUSY and anything else into SI_ERR_COMMUNICATION.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

class DeviceIOException {
public:
    DeviceIOException(std::string message, int32_t code) : message_(std::move(message)), code_(code) {}

    const std::string& GetMessage() const { return message_; }
    int32_t GetCode() const { return code_; }

private:
    std::string message_;
    int32_t code_;
};
