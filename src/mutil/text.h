// SPDX-License-Identifier: MIT
// Text helpers shared by the readers and writers of files.
#pragma once

#include <ios>
#include <optional>
#include <string>
#include <string_view>

namespace vespra {

// s without its trailing blanks: file names are used whole, trailing blanks
// are not part of them.
std::string trim_trailing_blanks(std::string_view s);

// s in lower case (ASCII letters only, whatever the locale).
std::string lower(std::string_view s);

// A decimal number in the syntax std::from_chars reads (an optional leading
// '-', no '+'), the whole of s, rounded once to the nearest float. A value
// beyond the float range is no single-precision number (nullopt); one below
// it rounds to a subnormal or to zero of its sign.
std::optional<float> decimal_to_float(std::string_view s);

// The same syntax rounded once to the nearest double. A value beyond the
// double range is an infinity of its sign and one below it a zero of its
// sign, so that a reader can name a number it cannot use.
std::optional<double> decimal_to_double(std::string_view s);

// The system's reason for a failed read of a file, as the stream library
// reports it with the failure ("Input/output error").
std::string read_failure_reason(const std::ios_base::failure& e);

}  // namespace vespra
