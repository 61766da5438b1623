// AT-SPI calls and time per focus snapshot and per page walk, on the test page shown by a
// real Chromium window. Counters: "atspi_calls" per iteration (libatspi calls made).
#include "AtSpiTestSession.h"
#include "ChromiumPage.h"
#include "TestPage.h"

#include "capture/accessibility/AccessibilitySnapshotService.h"
#include "capture/accessibility/DefaultSafariURLExtractor.h"
#include "platform/accessibility/linux/AtSpiAccessibilityReader.h"
#include "support/Wait.h"

#include <QApplication>
#include <benchmark/benchmark.h>

#include <cstdio>

using namespace quenlith;

namespace {

// Shared state for both benchmarks, built once in main: the reader is passed to the service as a
// shared pointer, so the reader's callCount() rises with every AT-SPI call the service makes, and
// title holds the window title read while waiting for the page.
struct Fixture {
    std::shared_ptr<AtSpiAccessibilityReader> reader;
    std::unique_ptr<AccessibilitySnapshotService> service;
    std::unique_ptr<test::ChromiumPage> page;
    QString title;
};
// Stays null until main has confirmed the page is shown and is reset before the fixture goes out
// of scope; the benchmarks dereference it unchecked, so they may only run inside
// RunSpecifiedBenchmarks.
Fixture* g_fixture = nullptr;

void BM_Snapshot(benchmark::State& state)
{
    // The count is taken once around the whole loop and kAvgIterations divides it by the iteration
    // count, so 600 calls over 12 iterations report 50 calls per snapshot.
    const quint64 before = g_fixture->reader->callCount();
    for (auto _ : state) {
        // test::await hands back the finished snapshot, so each iteration's time covers one
        // complete snapshot.
        const AccessibilitySnapshot snapshot = test::await(
            g_fixture->service->snapshot(g_fixture->page->processId(), QStringLiteral("chromium"), defaultSafariURLExtractor));
        benchmark::DoNotOptimize(snapshot);
    }
    state.counters["atspi_calls"] = benchmark::Counter(double(g_fixture->reader->callCount() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_Snapshot)->Unit(benchmark::kMillisecond);

void BM_PageWalk(benchmark::State& state)
{
    const quint64 before = g_fixture->reader->callCount();
    for (auto _ : state) {
        const auto visit = test::await(
            g_fixture->service->extractWebContent(g_fixture->page->processId(), g_fixture->page->url(), g_fixture->title));
        // An empty result ends the run with an error instead of timing walks that found nothing.
        if (!visit) {
            state.SkipWithError("the page gave no content");
            break;
        }
        benchmark::DoNotOptimize(visit);
    }
    // Calls from an iteration that ended in SkipWithError are counted as well.
    state.counters["atspi_calls"] = benchmark::Counter(double(g_fixture->reader->callCount() - before),
                                                       benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_PageWalk)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The reader's thread owns GLib's default main context.
    qputenv("QT_NO_GLIB", "1");
    // The offscreen platform lets QApplication start without a display connection of its own.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    // Without a ready accessibility bus the reader would find nothing, so the program stops before
    // building it.
    test::AtSpiTestSession session;
    if (!session.isReady()) {
        std::fprintf(stderr, "no accessibility bus: %s\n", session.error().toUtf8().constData());
        return 1;
    }
    Fixture fixture;
    fixture.reader = std::make_shared<AtSpiAccessibilityReader>();
    fixture.service = std::make_unique<AccessibilitySnapshotService>(fixture.reader);
    fixture.page = std::make_unique<test::ChromiumPage>(test::testPageHtml());
    // Polls snapshots for up to 60 seconds until the reported URL equals the page's; every poll
    // overwrites title, so BM_PageWalk uses the title seen by the poll that matched.
    const bool loaded = test::waitUntil([&] {
        const AccessibilitySnapshot snapshot = test::await(
            fixture.service->snapshot(fixture.page->processId(), QStringLiteral("chromium"), defaultSafariURLExtractor));
        fixture.title = snapshot.windowTitle.value_or(QString());
        return snapshot.url == fixture.page->url();
    }, std::chrono::seconds(60));
    if (!loaded) {
        std::fprintf(stderr, "Chromium did not show the page\n");
        return 1;
    }
    // Published only after the page has loaded, and cleared again before fixture is destroyed at
    // return.
    g_fixture = &fixture;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture = nullptr;
    return 0;
}
