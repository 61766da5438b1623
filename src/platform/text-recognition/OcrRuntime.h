#pragma once

namespace quenlith {

// Tesseract's OpenMP runtime reads OMP_THREAD_LIMIT once, when the library is loaded (before
// main), and otherwise starts a thread per core that only spins here. Call first thing in
// main: when OMP_THREAD_LIMIT is unset it sets it to 1 and re-executes the program once with
// the same arguments. Returns only when no re-execution happened (the variable was already
// set, or exec failed), so the caller just carries on.
void ensureSingleThreadedOcrRuntime(int argc, char** argv);

// Moves the calling thread to the lowest scheduling class (SCHED_IDLE, else niceness 19).
// Qt's thread priorities have no effect on Linux, so the OCR thread lowers itself.
// Returns whether the thread's priority was lowered.
bool lowerCurrentThreadPriority();

} // namespace quenlith
