/*
 * Turns the stage and Error of a failed rebuild into one line of text. DescribeJarFailure picks
 * the sentence by stage and leaves the reason to the narrower describers. Those branch on kSystem:
 * a system error's detail is only the reason, so a verb and mostly the path go in front, while any
 * other code's detail is passed on as it stands. Nothing is kept between calls; the text depends
 * on the arguments alone.
 */
#include "package/jar_failure.h"

namespace karvelo {
namespace {

// Escapes nothing, so names taken from an archive go through Printable first.
std::string Quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted.append(1, '\'').append(text).append(1, '\'');
  return quoted;
}

// "<verb> '<path>': <reason>", the form of every failed call of the system here.
std::string SystemWords(std::string_view verb, const Error& error) {
  return std::string(verb) + " " + Quoted(error.path) + ": " + error.detail;
}

// Shared by the four name stages, whose messages then differ only in the verb.
constexpr std::string_view kNamePrefix =
    "cannot give the manifest META-INF/MANIFEST.MF the MIDlet name: ";

}  // namespace

std::string Printable(std::string_view text) {
  std::string shown(text);
  for (char& c : shown) {
    // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20; the cast
    // keeps UTF-8 names whole. A line feed (0x0A) becomes '?', so the message stays on one line.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return shown;
}

std::string DescribeWriterError(const Error& error, std::string_view source) {
  if (error.code != ErrorCode::kSystem) return error.detail;
  // The path tells a source that would not open from a failed archive write. Without the empty
  // check, an Error with no path would match the default source.
  if (!source.empty() && error.path == source) return SystemWords("cannot open", error);
  return error.detail.empty() ? "write failed" : "write failed: " + error.detail;
}

std::string DescribeExtractError(const Error& error, bool extracted) {
  if (error.code != ErrorCode::kSystem) return error.detail;
  return SystemWords(extracted ? "cannot write" : "cannot create", error);
}

std::string DescribeJarFailure(const JarFailure& failure) {
  const Error& error = failure.error;
  const bool system = error.code == ErrorCode::kSystem;
  switch (failure.stage) {
    case JarStage::kRefused:
      return error.detail;
    case JarStage::kOutputFolder:
      return "cannot make the output folder " + Quoted(failure.subject);
    case JarStage::kWorkFolder:
      return "cannot make a temporary folder in " + Quoted(failure.subject) + ": " + error.detail;
    case JarStage::kViewer:
      // A detail that is no system reason completes "is", as in "'/a/v.jar' is not a zip archive".
      return "cannot read the viewer JAR: " + (system ? SystemWords("cannot open", error)
                                                      : Quoted(error.path) + " is " + error.detail);
    case JarStage::kReplaces:
      // The detail here is no reason but the file at risk, such as "the tile list".
      return "the new JAR " + Quoted(failure.subject) + " would replace " + error.detail;
    case JarStage::kNewJar:
      // Nothing made names the new JAR; a temporary file that could not be written, itself.
      return "cannot create the new JAR: " + SystemWords(error.path == failure.subject
                                                             ? "cannot create a file beside"
                                                             : "cannot write",
                                                         error);
    case JarStage::kEntry:
      return "the new JAR " + Quoted(failure.subject) + " cannot take " +
             Quoted(Printable(failure.entry)) + ": " + DescribeWriterError(error);
    case JarStage::kManifestEntry:
    case JarStage::kManifestCut:
      // The stage supplies the flag: after a cut the copy exists, so a system error means writing,
      // not creating.
      return "the viewer JAR's manifest " + Quoted(Printable(failure.entry)) + " cannot be read: " +
             DescribeExtractError(error, failure.stage == JarStage::kManifestCut);
    case JarStage::kNameOpen:
      return std::string(kNamePrefix) + SystemWords("cannot open", error);
    case JarStage::kNameCreate:
      return std::string(kNamePrefix) + SystemWords("cannot create a file beside", error);
    case JarStage::kNameRead:
      return std::string(kNamePrefix) + SystemWords("cannot read", error);
    case JarStage::kNameWrite:
      return std::string(kNamePrefix) + SystemWords("cannot write", error);
    case JarStage::kFinish:
      // The archive is whole and only its rename failed: that names the new JAR itself.
      return "cannot finish the new JAR " + Quoted(failure.subject) + ": " +
             (system && error.path == failure.subject
                  ? "cannot rename the finished archive into place: " + error.detail
                  : DescribeWriterError(error));
  }
  // Reached only if the stage is none of the enumerators; with no default above, compilers can
  // warn of a stage left without words.
  return error.detail;
}

}  // namespace karvelo
