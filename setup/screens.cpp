// The Setup menu's two screens (first cut: stubs).
#include "setup/wendset.h"

void PathnamesScreen() {}
void MiscellaneousScreen() {}
