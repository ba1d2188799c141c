// The command line of karvelo-cli, turned into the job of one run.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>

#include "imagekit/decoders/decoder.h"
#include "run/map_job.h"
#include "settings/settings_store.h"

namespace karvelo::cli {

inline constexpr int kExitCompleted = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitStopped = 130;

struct CliRequest {
  MapJob job;  // paths absolute, every field within its limits
  bool quiet = false;
  unsigned threads = 0;  // 0: one per core
  uint64_t maxMemoryMb = DecodeControl::kDefaultMemoryBudget >> 20;  // --max-memory
};

// Parses and checks the arguments, and the files named by them that can be checked before
// anything is written. Returns the request, or nothing with `exitCode` set: 0 after --help
// (laid out for `helpWidth` columns) or --version (printed to `out`), 2 after a usage error
// or a file refused (one line to `err`, and a pointer to --help when the words themselves
// were wrong). --from-settings reads `settings`.
std::optional<CliRequest> ParseCommandLine(int argc, const char* const* argv,
                                           const SettingsStore& settings, std::ostream& out,
                                           std::ostream& err, int& exitCode, int helpWidth = 80);

// The text of --help at `width` columns; `settingsLocation` is where the settings are kept.
std::string CliHelpText(int width, const std::string& settingsLocation);

// `path` made absolute against the working folder as the system takes it (sys::FullPath),
// without a trailing separator past its root.
std::string AbsolutePath(const std::string& path);

}  // namespace karvelo::cli
