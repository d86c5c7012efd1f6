// Storage that cannot be obtained, wherever it is asked for: one fatal error, "Out of memory".
#include "base/allocation.h"

#include "base/diagnostics.h"

FatalError out_of_memory_error() { return FatalError(FatalError::Form::positioned, "Out of memory"); }

void out_of_memory() { throw out_of_memory_error(); }
