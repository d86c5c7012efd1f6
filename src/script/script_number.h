// Numbers written for the scanner: plain decimal fixed point with the fewest digits that read back exactly.
#pragma once

#include <string>

// `value` as the scanner's NUM token reads it: an optional '-', digits and an
// optional fraction, never an exponent, with the fewest significant digits
// that number_value() turns back into the same double (its sign of zero
// included). An infinity is written as a number too large for a double,
// which reads back as that infinity; NaN, which no script can give, as 0.
std::string script_number(double value);
