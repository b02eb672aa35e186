// Start-up: host options (being written).
#include "platform/host/dos_internal.h"
#include "platform/host/host.h"

namespace host {
bool TestMode = false;
void Start(int, char**) {}
}  // namespace host
