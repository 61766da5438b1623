#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace quenlith {

// The settings of one generation.
struct VisionLanguageGenerationParameters {
    int prefillStepSize = 512;
    int maxTokens = 512;
    std::optional<int> kvCacheSizeLimit;
    std::optional<int> kvQuantizationBits;
    int kvQuantizationGroupSize = 64;
    int quantizedKVStart = 0;
    double temperature = 0.0;
    double topP = 1.0;
    std::optional<double> repetitionPenalty;
    int repetitionContextSize = 20;
};

// A loaded vision-language model (configuration, input processor, tokenizer). No engine for
// one exists on this platform, so nothing makes a container; the runtime then reports that its
// model is not ready. Called on the runtime's own thread, one generation at a time.
class VisionLanguageModelContainer {
public:
    virtual ~VisionLanguageModelContainer() = default;

    // A chat of a system and a user message, with the image attached when given (no resizing);
    // returns the generated text. Throws on a failure of input preparation or generation.
    virtual QString generate(const QString& systemText, const QString& userText, const std::optional<QImage>& image,
                             const VisionLanguageGenerationParameters& parameters) = 0;
};

} // namespace quenlith
