// The engine's abstract analog front end: offset, gain and reference level of the sensor
// signal before it is digitised. The front end is reached only through the controller, so it
// sends nothing until the controller has linked itself in.
#pragma once

class CalibrationFile;
class Controller;

class AnalogFrontEnd {
public:
    AnalogFrontEnd() = default;
    virtual ~AnalogFrontEnd() = default;

    AnalogFrontEnd(const AnalogFrontEnd&) = delete;
    AnalogFrontEnd& operator=(const AnalogFrontEnd&) = delete;

    // Sends the whole register image; nothing without a controller link.
    virtual void Program() = 0;

    // Channels 0-2 are the colour channels, 3 the monochrome one. Setters only store.
    virtual void SetOffset(int channel, int offset) = 0;
    virtual int GetOffset(int channel) = 0;
    virtual int GetMinOffset() = 0;
    virtual int GetMaxOffset() = 0;

    virtual void SetGain(int channel, float gain) = 0;
    virtual float GetGain(int channel) = 0;
    virtual float GetMinGain() = 0;
    virtual float GetMaxGain() = 0;

    virtual void SetReferenceLevel(int /*level*/) {}
    virtual int GetReferenceLevel() { return 0; }
    virtual int GetMinReferenceLevel() = 0;
    virtual int GetMaxReferenceLevel() = 0;

    // Colour, or monochrome through one channel.
    virtual void SetMode(bool /*colour*/, int /*channel*/) {}

    // Saves or loads the front end's calibration block at the file's current position.
    // False when the block did not go or come whole; a short block loads its missing bytes
    // as zeros.
    virtual bool Serialize(CalibrationFile& file, bool save) = 0;

    // Set by the controller when it initialises; the front end does not own it.
    void SetController(Controller* controller) { controller_ = controller; }
    Controller* GetController() const { return controller_; }

protected:
    Controller* controller_ = nullptr;
};
