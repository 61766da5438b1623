// CPU time of the whole screenshot pipeline per capture, all threads of the process counted
// (Tesseract runs on the OCR service's thread): a 1920x1080 window picture with dense text is
// enqueued, recognised, gated, saved as JPEG and recorded in a temporary timeline store.
// The summarizer answers at once so that the figure is the pipeline's own work.
#include "app/base/AppEnvironmentContext.h"
#include "app/base/ConfigStore.h"
#include "app/base/PrivacyPreferences.h"
#include "capture/ScreenshotCaptureProcessor.h"
#include "capture/ScreenshotProcessingQueue.h"
#include "capture/screenshots/ScreenshotOCRService.h"
#include "capture/screenshots/ScreenshotStorageManager.h"
#include "llm/summarization/SummarizationRouter.h"
#include "llm/summarization/TagsLegendManager.h"
#include "platform/text-recognition/OcrRuntime.h"
#include "platform/text-recognition/linux/TesseractTextRecognizer.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"
#include "timeline/TimelineStore.h"

#include <QGuiApplication>
#include <QEventLoop>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdlib>

using namespace quenlith;

namespace {

// Both methods return a fixed result at once, so no model call or network wait enters the CPU
// figure.
class InstantSummarizer final : public SummarizerProtocol {
public:
    QCoro::Task<SummaryResult> summarizeText(QString, QString) override { co_return answer(); }
    QCoro::Task<SummaryResult> summarizeScreenshot(QImage, std::optional<QString>, std::optional<ScreenshotSummaryContext>) override
    {
        co_return answer();
    }
    static SummaryResult answer()
    {
        SummaryResult result;
        result.detailed = QStringLiteral("Reading project notes in an editor.");
        result.shortSummary = QStringLiteral("Reading project notes");
        result.activityTags = {QStringLiteral("reading")};
        return result;
    }
};

// A full-HD window of prose in a 15 px font, the way an editor or a page shows it.
QImage denseWindow(int variant)
{
    // Sixteen words, so (seed >> 16) % 16 picks any of them.
    static const char* const words[] = {"project", "meeting", "notes", "budget", "review", "design", "email", "calendar",
                                        "invoice", "draft", "report", "deadline", "team", "customer", "roadmap", "release"};
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(15);
    painter.setFont(font);
    painter.setPen(Qt::black);
    // Each variant gives its own seed, and the same variant always draws the same text.
    quint32 seed = 17u + quint32(variant);
    // Baselines run from y = 30 in steps of 22 while below 1060: 30, 52, ... 1042, which is 47
    // lines.
    for (int y = 30; y < 1060; y += 22) {
        QString line;
        // Words are appended until the line holds at least 200 characters, so each line ends on a
        // whole word.
        while (line.size() < 200) {
            // A linear congruential step; unsigned arithmetic wraps modulo 2^32 by definition, and
            // the upper bits are used because the low bits of such a generator repeat with short
            // periods.
            seed = seed * 1664525u + 1013904223u;
            line += QString::fromLatin1(words[(seed >> 16) % 16]) + u' ';
        }
        painter.drawText(20, y, line);
    }
    return image;
}

// Members are built in declaration order, not in the order of the initializer list: home comes
// first so its path exists for privacy, tags legend and storage, storage and router come before
// ocr, and processor before queue, whose callback calls processor through this; destruction runs
// the other way, queue first.
struct Pipeline {
    Pipeline()
        : context(AppEnvironment::staging)
        , privacy(std::make_shared<UserDefaults>(QStringLiteral("bench"), home.path() + QStringLiteral("/bench.json")))
        , timeline(context)
        , activityLog(ActivityLogWriter::shared())
        , tagsLegend(home.path() + QStringLiteral("/tags-legend.json"))
        , storage(home.path() + QStringLiteral("/Screenshots"), [] { return 0.8; }, [] { return qint64(7); })
        , router([] { return std::make_shared<InstantSummarizer>(); }, SummarizationRouter::defaultModeProvider(), activityLog)
        , ocr(storage, std::make_unique<TesseractTextRecognizer>(), router)
        , processor({ConfigStore::shared(), privacy, ocr, storage, tagsLegend, timeline, activityLog, nullptr})
        , queue([this](QueuedScreenshotCapture capture, bool stale) { return processor.process(std::move(capture), stale); },
                activityLog)
    {
    }

    QTemporaryDir home;
    AppEnvironmentContext context;
    PrivacyPreferences privacy;
    TimelineStore timeline;
    ActivityLogService activityLog;
    TagsLegendManager tagsLegend;
    ScreenshotStorageManager storage;
    SummarizationRouter router;
    ScreenshotOCRService ocr;
    ScreenshotCaptureProcessor processor;
    ScreenshotProcessingQueue queue;
};

void BM_PipelinePerCapture(benchmark::State& state)
{
    // Built once per argument, outside the timed loop, so setup and the first OCR engine
    // construction are not counted.
    Pipeline pipeline;
    ScreenshotCaptureContext context;
    context.appName = QStringLiteral("Editor");
    context.bundleId = QStringLiteral("org.gnome.gedit");
    context.windowTitle = QStringLiteral("notes.txt");
    const QImage full = denseWindow(0);
    const QImage downsampled = full.scaled(1280, 720, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    qint64 recorded = 0;
    for (auto _ : state) {
        // Waits without spinning, so that only the pipeline's own work is counted.
        QEventLoop loop;
        // Connected before enqueue so a finish signalled during enqueue cannot be missed; the
        // connection ends with the local loop at the end of each iteration.
        QObject::connect(&pipeline.queue, &ScreenshotProcessingQueue::captureFinished, &loop, &QEventLoop::quit);
        // Argument 1 passes the full 1920x1080 picture; argument 0 passes a null QImage, so only
        // the 1280-wide downsample exists.
        pipeline.queue.enqueue(downsampled, state.range(0) == 1 ? full : QImage(), QStringLiteral("Dwell + Visual Change"),
                               context);
        loop.exec();
        ++recorded;
    }
    // qEnvironmentVariableIntValue gives 0 when the variable is unset or not a number, so 0 here
    // means no limit was set.
    state.counters["omp_thread_limit"] = double(qEnvironmentVariableIntValue("OMP_THREAD_LIMIT"));
    // One item per completed capture, so items per second is the pipeline's throughput.
    state.SetItemsProcessed(recorded);
}
// Argument 1: recognition reads the full-size capture; 0: only the downsampled picture exists.
BENCHMARK(BM_PipelinePerCapture)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(8);

} // namespace

int main(int argc, char** argv)
{
    // Called before Qt and the benchmark library see argc and argv, and before anything
    // OCR-related is created.
    ensureSingleThreadedOcrRuntime(argc, argv);
    // HOME and the XDG folders point into a temporary directory so every store the pipeline opens
    // writes there; home lives until main returns, after the benchmarks have shut down.
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/data")).toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/config")).toUtf8());
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    ::benchmark::Initialize(&argc, argv);
    ::benchmark::RunSpecifiedBenchmarks();
    ::benchmark::Shutdown();
    return 0;
}
