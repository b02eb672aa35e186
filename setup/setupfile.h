// The setup file: records of 426 bytes, the last one in force. wendset
// creates it and appends a record on every save; wendle reads the last one.
#pragma once

#include <cstdint>

#include "common/shortstring.h"
#include "formats/setuprecord.h"
#include "platform/dos.h"

// The creation values of a new record, random fill from the program's generator.
SetupRecord DefaultSetupRecord();
void SeedRandom(uint32_t seed);
uint8_t RandomByte();

// Every failing operation ends the program with the run-time error report.
void CreateSetupFile(const Text& path);
// Reads records from the start until the end; `record` keeps the last one read
// (unchanged when the file is empty).
void ReadSetupFile(DosFile file, SetupRecord& record);
void AppendSetupRecord(DosFile file, const SetupRecord& record);
