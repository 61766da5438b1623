// Timeline store figures: recordEntry's time on the main thread, the queries, start-up load
// and the memory the store holds, at 1k, 10k and 100k entries with 3 KB of raw text each.
#include "app/base/AppEnvironmentContext.h"
#include "core/PrivateFiles.h"
#include "timeline/TimelineDatabase.h"
#include "timeline/TimelineStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

using namespace quenlith;

namespace {

// Length in QChars, not bytes: rawText truncates to this many UTF-16 units, so each entry holds 6
// KB of text in memory, which is why BM_MemoryHeld doubles it.
constexpr qsizetype kRawTextBytes = 3 * 1024;
// Timestamp of entry 0. Entry i lies i*5 seconds earlier, so at 100k entries the oldest is 499,995
// seconds, about 5.8 days, back.
const QDateTime kNewest(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC);

// Created on first use and removed with its contents when the static is destroyed at exit. main
// touches it first, so HOME and every data home live under it.
QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// Text that reads like recognised screen text: words from a small vocabulary.
QString rawText(quint32 seed)
{
    static const char* const words[] = {"project", "meeting", "notes", "budget", "review", "design", "email", "slack",
                                        "calendar", "invoice", "draft", "report", "deadline", "team", "customer", "roadmap"};
    QString text;
    // Room for the final append: the loop can overshoot by at most a nine-character word-and-space
    // before the truncate.
    text.reserve(kRawTextBytes + 16);
    while (text.size() < kRawTextBytes) {
        // Unsigned arithmetic wraps modulo 2 to the 32. Only bits 16 and up choose the word,
        // because the lowest bits of this kind of step repeat with short periods. The same seed
        // always yields the same text.
        seed = seed * 1664525u + 1013904223u;
        text += QString::fromLatin1(words[(seed >> 16) % 16]) + u' ';
    }
    // Cuts the last word if it overran, so every text is exactly 3072 characters.
    text.truncate(kRawTextBytes);
    return text;
}

TimelineEntryType typeOf(int i)
{
    // Ten slots, indexed by i % 10: screenshot three times, focusEvent and transcription twice,
    // and webContent, voiceQuery and agentFeedback once each. fetchedURL is absent, so
    // preparedContext places exactly one of it.
    static const TimelineEntryType mix[] = {TimelineEntryType::screenshot, TimelineEntryType::screenshot, TimelineEntryType::focusEvent,
                                            TimelineEntryType::webContent, TimelineEntryType::transcription, TimelineEntryType::screenshot,
                                            TimelineEntryType::focusEvent, TimelineEntryType::transcription, TimelineEntryType::voiceQuery,
                                            TimelineEntryType::agentFeedback};
    return mix[i % 10];
}

// One environment's store with `count` entries, written once and reopened by each benchmark.
// The newest tenth is still pending compaction; one fetched page sits at the very end.
AppEnvironmentContext preparedContext(int count)
{
    // Remembers which counts already have a database in this process; only its keys are read.
    static std::map<int, QString> homes;
    const QString home = scratch().path() + QStringLiteral("/data-%1").arg(count);
    // Set on every call, the cached return included, and before the context is constructed, so the
    // environment always names the home of the count last asked for.
    qputenv("XDG_DATA_HOME", home.toUtf8());
    AppEnvironmentContext context(AppEnvironment::staging);
    if (homes.count(count)) {
        return context;
    }
    homes[count] = home;
    context.userDefaults->setBool(TimelineStore::compactOnlyMigrationKey, true);
    const QString path = TimelineStore::databasePath(context);
    PrivateFiles::makePrivateDirectory(QFileInfo(path).absolutePath());
    TimelineDatabase database(path);
    // Writes in transactions of at most 5000 rows: 100k entries take 20 transactions, and 1k
    // entries take one of 1000.
    for (int start = 0; start < count; start += 5000) {
        database.inTransaction([&] {
            for (int i = start; i < std::min(count, start + 5000); ++i) {
                TimelineEntryWriteRequest request;
                request.id = QUuid::createUuid();
                // Entry 0 is the newest; each later index is 5 seconds older.
                request.timestamp = kNewest.addSecs(-i * 5);
                // The last index also has the oldest timestamp, so the single fetchedURL entry is
                // the oldest row.
                request.entryType = i == count - 1 ? TimelineEntryType::fetchedURL : typeOf(i);
                request.shortDescription = QStringLiteral("Working on item %1 in the editor").arg(i);
                request.detailedDescription = QStringLiteral("The user edits the quarterly document, section %1").arg(i % 40);
                // Seeds run from 0 to count-1 here. BM_RecordEntry starts at 1,000,000, so its
                // texts come from other seeds.
                request.rawContent = rawText(quint32(i));
                request.appContext = QStringLiteral("App %1").arg(i % 12);
                request.webURL = QStringLiteral("https://example.com/page/%1").arg(i % 300);
                request.importance = 0.5;
                request.tags = {QStringLiteral("work"), QStringLiteral("tag%1").arg(i % 7)};
                // Integer division: at 1k entries, indices 0 to 99 get no compactedAt and stay
                // pending; at 100k entries, indices 0 to 9999 do.
                if (i >= count / 10) {
                    request.compactedAt = request.timestamp.addSecs(600);
                }
                database.insert(request);
            }
        });
    }
    return context;
}

TimelineStore& openStore(int count)
{
    // One store per count, kept for the whole run. BM_RecordEntry and every query benchmark at a
    // count share it, so anything BM_RecordEntry adds is still in the store the later queries use.
    static std::map<int, std::unique_ptr<TimelineStore>> stores;
    auto& store = stores[count];
    if (!store) {
        store = std::make_unique<TimelineStore>(preparedContext(count));
    }
    return *store;
}

// CPU time of the calling thread only, in microseconds. Time spent waiting and work done on other
// threads do not count.
double threadCpuMicroseconds()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

// The second field of /proc/self/statm is the count of resident pages, scaled by the page size to
// MB. An unreadable file yields 0.
double residentMegabytes()
{
    long pages = 0;
    long resident = 0;
    if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(statm);
    }
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

// Samples are taken by value, so sorting leaves the caller's vector alone. Percentile q picks
// index floor(q*n), clamped to n-1. With 300 samples, p50, p95 and p99 are indices 150, 285 and
// 297; with one sample, all three are that sample. Empty input sets no counter.
void reportPercentiles(benchmark::State& state, std::vector<double> samples, const char* unit)
{
    if (samples.empty()) {
        return;
    }
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    state.counters[std::string("p50_") + unit] = at(0.50);
    state.counters[std::string("p95_") + unit] = at(0.95);
    state.counters[std::string("p99_") + unit] = at(0.99);
}

void BM_MemoryHeld(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Writes the database before the loop, so its cost and memory are already part of the first
    // reading.
    preparedContext(count);
    for (auto _ : state) {
        // Returns freed heap to the system before each reading, so the difference reflects what
        // the new store keeps rather than freed allocations.
        malloc_trim(0);
        const double before = residentMegabytes();
        auto store = std::make_unique<TimelineStore>(preparedContext(count));
        malloc_trim(0);
        const double after = residentMegabytes();
        state.counters["held_MB"] = after - before;
        // The raw text alone at two bytes per character: 100,000 × 3072 × 2 bytes is 585.9 MB, a
        // reference for held_MB.
        state.counters["raw_text_as_UTF16_MB"] = double(count) * double(kRawTextBytes) * 2 / (1024.0 * 1024.0);
        benchmark::DoNotOptimize(store->cachedEntries().size());
    }
}

void BM_StartupLoad(benchmark::State& state)
{
    const int count = int(state.range(0));
    // Registered before BM_RecordEntry and run in registration order, so the database still holds
    // exactly count entries when loaded.
    const AppEnvironmentContext context = preparedContext(count);
    for (auto _ : state) {
        TimelineStore store(context);
        benchmark::DoNotOptimize(store.cachedEntries().size());
        // Timing pauses around the check, so only the load is measured.
        state.PauseTiming();
        if (store.cachedEntries().size() != count) {
            state.SkipWithError("the store did not load every entry");
        }
        state.ResumeTiming();
    }
}

void BM_RecordEntry(benchmark::State& state)
{
    TimelineStore& store = openStore(int(state.range(0)));
    std::vector<double> mainThread;
    std::vector<double> roundTrip;
    int i = 0;
    for (auto _ : state) {
        TimelineEntryValues values;
        values.entryType = TimelineEntryType::screenshot;
        values.shortDescription = QStringLiteral("Benchmark entry %1").arg(i);
        // i keeps counting across iterations, so every recorded entry gets a distinct seed and
        // description.
        values.rawContent = rawText(quint32(1'000'000 + i++));
        values.tags = {QStringLiteral("bench")};
        const double cpuStart = threadCpuMicroseconds();
        const auto wallStart = std::chrono::steady_clock::now();
        // waitFor runs the event loop until the task completes. The wall time below therefore
        // includes the work done on other threads, while the CPU time covers only this thread.
        const auto id = QCoro::waitFor(store.recordEntry(values));
        const double cpu = threadCpuMicroseconds() - cpuStart;
        roundTrip.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - wallStart).count());
        mainThread.push_back(cpu);
        // With UseManualTime, the reported iteration time is this thread's CPU time, not the wall
        // time.
        state.SetIterationTime(cpu / 1e6);
        if (!id) {
            state.SkipWithError("recordEntry wrote nothing");
            break;
        }
    }
    reportPercentiles(state, mainThread, "main_us");
    std::sort(roundTrip.begin(), roundTrip.end());
    // Median only: for an even count this is the upper middle element, and 0 when there are no
    // samples.
    state.counters["p50_roundtrip_us"] = roundTrip.empty() ? 0 : roundTrip[roundTrip.size() / 2];
}

// Times each call on the wall clock and passes the result through DoNotOptimize so the query is
// not dropped.
template <typename Query>
void runQuery(benchmark::State& state, Query query)
{
    TimelineStore& store = openStore(int(state.range(0)));
    std::vector<double> samples;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        auto result = query(store);
        benchmark::DoNotOptimize(result);
        samples.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    reportPercentiles(state, samples, "us");
}

void BM_RecentEntries(benchmark::State& state)
{
    runQuery(state, [](const TimelineStore& s) { return s.recentEntries(qsizetype(20)); });
}

void BM_RecentEntriesOfTwoTypes(benchmark::State& state)
{
    runQuery(state, [](const TimelineStore& s) {
        return s.recentEntries({TimelineEntryType::transcription, TimelineEntryType::focusEvent}, 50);
    });
}

void BM_RecentEntriesOfARareType(benchmark::State& state)
{
    // Each prepared store holds one fetchedURL entry and BM_RecordEntry writes only screenshots,
    // so five are never found.
    runQuery(state, [](const TimelineStore& s) { return s.recentEntries({TimelineEntryType::fetchedURL}, 5); });
}

void BM_PendingCompactionAll(benchmark::State& state)
{
    // Covers at least the newest tenth of the prepared entries: 10,000 at 100k.
    runQuery(state, [](const TimelineStore& s) { return s.pendingCompactionEntries(); });
}

void BM_PendingCompactionLimit20(benchmark::State& state)
{
    runQuery(state, [](const TimelineStore& s) { return s.pendingCompactionEntries(20); });
}

void BM_SearchMatching(benchmark::State& state)
{
    // Capitalised, while the vocabulary word in rawText is lower case.
    runQuery(state, [](const TimelineStore& s) { return s.search(QStringLiteral("Roadmap"), std::nullopt, 10); });
}

void BM_SearchNoMatchLimit50(benchmark::State& state)
{
    // No text this file writes contains "zzqx", so matches never fill the limit of 50.
    runQuery(state, [](const TimelineStore& s) { return s.search(QStringLiteral("zzqx"), std::nullopt, 50); });
}

void BM_SearchNoMatchWithTypes(benchmark::State& state)
{
    runQuery(state, [](const TimelineStore& s) {
        return s.search(QStringLiteral("zzqx"), QList<TimelineEntryType> {TimelineEntryType::voiceQuery}, 10);
    });
}

void BM_CountByType(benchmark::State& state)
{
    runQuery(state, [](const TimelineStore& s) { return s.countByType(); });
}

void BM_EntryByIdOldest(benchmark::State& state)
{
    // Looks up by id the entry that cachedEntries holds last.
    runQuery(state, [](const TimelineStore& s) { return s.entry(s.cachedEntries().last().id()); });
}

} // namespace

// One iteration: the counters come from a single before-and-after reading at 100k entries.
BENCHMARK(BM_MemoryHeld)->Arg(100'000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StartupLoad)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(3)->Unit(benchmark::kMillisecond);
// 300 records per count, each timed by the CPU time handed to SetIterationTime.
BENCHMARK(BM_RecordEntry)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecentEntries)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecentEntriesOfTwoTypes)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RecentEntriesOfARareType)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PendingCompactionAll)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PendingCompactionLimit20)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchMatching)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchNoMatchLimit50)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SearchNoMatchWithTypes)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountByType)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EntryByIdOldest)->Arg(1'000)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv)
{
    // Both are set before QCoreApplication exists, so home and config paths point into the scratch
    // directory from the start.
    qputenv("HOME", scratch().path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (scratch().path() + QStringLiteral("/config")).toUtf8());
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
