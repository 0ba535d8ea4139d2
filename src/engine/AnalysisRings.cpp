#include "engine/AnalysisRings.h"

static_assert (std::atomic<std::int64_t>::is_always_lock_free);
static_assert (std::atomic<double>::is_always_lock_free);
static_assert (std::atomic<float>::is_always_lock_free);
