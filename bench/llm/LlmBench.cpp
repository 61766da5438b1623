// Cloud model client figures: stream parser throughput (bytes/s) fed in 1-byte and 16-byte
// pieces, as the stream loop hands them over, and building a request that carries a 3 MB
// inline image.
#include "llm/GeminiClient.h"
#include "llm/GeminiStreamParser.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

using namespace quenlith;

namespace {

// A realistic stream: text and thought parts with multi-byte characters, a function call.
QByteArray streamBody()
{
    // A JSON array of 400 objects separated by ",\r\n", the framing the parser has to split.
    QByteArray body = "[";
    for (int i = 0; i < 400; ++i) {
        // The non-ASCII characters take several bytes in UTF-8, so with 1-byte pieces the parser
        // receives characters split across calls.
        Json part = {{"text", "Die Grüße 😀 und «Zitate» {\"json\": [1, 2]} — Stück " + std::to_string(i)}};
        // Every fifth part, i = 0, 5, 10 and so on, is marked as a thought.
        if (i % 5 == 0) {
            part["thought"] = true;
        }
        Json object = {{"candidates", Json::array({{{"content", {{"role", "model"}, {"parts", Json::array({part})}}}}})}};
        // i = 49, 99, ... 399 replace eight objects with a function call; none of these is
        // divisible by 5, so 80 thought parts remain.
        if (i % 50 == 49) {
            // The query string holds a brace and a comma, and a null argument appears, so
            // splitting on those characters outside JSON strings would break the object.
            object = {{"candidates", Json::array({{{"content", {{"role", "model"}, {"parts", Json::array({{{"functionCall",
                {{"name", "search"}, {"args", {{"query", "a, b} c"}, {"limit", 5}, {"none", nullptr}}}}}}})}}}}})}};
        }
        if (i > 0) {
            body += ",\r\n";
        }
        body += json::dump(object);
    }
    body += "]";
    return body;
}

void feedInPieces(benchmark::State& state, qsizetype pieceSize)
{
    const QByteArray body = streamBody();
    qint64 chunks = 0;
    for (auto _ : state) {
        // A fresh parser each iteration, so no buffered bytes carry over between runs.
        GeminiStreamParser parser;
        for (qsizetype offset = 0; offset < body.size(); offset += pieceSize) {
            // min shortens the last piece: a body of 1000 bytes fed in 16-byte pieces ends with an
            // 8-byte piece.
            chunks += parser.parse(QByteArrayView(body.constData() + offset, std::min(pieceSize, body.size() - offset))).size();
        }
    }
    benchmark::DoNotOptimize(chunks);
    // Each iteration consumes the whole body once, so throughput is iterations times the body
    // size.
    state.SetBytesProcessed(state.iterations() * body.size());
}

void BM_StreamParser1BytePieces(benchmark::State& state)
{
    feedInPieces(state, 1);
}
BENCHMARK(BM_StreamParser1BytePieces)->Unit(benchmark::kMillisecond);

void BM_StreamParser16BytePieces(benchmark::State& state)
{
    feedInPieces(state, 16);
}
BENCHMARK(BM_StreamParser16BytePieces)->Unit(benchmark::kMillisecond);

void BM_BuildRequestWith3MBImage(benchmark::State& state)
{
    // 3 MiB is 3145728 bytes; divided by 3 and times 4 gives 4194304 characters, the base64 length
    // of that much data.
    const std::string image((3 * 1024 * 1024) / 3 * 4, 'A'); // base64 text of 3 MB of JPEG
    const Json contents = Json::array({{{"role", "user"},
                                        {"parts", Json::array({{{"text", "Describe this screenshot."}},
                                                               {{"inline_data", {{"mime_type", "image/jpeg"}, {"data", image}}}}})}}});
    GeminiClientDependencies deps;
    GeminiClient client(QStringLiteral("bench-key"), QStringLiteral("https://example.invalid/v1beta"),
                        QStringLiteral("gemini-2.5-flash"), 90, 1, deps);
    qint64 bytes = 0;
    for (auto _ : state) {
        const GeminiRequest request = client.buildRequest(QStringLiteral("generateContent"), QStringLiteral("Summarise."),
                                                          contents, false, true, std::nullopt, 0.2, std::nullopt, 0,
                                                          std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        // Summing the body sizes keeps the result in use and gives the byte count for throughput.
        bytes += request.body.size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BuildRequestWith3MBImage)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
