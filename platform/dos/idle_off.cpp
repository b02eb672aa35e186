// For the benchmark only: a door that keeps its time slices while it waits,
// to measure what giving them back saves.
#include "platform/dos/machine.h"

namespace dos {

void ReleaseTimeSlice() {}

}  // namespace dos
