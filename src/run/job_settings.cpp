#include "run/job_settings.h"

namespace karvelo {

JobSettings g_jobSettings;

}  // namespace karvelo
