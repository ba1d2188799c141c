/*
 * Looks for a JAD beside the viewer JAR, rewrites its text for the new JAR and writes the result
 * into the output folder under the JAD's own file name. Candidate paths are tried in order, and
 * the first one not reported as absent settles the search, even if it turns out unusable. Trouble
 * with the old JAD ends in a notice, while a new JAR whose size cannot be read or a new JAD that
 * cannot be written fails the JAR step.
 */
#include "run/jad_step.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/name_fold.h"
#include "fsutil/path_parts.h"
#include "fsutil/replacing_file.h"
#include "package/jad.h"

namespace karvelo {
namespace {

// ".jad" in the letter case of `jarExtension` (".JAR" -> ".JAD", ".Jar" -> ".Jad"); ".jad"
// for an extension of another length.
std::string JadExtensionLike(std::string_view jarExtension) {
  std::string extension = ".jad";
  if (jarExtension.size() != extension.size()) return extension;
  // Starts past the dot and copies the case letter by letter: ".jAr" gives ".jAd", since only its
  // second letter is upper case.
  for (size_t i = 1; i < extension.size(); ++i) {
    const char c = jarExtension[i];
    if (c >= 'A' && c <= 'Z') extension[i] = static_cast<char>(extension[i] - 'a' + 'A');
  }
  return extension;
}

// The paths the viewer's JAD may have, in the order they are tried. A system that ignores
// letter case finds the first whatever the JAD's spelling.
std::vector<std::string> JadCandidates(const std::string& viewerJar) {
  const std::string_view name = FileNamePart(viewerJar);
  // Searched in the file name alone, so a dot in a folder name is not taken for the extension. A
  // name without a dot keeps its whole path as the stem.
  const size_t dot = name.rfind('.');
  const std::string_view extension = dot == std::string_view::npos ? "" : name.substr(dot);
  const std::string stem = viewerJar.substr(0, viewerJar.size() - extension.size());
  std::vector<std::string> paths;
  for (const std::string& jadExtension :
       {JadExtensionLike(extension), std::string(".jad"), std::string(".JAD")}) {
    std::string path = stem + jadExtension;
    // For "Map.JAR" the first and third spellings are both "Map.JAD"; the repeat is dropped,
    // leaving "Map.JAD" and "Map.jad".
    if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
  }
  return paths;
}

std::string SkipNotice(const std::string& path, const std::string& what) {
  return "the viewer's JAD '" + path + "' " + what + "; no new JAD was written";
}

struct ViewerJad {
  std::string path;
  std::string text;  // at most kMostJadBytes + 1 bytes: RewriteJad refuses a longer one
};

// The viewer's JAD; nothing when there is none, or when it cannot be read (a notice then).
std::optional<ViewerJad> ReadViewerJad(RunContext& run) {
  for (const std::string& path : JadCandidates(run.job.jar->viewerJar)) {
    sys::FileStatus status;
    Result<UniqueFd> opened = OpenRegularToRead(path, &status);
    // Only an absent file moves on to the next spelling; other errors, such as a refused
    // permission, fall through to the notice below.
    if (!opened && (opened.error().systemError == ENOENT ||
                    opened.error().systemError == ENOTDIR)) {
      continue;
    }
    if (opened && status.size > kMostJadBytes) {
      run.outcome.notices.push_back(
          SkipNotice(path, "is not used: it holds " + std::to_string(status.size) +
                               " bytes; a JAD may hold at most " + std::to_string(kMostJadBytes)));
      return std::nullopt;
    }
    Result<std::string> text = opened ? ReadUpTo(opened->get(), kMostJadBytes, path)
                                      : Result<std::string>(std::move(opened).error());
    if (!text) {
      run.outcome.notices.push_back(SkipNotice(path, "cannot be read: " + text.error().detail));
      return std::nullopt;
    }
    return ViewerJad{path, std::move(*text)};
  }
  return std::nullopt;
}

}  // namespace

void WriteJadOfNewJar(RunContext& run, const JarRebuildOutcome& jar) {
  sys::FileStatus built;
  const bool sized = sys::StatusOfPath(jar.jarPath, built);
  // Kept at once, because reading the JAD below can change errno before the failure is reported.
  const int statError = errno;
  if (sized) run.outcome.jarSize = built.size;
  std::optional<ViewerJad> viewerJad = ReadViewerJad(run);
  if (!viewerJad) return;
  const std::string jadName(FileNamePart(viewerJad->path));
  const std::string newJad = JoinPath(run.job.outputFolder, jadName);
  // A calibration file named like the JAD was copied there already: it is the map's, and stays.
  const std::string& copy = run.plan.calibrationCopy;
  // Compared without letter case, since on a system that ignores it "Map.jad" and "MAP.JAD" are
  // one file and the write would replace the copy.
  if (!copy.empty() && SameNameIgnoringCase(FileNamePart(copy), jadName)) {
    run.outcome.notices.push_back(SkipNotice(
        viewerJad->path, "would replace the calibration file copied as '" + copy + "'"));
    return;
  }
  const auto fail = [&](const std::string& why) {
    run.Fail(RunStep::Jar, newJad, "cannot write the new JAD '" + newJad + "': " + why);
  };
  // Reported only now: without a viewer JAD to rewrite, an unreadable size does not fail the step.
  if (!sized) {
    return fail("cannot read the size of the new JAR '" + jar.jarPath +
                "': " + SystemError(jar.jarPath, statError).detail);
  }
  const NewJar newJar{built.size, std::string(FileNamePart(jar.jarPath)),
                      run.job.jar->midletName, jar.manifest};
  Result<JadRewrite> rewrite = RewriteJad(viewerJad->text, newJar);
  if (!rewrite) {
    run.outcome.notices.push_back(SkipNotice(viewerJad->path, "is not used: " +
                                                                  rewrite.error().detail));
    return;
  }
  if (Result<void> written = WriteWholeFile(newJad, rewrite->text); !written) {
    return fail(written.error().detail);
  }
  // Set only after the write succeeded, so a refused or failed JAD leaves no path in the outcome.
  run.outcome.jadPath = newJad;
  for (const std::string& attribute : rewrite->added) {
    run.outcome.notices.push_back(DescribeJadAddition(jadName, attribute));
  }
  for (const JadMismatch& mismatch : rewrite->mismatches) {
    run.outcome.notices.push_back(DescribeJadMismatch(jadName, mismatch));
  }
}

}  // namespace karvelo
