// The setup file as anything may have left it: read as both programs read
// it, the last whole record in force; a partial record is error 100.
#include "platform/dos.h"
#include "tests/formats/fuzz_bbs.h"

namespace {
SetupRecord gRecord;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  namespace tm = testmachine;
  fuzzbbs::WriteFile("FUZZ.CFG", data, size);
  fuzzbbs::FreshMachine();
  const int code = tm::Run([] {
    DosFile file;
    if (DosOpen("C:\\FUZZ.CFG", DosOpenMode::Read, file) != kDosOk) abort();
    gRecord = SetupRecord{};
    ReadSetupFile(file, gRecord);
    DosClose(file);
  });
  const bool whole = size % kSetupRecordSize == 0;
  if (code != (whole ? tm::kReturned : 100)) abort();
  if (whole && gRecord.IntermailPath.Len > gRecord.IntermailPath.Capacity) abort();
  return 0;
}
