// Internal checks: a failed one is a plain fatal error naming the expression and its place.
#pragma once

[[noreturn]] void assertion_failed(const char* expression, int line, const char* file);
#define ZELVOR_ASSERT(expr) ((expr) ? (void)0 : assertion_failed(#expr, __LINE__, __FILE__))
