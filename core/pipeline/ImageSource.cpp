/*
 * Keeps each source's property map and the links that chain stages above a scanner. Property
 * lookups and resets follow source_, the direct neighbour, so they reach switched-off stages too,
 * while activeUpstream_ skips those. SetSource makes the first link; Resolve must then run before
 * a scan to fill the second.
 */
#include "core/pipeline/ImageSource.h"

#include "core/api/QuarnLLD.h"
#include "core/property/Property.h"

void ImageSource::SetLine(uint32_t) {}

ImageSource* ImageSource::Resolve()
{
    return this;
}

Property* ImageSource::FindProperty(uint16_t id)
{
    auto it = properties_.find(id);
    return it == properties_.end() ? nullptr : it->second;
}

Property* ImageSource::FindOwnProperty(uint16_t id)
{
    return FindProperty(id);
}

Property* ImageSource::FindUpstreamProperty(uint16_t)
{
    return nullptr;
}

void ImageSource::ResetProperties()
{
    for (auto& entry : properties_)
        entry.second->ResetToDefault();
}

void ImageSource::AddProperty(Property* property)
{
    if (property == nullptr)
        return;
    properties_[property->GetId()] = property;
    property->SetOwner(this);
}

void ImageSource::RemoveProperties()
{
    // The map does not own its properties: clearing it deletes none, so their owner links are cut
    // first.
    for (auto& entry : properties_)
        entry.second->SetOwner(nullptr);
    properties_.clear();
}

void ImageSource::AttachProperties()
{
    for (auto& entry : properties_)
        entry.second->Attach();
}

void ImageSource::DetachProperties()
{
    for (auto& entry : properties_)
        entry.second->ClearListeners();
}

// An unlinked stage has nothing to pass the call to; it reports that instead of crashing.
bool ImageProcessor::Start()
{
    return source_ != nullptr && source_->Start();
}

int32_t ImageProcessor::Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    if (source_ == nullptr)
        return SI_ERR_UNKNOWN;
    return source_->Read(buffer, lines, side, linesRead);
}

void ImageProcessor::End()
{
    if (source_ != nullptr)
        source_->End();
}

void ImageProcessor::SetLine(uint32_t line)
{
    if (activeUpstream_ != nullptr)
        activeUpstream_->SetLine(line);
}

ImageSource* ImageProcessor::Resolve()
{
    // Resolves below even when this stage is off. With A on and B off above it, resolving B
    // returns A, and A's own link leads to what is active beneath it.
    activeUpstream_ = source_ != nullptr ? source_->Resolve() : nullptr;
    return IsEnabled() ? this : activeUpstream_;
}

Property* ImageProcessor::FindProperty(uint16_t id)
{
    // A stage's own property hides one with the same id further down; FindUpstreamProperty still
    // sees the hidden one.
    if (Property* own = ImageSource::FindProperty(id))
        return own;
    return source_ != nullptr ? source_->FindProperty(id) : nullptr;
}

Property* ImageProcessor::FindOwnProperty(uint16_t id)
{
    return ImageSource::FindProperty(id);
}

Property* ImageProcessor::FindUpstreamProperty(uint16_t id)
{
    return source_ != nullptr ? source_->FindProperty(id) : nullptr;
}

void ImageProcessor::ResetProperties()
{
    // Sources reset from the bottom up, so those below already hold their defaults when this
    // stage's properties reset.
    if (source_ != nullptr)
        source_->ResetProperties();
    ImageSource::ResetProperties();
}

bool ImageProcessor::SetSource(ImageSource* source)
{
    source_ = source;
    // A non-null source leaves activeUpstream_ unchanged until the next Resolve.
    if (source == nullptr)
        activeUpstream_ = nullptr;
    return true;
}

bool ImageProcessor::IsEnabled()
{
    return false;
}
