// script_number: the shortest round-trip digits of a double, spelled out without an exponent.
#include "script/script_number.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

std::string script_number(double value) {
  if (std::isnan(value)) return "0";
  const std::string sign = std::signbit(value) ? "-" : "";
  // 10^309 lies past the largest double, so it reads back as infinity.
  if (std::isinf(value)) return sign + "1" + std::string(309, '0');

  // The shortest digits that round-trip, as d.ddde±x.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific);
  const std::string text(buffer, result.ptr);
  const size_t e = text.find('e');
  std::string digits = text.substr(0, e);
  if (digits.size() > 1) digits.erase(1, 1);  // the point after the first digit
  const int exponent = std::atoi(text.c_str() + e + 1);

  // The value is 0.digits times 10^(exponent + 1).
  const int integer_digits = exponent + 1;
  std::string fixed;
  if (integer_digits <= 0) {
    fixed = "0." + std::string(static_cast<size_t>(-integer_digits), '0') + digits;
  } else if (static_cast<size_t>(integer_digits) >= digits.size()) {
    fixed = digits + std::string(static_cast<size_t>(integer_digits) - digits.size(), '0');
  } else {
    fixed = digits.substr(0, static_cast<size_t>(integer_digits)) + "." + digits.substr(static_cast<size_t>(integer_digits));
  }
  return sign + fixed;
}
