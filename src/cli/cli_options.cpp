/*
 * Turns the program's words into one checked request, or into an exit code with a message.
 * ParseCommandLine sorts the words, answers --help and --version, loads the saved settings when
 * asked, then lets TakeRequest fill the job. Each Take step returns nothing when its part is in
 * order and a refusal otherwise, and the first refusal ends the work. Where the settings can
 * supply a value, a given option wins over the saved one, and both go through the same kind of
 * checks. The order of the steps matters: the JAR step and the file checks read paths that an
 * earlier step has stored.
 */
#include "cli/cli_options.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <filesystem>
#include <ostream>
#include <string_view>
#include <tuple>
#include <vector>

#include "cli/argument_list.h"
#include "cli/help_text.h"
#include "cli/input_files.h"
#include "fsutil/file_system.h"
#include "fsutil/path_parts.h"
#include "fsutil/utf8_path.h"
#include "fsutil/windows_names.h"
#include "settings/field_limits.h"
#include "tiling/tile_choices.h"

namespace karvelo::cli {
namespace {

constexpr const char* kProgram = "karvelo-cli";

// The bounds of --threads and --max-memory (16 TiB).
constexpr int64_t kMostThreads = 1024;
// In bytes this is 2^44, so the bound still fits a 64-bit count once megabytes are shifted up by
// 20.
constexpr int64_t kMostMemoryMb = int64_t{1} << 24;

// Every name that the code below asks for with Given must stand here. A 0 means no short letter,
// and false marks a flag that takes no value; such a flag must never be passed to Value for a
// number or a path.
constexpr OptionName kOptionNames[] = {
    {"--output", 'o'},      {"--calibration", 'c'},
    {"--tile-width"},       {"--tile-height"},
    {"--depth"},            {"--jar"},
    {"--midlet-name"},      {"--from-settings", 0, false},
    {"--threads"},          {"--max-memory"},
    {"--quiet", 'q', false}, {"--help", 'h', false},
    {"--version", 0, false}, {"--crs"}};

// A reason to refuse the command line. ParseCommandLine puts the program's name before it and ends
// the line, so the message carries neither.
struct Usage {
  std::string message;
};

// A whole number from `least` to `most` in `text` (decimal, an optional sign), into `number`.
std::optional<Usage> TakeNumber(const char* what, const std::string& text, int64_t least,
                                int64_t most, int64_t& number) {
  // std::from_chars takes a minus but no plus, so a leading plus is stepped over by hand. It stops
  // at the first character that is no digit: "12x" leaves `stop` before the end and is refused as
  // no whole number.
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data() + (text.starts_with('+') ? 1 : 0), end,
                                             number);
  const bool whole = !text.empty() && error == std::errc() && stop == end;
  // `whole` is tested first because a failed parse does not store a value in `number`.
  if (whole && number >= least && number <= most) return std::nullopt;
  // A tile side is bounded only by its field: its range is said from the side it left.
  const bool open = most == INT32_MAX;
  // With bounds 0 and 1024, 2000 is answered "from 0 to 1024". A tile side of 3000000000 is told
  // only "at most 2147483647", and one of 0 only the lower bound.
  const std::string range =
      !open ? "from " + std::to_string(least) + " to " + std::to_string(most)
      : whole && number > most ? "at most " + std::to_string(most)
                               : "at least " + std::to_string(least);
  if (whole) return Usage{std::string(what) + " must be " + range + ", not " + text};
  return Usage{std::string(what) + " must be a whole number, " + range + ", not '" + text + "'"};
}

// The names between the separators of `path`, where Windows' rules for names hold; none
// elsewhere.
std::vector<std::string_view> PathParts(std::string_view path) {
  // The parts are views into the caller's text, which must outlive them. "maps/out" gives "maps"
  // and "out"; two separators in a row give an empty part between them, while one at the very end
  // adds none.
  std::vector<std::string_view> parts;
  if (!kWindowsNameRules) return parts;
  while (!path.empty()) {
    const size_t end = std::min(path.find_first_of(kPathSeparators), path.size());
    parts.push_back(path.substr(0, end));
    // After the last name there is no separator to skip, and end + 1 would pass the end of the
    // view, which remove_prefix does not allow.
    path.remove_prefix(std::min(end + 1, path.size()));
  }
  return parts;
}

// Checks one path field: not empty when required, absolute, within the record's limit.
std::optional<Usage> TakePath(const char* what, const std::string& given, bool required,
                              std::string& field) {
  // An empty optional path stays empty and returns here, before it could be made absolute: later
  // steps read an empty field as "not wanted".
  if (given.empty()) {
    if (required) return Usage{std::string(what) + " must not be empty"};
    field.clear();
    return std::nullopt;
  }
  // Checked as given: making the path full would take the device of a name such as "con"
  // and drop the dot a name ends in.
  for (const std::string_view part : PathParts(given)) {
    if (std::optional<std::string> problem = WindowsNameProblem(part)) {
      return Usage{std::string(what) + " '" + given + "': " + *problem};
    }
  }
  // The limit is tested on the absolute path, since that is the text the job stores. A short
  // relative name can therefore be refused when the working folder is deep.
  field = AbsolutePath(given);
  if (const std::optional<size_t> length = LengthPastLimit(field, kMaxPathChars)) {
    return Usage{std::string(what) + ": '" + field + "' is " + std::to_string(*length) +
                 " characters long; at most " + std::to_string(kMaxPathChars) + " are allowed"};
  }
  return std::nullopt;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  // "/maps/out/" becomes "/maps/out". The size test keeps "/" whole, and the test for a colon
  // keeps "C:\", which without its separator would mean the current folder of that drive.
  std::string text = sys::FullPath(path);
  // A trailing separator says nothing more; the run joins names itself. A root keeps its own
  // ("/", "C:\\", "\\\\?\\C:\\").
  while (text.size() > 1 && IsPathSeparator(text.back()) && text[text.size() - 2] != ':' &&
         !IsPathSeparator(text[text.size() - 2])) {
    text.pop_back();
  }
  return text;
}

std::string CliHelpText(int width, const std::string& settingsLocation) {
  // The defaults shown come from a freshly made job, so the help follows the record when a default
  // changes. Its depth must be one of the listed choices, because the result of FindDepthChoice is
  // used below without a test.
  const MapJob initial;
  const std::string& store = settingsLocation;
  const HelpEntry arguments[] = {
      {"SOURCE", "",
       "The map image: BMP, JPEG, PNG, GIF, TIFF, TGA, PCX, ICO, WBMP or WMF, recognised by its "
       "content. Required unless --from-settings finds one."}};
  // These entries are only text: a name accepted through kOptionNames is not shown until it has an
  // entry here too.
  const HelpEntry options[] = {
      {"-o, --output", "DIR",
       "The output folder, made when missing. Required unless --from-settings finds one."},
      {"-c, --calibration", "FILE",
       "The calibration file, copied into the output folder (default: none)."},
      {"--crs", "CRS",
       "The coordinate system of a source placed by a world file, or by GeoTIFF keys that name "
       "none: EPSG:<code>, or a file holding its WKT; it wins over the .prj file beside the "
       "source. Without --calibration, a georeferenced source gets NAME.map, made in the output "
       "folder (default: the .prj file)."},
      {"--tile-width", "N",
       "Tile width in pixels, at least 1 (default: " + std::to_string(initial.tileWidth) + ")."},
      {"--tile-height", "N",
       "Tile height in pixels, at least 1 (default: " + std::to_string(initial.tileHeight) +
           ")."},
      {"--depth", "DEPTH",
       "Tile colour depth in bits per pixel: " + DepthChoiceNames() +
           "; original keeps the source's depth (default: " +
           std::string(FindDepthChoice(initial.colourDepth)->name) + ")."},
      {"--jar", "VIEWER.jar",
       "A viewer JAR to rebuild with the map inside, written to the output folder (default: "
       "none). An empty name builds no JAR, whatever the settings hold."},
      {"--midlet-name", "NAME",
       "A new MIDlet name for the rebuilt JAR's manifest (default: the JAR keeps its own)."},
      {"--from-settings", "",
       "Take what no option gives (source, output folder, calibration file, tile size, depth, "
       "and the JAR with its MIDlet name) from the choices that the dialog saved in " +
           (store.empty() ? std::string("the settings file") : "'" + store + "'") + "."},
      {"--threads", "N",
       "Threads that lower and save tiles while the next ones are cut, from 0 to " +
           std::to_string(kMostThreads) +
           "; 1 does every step in turn on one thread (default: 0, one per core)."},
      {"--max-memory", "MB",
       "The memory budget in MB, from 1 to " + std::to_string(kMostMemoryMb) +
           ": the most a picture decoded whole (progressive JPEG, interlaced PNG and GIF, ICO, "
           "WBMP, WMF) may take, and four times the most one band of rows may take; larger "
           "pictures are refused before decoding (default: " +
           std::to_string(DecodeControl::kDefaultMemoryBudget >> 20) + ")."},
      {"-q, --quiet", "", "No progress bar and no summary; errors and warnings only."},
      {"-h, --help", "", "Show this help and exit."},
      {"--version", "", "Show the version and exit."}};
  // The sections refer to the two local arrays without copying them, so the help must be formatted
  // before this function returns.
  const HelpSection sections[] = {{"Arguments:", arguments}, {"Options:", options}};
  // FormatHelp prints the usage lines unwrapped, so they bring their own line breaks.
  return FormatHelp(
      {std::string("Usage: ") + kProgram + " SOURCE --output DIR [OPTION...]\n  or:  " +
           kProgram + " --from-settings [OPTION...]\n",
       "Cuts a map image into PNG tiles for the phone map viewer: writes the tiles to DIR/set, "
       "the tile list DIR/NAME.set, a copy of the calibration file and, with --jar, a rebuilt "
       "viewer JAR with the map inside.",
       sections,
       "Exit status: 0 completed; 1 failed or output incomplete; 2 usage error, or a run "
       "refused before cutting (a source, calibration file or viewer JAR that is missing, "
       "unreadable, empty or not of its kind); 130 stopped (Ctrl-C stops before the next tile; "
       "a second Ctrl-C ends at once)."},
      width);
}

namespace {

// Added to a refusal when the value was saved rather than typed, so that the user does not look
// for it among the words.
constexpr const char* kFromStore = " (from the settings)";

// What the words say, and what no option gives: the saved settings with --from-settings,
// otherwise a fresh record (whose texts are empty).
struct Choices {
  // The words and the store are held by reference and must outlive this object.
  Choices(const ArgumentList& words, const SettingsStore& store) : list(words), settings(store) {}

  const ArgumentList& list;
  const SettingsStore& settings;
  bool fromSettings = false;
  // Keeps its initial values when --from-settings is absent or the settings cannot be read, so
  // later steps can use it without asking which case holds.
  SavedSettings saved;
  std::vector<OverlongSetting> overlong;

  bool Given(std::string_view name) const { return list.options.contains(name); }
  // Call only after Given has returned true for the same name: the result of find is used without
  // a test.
  const std::string& Value(std::string_view name) const { return list.options.find(name)->second; }
};

// A failed load is a warning, not a refusal. The run goes on with a fresh record whose paths are
// empty, so SOURCE and --output must then come from the words.
void LoadSaved(Choices& choices, std::ostream& err) {
  choices.fromSettings = choices.Given("--from-settings");
  if (!choices.fromSettings) return;
  const std::string location = choices.settings.Location();
  Result<LoadedSettings> loaded = choices.settings.Load(OverlongTexts::kList);
  if (!loaded) {
    err << kProgram << ": warning: cannot read the settings '" << location
        << "': " << loaded.error().detail << "; using the defaults\n";
    return;
  }
  // Only these two members are moved out; the warnings stay in `loaded` for the loop below.
  choices.saved = std::move(loaded->settings);
  choices.overlong = std::move(loaded->overlong);
  for (const std::string& warning : loaded->warnings) {
    err << kProgram << ": warning: settings '" << location << "': " << warning << "\n";
  }
}

// A saved text too long for its field loads as empty; one that the run would take is refused
// with its length rather than taken for missing.
std::optional<Usage> OverlongProblem(const Choices& choices, const char* what,
                                     const char* valueName) {
  // Without --from-settings this list is empty, so no problem is found. A stored length of 0 means
  // that the length is not known, and the message then gives only the limit.
  for (const OverlongSetting& stored : choices.overlong) {
    if (stored.name != valueName) continue;
    const std::string length = stored.length == 0
                                   ? "longer than its field"
                                   : std::to_string(stored.length) + " characters long";
    return Usage{std::string(what) + " in the settings (" + stored.name + ") is " + length +
                 "; at most " + std::to_string(stored.limit) + " are allowed"};
  }
  return std::nullopt;
}

// These three values come from the words alone, never from the saved settings. What is not given
// keeps the default that CliRequest sets.
std::optional<Usage> TakeLimits(const Choices& choices, CliRequest& request) {
  request.quiet = choices.Given("--quiet");
  int64_t number = 0;
  if (choices.Given("--threads")) {
    if (std::optional<Usage> usage = TakeNumber("--threads", choices.Value("--threads"), 0,
                                                kMostThreads, number)) {
      return usage;
    }
    // TakeNumber has held the value between 0 and 1024, so the cast loses nothing.
    request.threads = static_cast<unsigned>(number);
  }
  if (choices.Given("--max-memory")) {
    if (std::optional<Usage> usage = TakeNumber("--max-memory", choices.Value("--max-memory"), 1,
                                                kMostMemoryMb, number)) {
      return usage;
    }
    request.maxMemoryMb = static_cast<uint64_t>(number);
  }
  return std::nullopt;
}

// One path field of the record: where the run finds it and where it comes from.
struct PathField {
  // Besides naming the field in messages, this text is compared in TakePaths and InputsProblem to
  // single out "SOURCE", "--output" and "--jar". A changed spelling must be changed there too.
  const char* what;
  const char* valueName;  // in the settings
  // Kept apart from the text because an option may be given empty: --jar "" counts as given, and
  // so overrides a saved JAR.
  bool isGiven;
  std::string given;
  std::string saved;
  bool required;
  // Points into the caller's job or its local JAR path, which must stay in place as long as the
  // list is used.
  std::string* field;
};

// Collects both candidates for each path without judging them; TakePaths chooses and stores. The
// order of the entries is the order of complaint, so a missing source is reported before a missing
// output folder.
std::vector<PathField> PathFields(const Choices& choices, MapJob& job, std::string& jarPath) {
  const auto given = [&](const char* name) {
    return choices.Given(name) ? choices.Value(name) : std::string();
  };
  const ArgumentList& list = choices.list;
  const SavedSettings& saved = choices.saved;
  // The saved JAR path counts only when the saved choice is to rebuild the JAR.
  const std::string savedJar = saved.mapsInJar ? saved.jarPath : std::string();
  return {
      {"SOURCE", "SrcPath", !list.operands.empty(),
       list.operands.empty() ? std::string() : list.operands.front(), saved.srcPath, true,
       &job.source},
      {"--output", "OutPath", choices.Given("--output"), given("--output"), saved.outPath, true,
       &job.outputFolder},
      {"--calibration", "CalibrPath", choices.Given("--calibration"), given("--calibration"),
       saved.calibrPath, false, &job.calibration},
      {"--jar", "JARPath", choices.Given("--jar"), given("--jar"), savedJar, false,
       &jarPath}};
}

std::optional<Usage> TakePaths(const Choices& choices, const std::vector<PathField>& paths) {
  for (const PathField& path : paths) {
    // An overlong JAR path in the settings matters only when the saved choice is to rebuild the
    // JAR; otherwise it must not stop the run.
    const bool savedCounts =
        std::string_view(path.what) != "--jar" || choices.saved.mapsInJar;
    // This comes before the test for a required path: an overlong text has loaded as empty, and
    // would otherwise be reported as absent.
    if (!path.isGiven && savedCounts) {
      if (std::optional<Usage> usage = OverlongProblem(choices, path.what, path.valueName)) {
        return usage;
      }
    }
    if (!path.isGiven && path.required && path.saved.empty()) {
      return Usage{std::string(path.what) + " is required" +
                   (choices.fromSettings ? " (the settings hold none)" : "")};
    }
    // A given path is taken even when empty, and never falls back to the saved one. An empty
    // --output is thus refused by TakePath, while an empty --jar or --calibration clears its
    // field.
    if (std::optional<Usage> usage = TakePath(path.what, path.isGiven ? path.given : path.saved,
                                              path.required, *path.field)) {
      return Usage{usage->message + (path.isGiven ? "" : kFromStore)};
    }
  }
  return std::nullopt;
}

std::optional<Usage> TakeTileSides(const Choices& choices, MapJob& job) {
  // Both sides follow the same rule: a given number is parsed and checked, a saved one is checked
  // as it stands. The upper bound INT32_MAX lets the cast below keep the value, and also selects
  // the one-sided wording in TakeNumber.
  for (const auto& [name, field, savedSide] :
       {std::tuple{"--tile-width", &job.tileWidth, choices.saved.tileWidth},
        std::tuple{"--tile-height", &job.tileHeight, choices.saved.tileHeight}}) {
    if (choices.Given(name)) {
      int64_t number = 0;
      if (std::optional<Usage> usage =
              TakeNumber(name, choices.Value(name), kMinTileSide, INT32_MAX, number)) {
        return usage;
      }
      *field = static_cast<int32_t>(number);
    } else if (!IsTileSideUsable(savedSide)) {
      return Usage{std::string(name) + " must be at least 1, not " + std::to_string(savedSide) +
                   kFromStore};
    } else {
      *field = savedSide;
    }
  }
  return std::nullopt;
}

// The option is looked up by its name and the saved depth by its number, but both must lead to an
// entry of the same list of choices.
std::optional<Usage> TakeDepth(const Choices& choices, MapJob& job) {
  if (choices.Given("--depth")) {
    const DepthChoice* depthChoice = FindDepthChoiceByName(choices.Value("--depth"));
    if (depthChoice == nullptr) {
      return Usage{"--depth must be " + DepthChoiceNames() + ", not '" +
                   choices.Value("--depth") + "'"};
    }
    job.colourDepth = depthChoice->value;
    return std::nullopt;
  }
  // A depth that no list offers can only come from an edited settings file.
  if (FindDepthChoice(choices.saved.tileColorDepth) == nullptr) {
    return Usage{"--depth must be " + DepthChoiceNames() + ", not " +
                 std::to_string(choices.saved.tileColorDepth) + kFromStore};
  }
  job.colourDepth = choices.saved.tileColorDepth;
  return std::nullopt;
}

// The JAR step, when there is a JAR to rebuild, with its MIDlet name.
std::optional<Usage> TakeJar(const Choices& choices, const std::string& jarPath, MapJob& job) {
  // `jarPath` is already settled by TakePaths, so a path from the settings counts here as well:
  // --midlet-name can rename a saved JAR without --jar being given.
  const bool withJar = !jarPath.empty();
  const bool nameGiven = choices.Given("--midlet-name");
  if (nameGiven && !withJar) return Usage{"--midlet-name needs --jar"};
  // A saved name without a JAR is dropped silently, whereas a typed one was refused above.
  const std::string midletName = nameGiven  ? choices.Value("--midlet-name")
                                 : withJar ? choices.saved.midletName
                                           : std::string();
  // Checked only when the saved name would be used; a typed name hides an overlong saved one.
  if (!nameGiven && withJar) {
    if (std::optional<Usage> usage = OverlongProblem(choices, "--midlet-name", "MidletName")) {
      return usage;
    }
  }
  const std::string nameSource = nameGiven ? "" : kFromStore;
  if (const std::optional<size_t> length = LengthPastLimit(midletName, kMaxMidletNameChars)) {
    return Usage{"--midlet-name is " + std::to_string(*length) + " characters long; at most " +
                 std::to_string(kMaxMidletNameChars) + " are allowed" + nameSource};
  }
  // The name becomes one manifest line: a line break would add lines of its own.
  if (midletName.find_first_of("\r\n") != std::string::npos) {
    return Usage{"--midlet-name must not contain a line break" + nameSource};
  }
  // Without a JAR path the job's JAR part is left as it was, and an empty name is passed on as it
  // is.
  if (withJar) job.jar = JarPart{jarPath, midletName};
  return std::nullopt;
}

// Nothing is made for a source that cannot be cut, and the run reads the calibration file
// and the viewer JAR only after cutting the map: every file it cannot use is refused now,
// before anything is written.
std::optional<Usage> InputsProblem(const std::vector<PathField>& paths) {
  // The paths are read back through `field`, so TakePaths must have filled them.
  for (const PathField& path : paths) {
    const std::string_view what = path.what;
    const std::string& file = *path.field;
    // An empty path is an optional file that nobody asked for, and the output folder need not
    // exist yet.
    if (file.empty() || what == "--output") continue;
    std::optional<std::string> problem;
    if (what == "SOURCE") {
      problem = SourceProblem(file);
    } else {
      problem = UnreadableFileProblem(file);
      // The zip test runs only on a file already found regular and readable, so that the plainer
      // reason is reported first.
      if (!problem && what == "--jar") problem = NotZipProblem(file);
    }
    if (problem) {
      const std::string named = what == "SOURCE" ? "source" : path.what;
      return Usage{named + " '" + file + "' " + *problem + (path.isGiven ? "" : kFromStore)};
    }
  }
  return std::nullopt;
}

// --crs: "EPSG:<code>" as it is, or a WKT file's path made absolute.
std::optional<Usage> TakeCrs(const Choices& choices, MapJob& job) {
  if (!choices.Given("--crs")) return std::nullopt;
  const std::string& given = choices.Value("--crs");
  // Only ASCII letters are raised, whatever the locale, so "epsg:4326" is recognised and stored as
  // "EPSG:4326". A text shorter than five characters is simply taken whole.
  std::string prefix = given.substr(0, 5);
  std::transform(prefix.begin(), prefix.end(), prefix.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  if (prefix == "EPSG:") {
    const std::string code = given.substr(5);
    // Nine digits give at most 999999999, which fits a signed 32-bit number. An empty code or a
    // sign is refused; whether the code names a known system is not checked here.
    const bool digits = !code.empty() && code.size() <= 9 &&
                        code.find_first_not_of("0123456789") == std::string::npos;
    if (!digits) return Usage{"--crs must be EPSG:<code> or a WKT file, not '" + given + "'"};
    job.crs = "EPSG:" + code;
    return std::nullopt;
  }
  // Caught before TakePath so that the message names both accepted forms.
  if (given.empty()) return Usage{"--crs must be EPSG:<code> or a WKT file, not empty"};
  if (std::optional<Usage> usage = TakePath("--crs", given, true, job.crs)) return usage;
  // Only readability is tested; the WKT itself is not examined at this point.
  if (std::optional<std::string> problem = UnreadableFileProblem(job.crs)) {
    return Usage{"--crs '" + job.crs + "' " + *problem};
  }
  return std::nullopt;
}

// The run's record from the sorted words, or the first reason to refuse them.
std::optional<Usage> TakeRequest(const Choices& choices, CliRequest& request) {
  MapJob& job = request.job;
  std::string jarPath;
  // The list is built first but holds only candidates and addresses. TakePaths writes through
  // them, and only then do `jarPath` and the job's paths have values for TakeJar and
  // InputsProblem. A refusal leaves the request partly filled, and the caller drops it.
  const std::vector<PathField> paths = PathFields(choices, job, jarPath);
  if (std::optional<Usage> usage = TakeLimits(choices, request)) return usage;
  if (std::optional<Usage> usage = TakePaths(choices, paths)) return usage;
  if (std::optional<Usage> usage = TakeTileSides(choices, job)) return usage;
  if (std::optional<Usage> usage = TakeDepth(choices, job)) return usage;
  if (std::optional<Usage> usage = TakeJar(choices, jarPath, job)) return usage;
  if (std::optional<Usage> usage = InputsProblem(paths)) return usage;
  return TakeCrs(choices, job);
}

}  // namespace

std::optional<CliRequest> ParseCommandLine(int argc, const char* const* argv,
                                           const SettingsStore& settings, std::ostream& out,
                                           std::ostream& err, int& exitCode, int helpWidth) {
  // For words that are wrong in themselves: it adds the pointer to --help, which the refusals from
  // TakeRequest go without.
  auto misused = [&](const std::string& message) {
    err << kProgram << ": " << message << "\n"
        << "Run '" << kProgram << " --help' for the options.\n";
    exitCode = kExitUsage;
    return std::nullopt;
  };
  // An argc of 0 is caught too; the range built from argv + 1 below would otherwise run backwards.
  if (argc <= 1) {
    return misused(std::string("no map given; the least to say is '") + kProgram +
                   " SOURCE --output DIR'");
  }
  const std::vector<std::string> words(argv + 1, argv + argc);
  const ArgumentList list = SortArguments(words, kOptionNames);
  // Help is answered before the operands are counted and before any setting or file is read, so
  // "--help a b" still prints it. It also wins over --version, but not over an error in the words.
  if (list.error.empty() && list.options.contains("--help")) {
    out << CliHelpText(helpWidth, settings.Location());
    exitCode = kExitCompleted;
    return std::nullopt;
  }
  if (list.error.empty() && list.options.contains("--version")) {
    out << kProgram << " " << KARVELO_VERSION << "\n";
    exitCode = kExitCompleted;
    return std::nullopt;
  }
  if (!list.error.empty()) return misused(list.error);
  if (list.operands.size() > 1) {
    return misused("one map at a time: '" + list.operands[1] + "' follows the source '" +
                   list.operands[0] + "'");
  }

  Choices choices(list, settings);
  // Must run before TakeRequest, which builds its list of paths from the saved values.
  LoadSaved(choices, err);
  CliRequest request;
  if (std::optional<Usage> usage = TakeRequest(choices, request)) {
    err << kProgram << ": " << usage->message << "\n";
    exitCode = kExitUsage;
    return std::nullopt;
  }
  // `exitCode` is left untouched on this path; it has a meaning only when nothing is returned.
  return request;
}

}  // namespace karvelo::cli
