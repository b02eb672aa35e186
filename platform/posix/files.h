// DOS error numbers for the errors of Linux's file calls.
#pragma once

#include <cstdint>

namespace host {

// errno -> DOS error number, for the kind of operation that failed.
enum class FileOp { Open, Read, Write, Other };
uint16_t DosErrorFromErrno(int err, FileOp op);

}  // namespace host
