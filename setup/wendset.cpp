// The setup program: start-up, exit check and exit (first cut: stubs).
#include "setup/wendset.h"

WendsetState TheSetup;

void WendsetMain() {
  DosExit(0);
}

CrtSavedRect* SaveOrDie(uint8_t left, uint8_t top, uint8_t right, uint8_t bottom) {
  CrtSavedRect* saved = CrtSaveRect(left, top, right, bottom);
  if (saved == nullptr) FatalMemoryError();
  return saved;
}

void FatalMemoryError() {
  DosExit(10);
}

Text Fingerprint(const SetupRecord&) {
  return Text();
}
