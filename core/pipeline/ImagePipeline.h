// The chain of processing stages over the open scanner. Stages are linked from the scanner
// upwards in a fixed order; a scan reads from the topmost stage that is switched on, while
// property lookup walks every stage from the output end down to the scanner.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "core/pipeline/Descreen.h"
#include "core/pipeline/DuplexSplitter.h"
#include "core/pipeline/EndOfPageDetect.h"
#include "core/pipeline/PlanarToChunky.h"
#include "core/pipeline/Spooler.h"

class Property;
class Scanner;

class ImagePipeline {
public:
    ImagePipeline();
    ~ImagePipeline();
    ImagePipeline(const ImagePipeline&) = delete;
    ImagePipeline& operator=(const ImagePipeline&) = delete;

    // Links the stages onto the scanner and puts every property back to its default. True at
    // once when already open; false for a null scanner or a failed build.
    bool Open(Scanner* scanner);
    bool Build(Scanner* scanner);
    void Close();
    // Resolves the stages that are on and starts the topmost; false when closed.
    bool Start();
    int32_t Read(uint8_t* buffer, uint32_t lines, uint32_t side, int32_t* linesRead);
    void End();
    void Reset();
    // What the output stage sees; null before the first build.
    Property* FindProperty(uint16_t id);

    bool IsOpen() const { return open_; }
    ImageSource* GetOutputStage() const { return output_; }
    ImageSource* GetActiveHead() const { return head_; }
    Spooler& GetSpooler() { return spooler_; }
    PlanarToChunky& GetPlanarToChunky() { return planarToChunky_; }
    DuplexSplitter& GetDuplexSplitter() { return duplexSplitter_; }
    Descreen& GetDescreen() { return descreen_; }
    EndOfPageDetect& GetEndOfPageDetect() { return endOfPageDetect_; }

private:
    // One row per stage, from the scanner upwards: the stage, how it registers its properties
    // when the pipeline is built, and what closing the pipeline does to it besides unlinking.
    struct Stage {
        ImageProcessor* processor;
        std::function<bool()> registration;
        std::function<void()> close;
    };

    void Unlink();

    Spooler spooler_;
    PlanarToChunky planarToChunky_;
    DuplexSplitter duplexSplitter_;
    Descreen descreen_;
    EndOfPageDetect endOfPageDetect_;
    std::vector<Stage> stages_;

    bool open_ = false;
    ImageSource* output_ = nullptr;
    ImageSource* head_ = nullptr;
    Scanner* scanner_ = nullptr;
};

// The library's one pipeline, driven by the exported functions and by the calibrator.
ImagePipeline& GetImagePipeline();
