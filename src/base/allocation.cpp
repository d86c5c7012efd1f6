// The storage failure of the working buffers.
#include "base/allocation.h"

#include "base/diagnostics.h"

FatalError out_of_memory_error() { return FatalError(FatalError::Form::plain, "OUT OF MEMORY!\n"); }

void out_of_memory() { throw out_of_memory_error(); }
