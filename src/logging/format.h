// printf-style formatting into a std::string, for the system's fixed message formats.
#pragma once

#include <string>

namespace rad {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for formats that are not literals (the converted Windows-1251 texts).
std::string FormatText(const char* format, ...);

}  // namespace rad
