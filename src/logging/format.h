// printf-style formatting into a std::string, for the system's fixed message formats.
#pragma once

#include <string>
#include <string_view>

namespace rad {

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The same for formats that are not literals (the converted Windows-1251 texts).
std::string FormatText(const char* format, ...);

// Bytes a sender chose, made safe for a log record: control bytes (CR and LF among them, which
// end a record) and DEL become \xNN, as do the bytes of alsoEscape (a quoting context's own);
// everything else, Windows-1251 letters included, stays as it came.
std::string EscapeLogText(std::string_view text, std::string_view alsoEscape = {});

}  // namespace rad
