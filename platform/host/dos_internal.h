// What the DOS part of the Linux platform shares with the rest of the host:
// the command line the program sees, drive mappings, the DOS version and
// country case map, path resolution, the virtual clock of the test machine
// and the jump back into it when the program ends.
#pragma once

#include <csetjmp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace host {

// --- command line ------------------------------------------------------------
// The positional arguments (host options already taken out).
void SetPositionalArgs(const std::vector<std::string>& args);

// --- drives --------------------------------------------------------------------
// Drive letter (any case) -> host directory. An unmapped drive does not exist.
void MapDrive(char letter, const std::string& directory);
void ClearDriveMappings();

// Resolves a DOS path (or a host path starting with "/") to a host path.
// Each component is matched against the real directory entries without regard
// to letter case (an exact match wins). When the last component does not
// exist, it is kept as given (for creating) and the result is kDosFileNotFound;
// a missing directory on the way gives kDosPathNotFound. 0 when the whole
// path exists.
uint16_t ResolveDosPath(std::string_view dosPath, std::string& hostPath);

// errno -> DOS error number, for the kind of operation that failed.
enum class FileOp { Open, Read, Write, Other };
uint16_t DosErrorFromErrno(int err, FileOp op);

// --- version and country ---------------------------------------------------------
void SetDosMajorVersion(uint8_t major);
// nullptr: DOS has no case-map routine (as on Linux).
void SetCaseMapRoutine(uint8_t (*routine)(uint8_t));

// Closes every file the program left open (between test runs).
void CloseAllDosFiles();

// --- virtual clock (test mode) ------------------------------------------------------
void SetVirtualClock(int64_t milliseconds);
void AdvanceVirtualClock(uint32_t milliseconds);
// Called by the test machine's key script whenever the program takes a key,
// and asked by SleepMilliseconds whether the program starves.
void NoteKeyRead();
extern bool (*ScriptEmpty)();

// --- program end (test mode) ----------------------------------------------------------
// Set by testmachine::Run; host::Exit jumps here with the exit code kept in
// ExitCode (kStarved for a starved program).
extern std::jmp_buf* ExitJump;
extern int ExitCode;
// What the program wrote to standard error, in test mode.
extern std::string ErrorText;

}  // namespace host
