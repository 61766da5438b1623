// Screenshot figures for one 2560x1600 window, in milliseconds each: the Composite capture
// (shared memory where the display allows it), the perceptual hash, the downsampling to the
// working size and the JPEG encoding. Starts its own virtual display (Xvfb 2560x1600 with
// openbox), so it runs as it is: build/bench/capture-sensing/bench_capture_sensing
#include "capture/sensing/ScreenshotImageHelpers.h"
#include "platform/window-server/linux/X11WindowCapturer.h"

#include "VirtualDesktop.h"

#include <QBuffer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QImageWriter>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <optional>

using namespace quenlith;

namespace {

// State shared by all five benchmarks: captured is the one 2560x1600 capture that the hash,
// downsample and full-size encode work on, and downsampled is made from it once, so only
// BM_CaptureWindow pays for capturing.
struct Scene {
    std::unique_ptr<test::VirtualDesktop> desktop;
    std::unique_ptr<test::TestWindow> window;
    std::unique_ptr<X11WindowCapturer> capturer;
    QImage captured;
    QImage downsampled;
};

Scene& scene()
{
    // A function-local static is destroyed after main returns, so main resets the window, capturer
    // and desktop itself while the display still exists.
    static Scene instance;
    return instance;
}

// Runs a task to its end on a local event loop.
template <typename T>
T runToEnd(QCoro::Task<T> task)
{
    // The result is optional so T needs no default constructor; if the task finishes during
    // drive(), result is already set and exec() is skipped, since a quit() issued before exec()
    // would not stop the loop.
    std::optional<T> result;
    QEventLoop loop;
    auto drive = [&]() -> QCoro::Task<> {
        result = co_await task;
        loop.quit();
    };
    // driver must live until the loop returns, because it is the coroutine that awaits the task
    // and stores the result.
    auto driver = drive();
    if (!result) {
        loop.exec();
    }
    return std::move(*result);
}

QByteArray jpeg(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    // The same quality for both encode benchmarks, so their difference comes from the pixel count
    // alone.
    writer.setQuality(80);
    writer.write(image);
    return bytes;
}

void BM_CaptureWindow(benchmark::State& state)
{
    Scene& s = scene();
    for (auto _ : state) {
        QImage image = runToEnd(s.capturer->captureWindow(s.window->windowId()));
        benchmark::DoNotOptimize(image.constBits());
    }
    // Asked after the loop, so the label names the path the timed captures took.
    state.SetLabel(runToEnd(s.capturer->usesSharedMemory()) ? "MIT-SHM" : "GetImage");
}

void BM_PerceptualHash(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(perceptualHash(scene().captured));
    }
}

void BM_Downsample(benchmark::State& state)
{
    for (auto _ : state) {
        QImage image = downsample(scene().captured, 1280, 10.0);
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_JpegEncodeDownsampled(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(jpeg(scene().downsampled).size());
    }
}

void BM_JpegEncodeFullSize(benchmark::State& state)
{
    for (auto _ : state) {
        benchmark::DoNotOptimize(jpeg(scene().captured).size());
    }
}

} // namespace

BENCHMARK(BM_CaptureWindow)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PerceptualHash)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Downsample)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncodeDownsampled)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JpegEncodeFullSize)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Scene& s = scene();
    QString reason;
    s.desktop = test::VirtualDesktop::start({2560, 1600}, &reason);
    if (!s.desktop) {
        std::fprintf(stderr, "no virtual display: %s\n", qPrintable(reason));
        return 1;
    }
    s.capturer = std::make_unique<X11WindowCapturer>();
    test::TestWindow::Options options;
    options.title = QStringLiteral("Benchmark");
    options.geometry = {0, 0, 2560, 1600};
    options.pattern = QStringLiteral("checker:24");
    s.window = test::TestWindow::open(options);
    if (!s.window) {
        std::fprintf(stderr, "the window did not open\n");
        return 1;
    }
    s.captured = runToEnd(s.capturer->captureWindow(s.window->windowId()));
    // A smaller capture would make every later figure describe a different image, so the run stops
    // instead.
    if (s.captured.size() != QSize(2560, 1600)) {
        std::fprintf(stderr, "captured %dx%d instead of 2560x1600\n", s.captured.width(), s.captured.height());
        return 1;
    }
    // Built once here, so the downsampled JPEG benchmark times encoding only.
    s.downsampled = downsample(s.captured, 1280, 10.0);

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Torn down in reverse order of creation: the window and the capturer go before the virtual
    // display they use.
    s.window.reset();
    s.capturer.reset();
    s.desktop.reset();
    return 0;
}
