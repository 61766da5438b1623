#include "platform/text-recognition/OcrRuntime.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>

namespace quenlith {

void ensureSingleThreadedOcrRuntime(int argc, char** argv)
{
    // A limit the user set on purpose is kept; an exec that fails leaves us running as we are.
    if (std::getenv("OMP_THREAD_LIMIT") != nullptr || argc < 1 || argv == nullptr || argv[0] == nullptr) {
        return;
    }
    if (::setenv("OMP_THREAD_LIMIT", "1", 1) != 0) {
        return;
    }
    ::execv("/proc/self/exe", argv);
}

bool lowerCurrentThreadPriority()
{
    sched_param param {};
    param.sched_priority = 0;
    // With pid 0 both calls act on the calling thread only (Linux schedules threads).
    if (::sched_setscheduler(0, SCHED_IDLE, &param) == 0) {
        return true;
    }
    const auto tid = static_cast<id_t>(::syscall(SYS_gettid));
    return ::setpriority(PRIO_PROCESS, tid, 19) == 0;
}

} // namespace quenlith
