// Anything that delivers image lines of one or two sides and keeps a map of properties: the
// scanner at the bottom of the chain and every processing stage above it.
#pragma once

#include <cstdint>
#include <map>

class Property;

class ImageSource {
public:
    ImageSource() = default;
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    virtual bool Start() = 0;
    // 0: lines delivered (possibly fewer than asked, possibly none yet); 20: no more lines on
    // this side; any other SI_ code: failure.
    virtual int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) = 0;
    virtual void End() = 0;
    virtual void SetLine(uint32_t line);
    virtual ImageSource* Resolve();
    virtual Property* FindProperty(uint16_t id);
    virtual Property* FindOwnProperty(uint16_t id);
    virtual Property* FindUpstreamProperty(uint16_t id);
    // Every property of the map back to its default, in ascending id order.
    virtual void ResetProperties();

    // Ignores null; replaces an entry with the same id and makes this source the owner.
    void AddProperty(Property* property);
    // Clears every owner, then empties the map.
    void RemoveProperties();
    // Each property subscribes to the ones it depends on, in ascending id order.
    void AttachProperties();
    // Empties every property's listener list.
    void DetachProperties();

protected:
    // Not virtual: stages live as members of the pipeline, and scanners are deleted through
    // Scanner's own virtual destructor. The properties themselves are not touched.
    ~ImageSource() = default;

    const std::map<uint16_t, Property*>& OwnProperties() const { return properties_; }

private:
    std::map<uint16_t, Property*> properties_;
};

// A stage of the pipeline: reads from an upstream source and may be switched off, in which case
// the resolution passes it over while its properties stay visible through the source links.
class ImageProcessor : public ImageSource {
public:
    bool Start() override;
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead) override;
    void End() override;
    void SetLine(uint32_t line) override;
    ImageSource* Resolve() override;
    Property* FindProperty(uint16_t id) override;
    Property* FindOwnProperty(uint16_t id) override;
    Property* FindUpstreamProperty(uint16_t id) override;
    void ResetProperties() override;
    virtual bool SetSource(ImageSource* source);
    virtual bool IsEnabled();

    ImageSource* GetSource() const { return source_; }
    ImageSource* GetActiveUpstream() const { return activeUpstream_; }

protected:
    ~ImageProcessor() = default;

private:
    ImageSource* source_ = nullptr;
    ImageSource* activeUpstream_ = nullptr;
};
