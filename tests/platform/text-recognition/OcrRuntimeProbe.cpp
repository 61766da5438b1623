// Child program of the runtime tests: prints its argument list and thread limit after the
// single-threaded runtime check, so the test sees whether it was re-executed.
#include "platform/text-recognition/OcrRuntime.h"

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    // Counts executions through the environment: 1 for the first run, 2 after one re-exec.
    const char* runs = std::getenv("QUENLITH_PROBE_RUNS");
    const int run = (runs ? std::atoi(runs) : 0) + 1;
    char text[16];
    std::snprintf(text, sizeof text, "%d", run);
    ::setenv("QUENLITH_PROBE_RUNS", text, 1);

    quenlith::ensureSingleThreadedOcrRuntime(argc, argv);

    const char* limit = std::getenv("OMP_THREAD_LIMIT");
    std::printf("runs=%d limit=%s args=", run, limit ? limit : "unset");
    for (int i = 1; i < argc; ++i) {
        std::printf("%s%s", i > 1 ? "," : "", argv[i]);
    }
    std::printf("\n");
    return 0;
}
