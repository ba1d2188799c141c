// Placeholder until the rebuild exists: reports that nothing was done.
#include "package/jar_rebuild.h"

namespace karvelo {

JarRebuildOutcome RebuildViewerJar(const JobSettings&, ProgressSink&, StatusLine&) {
  return {false, "the JAR rebuild is not available in this build", {}};
}

int InsertMapsIntoJar(const JobSettings& settings, ProgressSink& progress, StatusLine& status) {
  return RebuildViewerJar(settings, progress, status).ok ? 1 : 0;
}

}  // namespace karvelo
