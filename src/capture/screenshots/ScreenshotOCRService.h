#pragma once

#include "capture/screenshots/OCRResult.h"
#include "capture/screenshots/ScreenshotObservation.h"
#include "capture/screenshots/ScreenshotProcessingResult.h"
#include "capture/screenshots/ScreenshotRecognition.h"
#include "core/SerialExecutor.h"

#include <QCoroTask>
#include <QDateTime>
#include <QImage>
#include <QString>

#include <memory>
#include <optional>

namespace quenlith {

class ScreenshotStorageManager;
class SummarizationRouter;
class TextRecognizer;

// Turns one captured screenshot into the saved file, its recognised text and a summary.
// An actor: text recognition runs on its own executor thread (at idle priority, one engine
// kept warm), one picture at a time; saving and summarising run on the caller's thread, which
// is the main thread.
//
// Two pictures go in: `image`, the downsampled picture that is stored and summarised, and
// `recognitionImage`, the capture before downsampling, which the recognizer reads (small
// text survives there). A null `recognitionImage` makes the recognizer read `image`.
class ScreenshotOCRService {
public:
    // The one of the process: the shared storage, Tesseract, the shared router. Main thread.
    static ScreenshotOCRService& shared();

    // The storage and the router must outlive the service. Warms the recognizer up on the
    // executor (a failure there shows at the first recognition).
    ScreenshotOCRService(ScreenshotStorageManager& storage, std::unique_ptr<TextRecognizer> recognizer,
                         SummarizationRouter& router);
    // Finishes the recognition in progress, then stops the executor.
    ~ScreenshotOCRService();
    ScreenshotOCRService(const ScreenshotOCRService&) = delete;
    ScreenshotOCRService& operator=(const ScreenshotOCRService&) = delete;

    // The whole road: recognize(), then summarize(). Throws the storage error or the
    // recognition error (after a recognition error the saved file stays).
    QCoro::Task<ScreenshotProcessingResult> process(QImage image, QImage recognitionImage, QDateTime capturedAt,
                                                    std::optional<QString> summarySkipReason,
                                                    std::optional<ScreenshotSummaryContext> context);

    // First half: saves `image` with the capture time, then recognises the text. Throws
    // ScreenshotStorageError (nothing recognised) or TextRecognitionError.
    QCoro::Task<ScreenshotRecognition> recognize(QImage image, QImage recognitionImage, QDateTime capturedAt);

    // Second half: asks the router (never fails; with a skip reason no model is asked), prints
    // the debug lines and assembles the result. The text goes to the router as absent when empty.
    QCoro::Task<ScreenshotProcessingResult> summarize(ScreenshotRecognition recognition, QImage image,
                                                      std::optional<QString> summarySkipReason,
                                                      std::optional<ScreenshotSummaryContext> context);

    // Text recognition alone, on the executor. Throws TextRecognitionError.
    QCoro::Task<OCRResult> extractText(QImage image);

private:
    ScreenshotStorageManager& m_storage;
    SummarizationRouter& m_router;
    std::unique_ptr<TextRecognizer> m_recognizer;
    // Last, so it is destroyed first: the recognition in progress finishes with its engine.
    SerialExecutor m_executor;
};

} // namespace quenlith
