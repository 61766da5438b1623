// OCR time and word accuracy on 1920x1080 pictures (dense, sparse, blank), and the OCR
// service's whole road (save, recognise, summarise from heuristics) per capture.
//
// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT when the library loads, so the program
// runs itself twice: once with the variable unset and once with OMP_THREAD_LIMIT=1, and each
// run prints the setting and the number of threads the process ended up with.

#include "capture/screenshots/ScreenshotOCRService.h"
#include "capture/screenshots/ScreenshotStorageManager.h"
#include "llm/summarization/SummarizationRouter.h"
#include "platform/text-recognition/DrawnText.h"
#include "platform/text-recognition/linux/TesseractTextRecognizer.h"
#include "timeline/ActivityLogService.h"
#include "timeline/ActivityLogWriter.h"

#include <QCoroTask>
#include <QDir>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <QFile>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace quenlith;

const QSize screen {1920, 1080};

QImage denseImage()
{
    // A full screen of 14 px text: 44 lines of 16 words.
    return test::drawTextImage(screen, test::linesOf(test::drawnWords(44 * 16), 16), 14, {20, 10});
}
QStringList denseWords() { return test::drawnWords(44 * 16); }

QImage sparseImage()
{
    // A dialog's worth: three lines of 20 px text in the middle of the screen.
    return test::drawTextImage(screen, test::linesOf(test::drawnWords(24, 7), 8), 20, {700, 480});
}
QStringList sparseWords() { return test::drawnWords(24, 7); }

QImage blankImage()
{
    QImage image(screen, QImage::Format_RGB32);
    image.fill(QColor(245, 245, 245));
    return image;
}

QByteArray threadName(const QString& task)
{
    QFile comm(QStringLiteral("/proc/self/task/") + task + QStringLiteral("/comm"));
    return comm.open(QIODevice::ReadOnly) ? comm.readAll().trimmed() : QByteArray();
}

// OpenMP's workers carry the main thread's name; Qt's threads (image scaling, the OCR
// executor) are named, so they are not counted.
int openMpWorkerCount()
{
    const QByteArray mainName = threadName(QString::number(::getpid()));
    int count = 0;
    for (const QString& task : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        if (task != QString::number(::getpid()) && threadName(task) == mainName) {
            ++count;
        }
    }
    return count;
}

// Destroyed before main returns: Tesseract's model cache complains when an engine outlives it.
std::unique_ptr<TesseractTextRecognizer> engine;

TesseractTextRecognizer& recognizer()
{
    if (!engine) {
        engine = std::make_unique<TesseractTextRecognizer>();
    }
    return *engine;
}

void runToEnd(QCoro::Task<ScreenshotProcessingResult> task)
{
    QEventLoop loop;
    bool done = false;
    auto drive = [&]() -> QCoro::Task<> {
        auto result = co_await task;
        benchmark::DoNotOptimize(result.ocrText);
        done = true;
        loop.quit();
    };
    auto driving = drive();
    if (!done) {
        loop.exec();
    }
}

void recognise(benchmark::State& state, const QImage& image, const QStringList& expected)
{
    recognizer().warmUp();
    QString text;
    for (auto _ : state) {
        text = OCRResult::fromLines(recognizer().recognize(image)).fullText;
        benchmark::DoNotOptimize(text);
    }
    state.counters["word_accuracy"] = test::wordAccuracy(expected, text);
    state.counters["omp_workers"] = openMpWorkerCount();
}

void BM_OcrDense(benchmark::State& state) { recognise(state, denseImage(), denseWords()); }
void BM_OcrSparse(benchmark::State& state) { recognise(state, sparseImage(), sparseWords()); }
void BM_OcrBlank(benchmark::State& state) { recognise(state, blankImage(), {}); }

// The same dense screen after the downsample to 1280 wide: why the text is read before it.
void BM_OcrDenseDownsampled(benchmark::State& state)
{
    const QImage small = denseImage().scaled(1280, 720, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    recognise(state, small, denseWords());
}

// Save + recognise + heuristic summary through the OCR service, on its idle-priority thread.
void BM_OcrServiceProcess(benchmark::State& state)
{
    QTemporaryDir folder;
    ScreenshotStorageManager storage(folder.path(), [] { return 0.8; }, [] { return qint64(7); });
    ActivityLogWriter writer;
    ActivityLogService feed(writer);
    SummarizationRouter router([] { return std::shared_ptr<SummarizerProtocol>(); },
                               [] { return SummarizationRouter::SummarizerMode::heuristicsOnly(QStringLiteral("bench")); },
                               feed);
    ScreenshotOCRService service(storage, std::make_unique<TesseractTextRecognizer>(), router);
    const QImage capture = state.range(0) == 0 ? denseImage() : sparseImage();
    const QImage downsampled = capture.scaled(1280, 720, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    const ScreenshotSummaryContext context {QStringLiteral("Editor"), QStringLiteral("report.txt"),
                                            ScreenshotContentKind::directActivity};
    // The first capture also loads the engine; it is not measured.
    runToEnd(service.process(downsampled, capture, QDateTime::currentDateTime(), std::nullopt, context));
    for (auto _ : state) {
        runToEnd(service.process(downsampled, capture, QDateTime::currentDateTime(), std::nullopt, context));
    }
    state.SetLabel(state.range(0) == 0 ? "dense" : "sparse");
}

BENCHMARK(BM_OcrDense)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
BENCHMARK(BM_OcrDenseDownsampled)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);
BENCHMARK(BM_OcrSparse)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_OcrBlank)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(5);
BENCHMARK(BM_OcrServiceProcess)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime()->Iterations(3);

constexpr const char* passVariable = "QUENLITH_BENCH_OMP_PASS";

// Runs this program once per OpenMP setting and passes the arguments through.
int runBothPasses(int argc, char** argv)
{
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        arguments.append(QString::fromLocal8Bit(argv[i]));
    }
    int status = 0;
    for (const char* limit : {static_cast<const char*>(nullptr), "1"}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QString::fromLatin1(passVariable), QStringLiteral("1"));
        environment.remove(QStringLiteral("OMP_THREAD_LIMIT"));
        if (limit) {
            environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QString::fromLatin1(limit));
        }
        std::fflush(stdout);
        QProcess pass;
        pass.setProcessEnvironment(environment);
        pass.setProcessChannelMode(QProcess::ForwardedChannels);
        pass.start(QString::fromLocal8Bit(argv[0]), arguments);
        if (!pass.waitForFinished(-1) || pass.exitCode() != 0) {
            status = 1;
        }
    }
    return status;
}

} // namespace

int main(int argc, char** argv)
{
    if (std::getenv(passVariable) == nullptr) {
        return runBothPasses(argc, argv);
    }
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QGuiApplication app(argc, argv);
    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    std::printf("\n=== OMP_THREAD_LIMIT=%s ===\n", limit ? limit : "(unset)");
    std::fflush(stdout);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    engine.reset();
    return 0;
}
