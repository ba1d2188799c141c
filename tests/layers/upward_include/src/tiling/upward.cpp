// The checker must refuse this: tiling sits below run.
#include "run/job.h"
