// A failed internal check: "Failed assertion ..." and "Abort!", ending the run with status 1.
#include "base/assert.h"

#include <string>

#include "base/diagnostics.h"

void assertion_failed(const char* expression, int line, const char* file) {
  throw FatalError(FatalError::Form::internal, "Failed assertion " + std::string(expression) + " at line " +
                                                   std::to_string(line) + " of `" + file + "'.\nAbort!\n");
}
