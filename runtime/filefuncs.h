// The low-level file functions of the run.  They never show a message and
// never stop the run: failure shows only in the result (-1, 0, false) and in
// the recorded error code (FERROR).
#pragma once

#include <cstdint>

#include "runtime/value.h"

namespace zb {

// Handles are small integers; -1 means no file.
int64_t FOPEN(const Value& name);            // read only, shared with others
int64_t FCREATE(const Value& name);          // create/truncate, read-write, not shared
// Reads up to count bytes into the start of *buffer, which keeps its length.
// A count above the buffer's length + 1 reads nothing; a count of exactly
// length + 1 reads at most the buffer's length, so no byte is taken from
// the file without being stored.  Only handles of FOPEN and FCREATE count:
// other descriptors (standard streams, the engine's files) fail with 6.
int64_t FREAD(const Value& handle, Value* buffer, const Value& count);
int64_t FWRITE(const Value& handle, const Value& text,
               const Value& count = Value::absent());
bool FCLOSE(const Value& handle);
int64_t FERASE(const Value& name);           // 0 deleted, -1 not
bool FILE(const Value& name);
int FERROR();                                // DOS code of the last operation

}  // namespace zb
