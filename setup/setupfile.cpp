// The setup file (first cut: stubs so that both programs link).
#include "setup/setupfile.h"

void EncodeSetupRecord(const SetupRecord&, uint8_t (&bytes)[kSetupRecordSize]) {
  for (uint16_t i = 0; i < kSetupRecordSize; ++i) bytes[i] = 0;
}
SetupRecord DecodeSetupRecord(const uint8_t (&)[kSetupRecordSize]) { return SetupRecord(); }
SetupRecord DefaultSetupRecord() { return SetupRecord(); }
void SeedRandom(uint32_t) {}
uint8_t RandomByte() { return 0; }
void CreateSetupFile(const Text&) {}
void ReadSetupFile(DosFile, SetupRecord&) {}
void AppendSetupRecord(DosFile, const SetupRecord&) {}
