// The run's shared state that lives as long as the program.
#pragma once

#include <atomic>
#include <string>

namespace karvelo {

// Set by Stop; polled by the run before each tile only.
extern std::atomic<bool> g_stopRequested;
// Full path of the current run's tile list file; read by the JAR rebuild.
extern std::string g_tileListPath;

}  // namespace karvelo
