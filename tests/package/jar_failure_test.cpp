/*
 * Checks the sentences made from a failed JAR step, without running one. Each row hands
 * DescribeJarFailure a stage, an Error, a subject and an entry name, and expects one exact
 * sentence back. The stage picks the frame of the sentence, while the path inside the Error can
 * change its inner part, so several stages appear twice with different paths. DescribeWriterError
 * is checked separately on the same distinction between a source file and the archive being
 * written.
 */
#include "package/jar_failure.h"

#include <gtest/gtest.h>

#include <string>

namespace karvelo {
namespace {

// The system error number is the same 5 for each error made here while the words differ, so the
// expected sentences have to come from the words and not from the number.
Error System(std::string path, std::string words) {
  return Error{ErrorCode::kSystem, std::move(path), std::move(words), 5};
}

// The words a user reads for each way the JAR step fails, as the command line and the dialog
// have always shown them.
TEST(DescribeJarFailure, WordsEveryStageAsBefore) {
  const std::string jar = "/out/viewer.jar";
  // The temporary archive beside the final name. Which of the two paths an error carries decides
  // the sentence: at kNewJar the final path reads as "cannot create a file beside", this one as
  // "cannot write"; at kFinish the final path means that the rename failed, this one that a write
  // did.
  const std::string temp = "/out/.viewer.jar.0123abcd.part";
  const std::string copy = "/out/tmp/MANIFEST.MF";
  // The shared start of the sentences for the four kName stages, which differ only in the action
  // that failed: open, create, read or write.
  const std::string name = "cannot give the manifest META-INF/MANIFEST.MF the MIDlet name: ";
  const struct {
    JarStage stage;
    Error error;
    // What the sentence is about: the output folder for the two folder stages, the new JAR from
    // kViewer on. It can differ from the error's own path, as at kWorkFolder, where the error
    // names the temporary folder and the sentence names '/out'.
    std::string subject;
    // The name inside the archive, empty where no entry is involved. A control character in it is
    // shown as '?', so "a\x01.class" reads 'a?.class'.
    std::string entry;
    // Not every part of the error reaches the user: at kOutputFolder the system's words
    // "Permission denied" are dropped. An empty detail also drops the colon before it, which
    // leaves plain "write failed".
    std::string words;
  } cases[] = {
      {JarStage::kRefused, MakeError(ErrorCode::kRefused, "", "no output folder given"), "", "",
       "no output folder given"},
      {JarStage::kOutputFolder, System("/out", "Permission denied"), "/out", "",
       "cannot make the output folder '/out'"},
      {JarStage::kWorkFolder, System("/out/.tmp.01234567.part", "No space left on device"), "/out",
       "", "cannot make a temporary folder in '/out': No space left on device"},
      {JarStage::kViewer, System("/v.jar", "No such file or directory"), jar, "",
       "cannot read the viewer JAR: cannot open '/v.jar': No such file or directory"},
      {JarStage::kViewer, MakeError(ErrorCode::kFormat, "/v.jar", "not a zip archive"), jar, "",
       "cannot read the viewer JAR: '/v.jar' is not a zip archive"},
      {JarStage::kReplaces, MakeError(ErrorCode::kRefused, "/out/list.set", "the tile list"), jar,
       "", "the new JAR '/out/viewer.jar' would replace the tile list"},
      {JarStage::kNewJar, System(jar, "Read-only file system"), jar, "",
       "cannot create the new JAR: cannot create a file beside '/out/viewer.jar': Read-only file "
       "system"},
      {JarStage::kNewJar, System(temp, "Cannot allocate memory"), jar, "",
       "cannot create the new JAR: cannot write '" + temp + "': Cannot allocate memory"},
      {JarStage::kEntry, System(temp, "File too large"), jar, "a\x01.class",
       "the new JAR '/out/viewer.jar' cannot take 'a?.class': write failed: File too large"},
      {JarStage::kEntry, MakeError(ErrorCode::kSystem, temp, ""), jar, "a.class",
       "the new JAR '/out/viewer.jar' cannot take 'a.class': write failed"},
      {JarStage::kEntry, MakeError(ErrorCode::kLimit, "/t.png", "a JAR holds at most 2 entries"),
       jar, "t.png",
       "the new JAR '/out/viewer.jar' cannot take 't.png': a JAR holds at most 2 "
       "entries"},
      {JarStage::kManifestEntry, System(copy, "Too many open files"), jar, "META-INF/MANIFEST.MF",
       "the viewer JAR's manifest 'META-INF/MANIFEST.MF' cannot be read: cannot create '" + copy +
           "': Too many open files"},
      {JarStage::kManifestCut, System(copy, "File too large"), jar, "META-INF/MANIFEST.MF",
       "the viewer JAR's manifest 'META-INF/MANIFEST.MF' cannot be read: cannot write '" + copy +
           "': File too large"},
      {JarStage::kManifestCut,
       MakeError(ErrorCode::kFormat, "META-INF/MANIFEST.MF", "entry data is damaged"), jar,
       "META-INF/MANIFEST.MF",
       "the viewer JAR's manifest 'META-INF/MANIFEST.MF' cannot be read: entry data is damaged"},
      {JarStage::kNameOpen, System(copy, "Is a directory"), jar, "",
       name + "cannot open '" + copy + "': Is a directory"},
      {JarStage::kNameCreate, System(copy, "No space left on device"), jar, "",
       name + "cannot create a file beside '" + copy + "': No space left on device"},
      {JarStage::kNameRead, System(copy, "Input/output error"), jar, "",
       name + "cannot read '" + copy + "': Input/output error"},
      {JarStage::kNameWrite, System(copy, "File too large"), jar, "",
       name + "cannot write '" + copy + "': File too large"},
      {JarStage::kFinish, System(temp, "Disk quota exceeded"), jar, "",
       "cannot finish the new JAR '/out/viewer.jar': write failed: Disk quota exceeded"},
      {JarStage::kFinish, System(jar, "Permission denied"), jar, "",
       "cannot finish the new JAR '/out/viewer.jar': cannot rename the finished archive into "
       "place: Permission denied"},
  };
  for (const auto& c : cases) {
    // The braces fill the failure in the order stage, error, subject, entry; two of these are
    // strings, so swapping them would still compile.
    EXPECT_EQ(DescribeJarFailure({c.stage, c.error, c.subject, c.entry}), c.words);
  }
}

// A source the writer could not open is a warning of its own; the archive's failures read as
// in a failure.
TEST(DescribeWriterError, TellsTheSourceFromTheArchive) {
  // The error's path equals the source path given as second argument, so the source is what could
  // not be opened.
  EXPECT_EQ(DescribeWriterError(System("/t.png", "Is a directory"), "/t.png"),
            "cannot open '/t.png': Is a directory");
  // The same kind of error with another path belongs to the archive, and the source is not
  // mentioned.
  EXPECT_EQ(DescribeWriterError(System("/out/.a.jar.01234567.part", "File too large"), "/t.png"),
            "write failed: File too large");
  // A limit error is told by its detail alone; neither its path nor the source shows up.
  EXPECT_EQ(DescribeWriterError(MakeError(ErrorCode::kLimit, "x", "entry name too long"), "/t"),
            "entry name too long");
}

}  // namespace
}  // namespace karvelo
