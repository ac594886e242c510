#include "core/pipeline/ImagePipeline.h"

#include "core/api/QuarnLLD.h"
#include "core/scanner/Scanner.h"

ImagePipeline::ImagePipeline()
{
    stages_ = {
        // Its worker thread ends and its buffers go when the pipeline closes.
        {&spooler_, [this] { return spooler_.Register(); }, [this] { spooler_.Close(); }},
        {&planarToChunky_, [this] { return planarToChunky_.Register(); }, nullptr},
        {&duplexSplitter_, [this] { return duplexSplitter_.Register(); }, [this] { duplexSplitter_.Close(); }},
        {&descreen_, [this] { return descreen_.Register(); }, nullptr},
        {&endOfPageDetect_, [this] { return endOfPageDetect_.Register(); }, nullptr},
    };
}

ImagePipeline::~ImagePipeline()
{
    Close();
    // The stages die with the pipeline; no property may keep one of them as its owner.
    for (Stage& stage : stages_) {
        stage.processor->DetachProperties();
        stage.processor->RemoveProperties();
    }
}

bool ImagePipeline::Open(Scanner* scanner)
{
    if (scanner == nullptr)
        return false;
    if (open_)
        return true;
    scanner_ = scanner;
    try {
        if (!Build(scanner)) {
            Unlink();
            return false;
        }
        output_->ResetProperties();
    } catch (...) {
        Unlink();
        throw;
    }
    open_ = true;
    return true;
}

bool ImagePipeline::Build(Scanner* scanner)
{
    ImageSource* below = scanner;
    for (Stage& stage : stages_) {
        stage.processor->SetSource(below);
        if (stage.registration && !stage.registration())
            return false;
        below = stage.processor;
    }
    output_ = below;
    return true;
}

void ImagePipeline::Close()
{
    if (!open_)
        return;
    Unlink();
}

// Undoes a build, complete or not: from the output end down, each stage lets go of what it
// holds, and no stage keeps a link to a scanner that is about to be deleted.
void ImagePipeline::Unlink()
{
    for (auto it = stages_.rbegin(); it != stages_.rend(); ++it)
        if (it->close)
            it->close();
    for (Stage& stage : stages_)
        stage.processor->SetSource(nullptr);
    head_ = nullptr;
    scanner_ = nullptr;
    open_ = false;
}

bool ImagePipeline::Start()
{
    if (!open_ || output_ == nullptr)
        return false;
    head_ = output_->Resolve();
    return head_ != nullptr && head_->Start();
}

int32_t ImagePipeline::Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead)
{
    if (head_ == nullptr)
        return SI_ERR_NO_SCAN;
    return head_->Read(buffer, lines, side, linesRead);
}

void ImagePipeline::End()
{
    if (head_ == nullptr)
        return;
    ImageSource* head = head_;
    head_ = nullptr;
    head->End();
}

void ImagePipeline::Reset()
{
    if (output_ != nullptr)
        output_->ResetProperties();
}

Property* ImagePipeline::FindProperty(uint16_t id)
{
    return output_ != nullptr ? output_->FindProperty(id) : nullptr;
}
