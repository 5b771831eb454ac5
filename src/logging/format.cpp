/*
 * Builds strings from printf formats and escapes bytes for log records. Both variadic functions
 * pass their arguments to FormatList, which measures and formats in one go when the text is short.
 */
#include "logging/format.h"

#include <cstdarg>
#include <cstdio>

namespace rad {
namespace {

std::string FormatList(const char* format, va_list args) {
    // The first pass uses up its argument list, so it works on a copy and leaves args for a second
    // pass.
    va_list copy;
    va_copy(copy, args);
    char small[256];
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return std::string();
    // A text of 255 bytes still fits with its zero; at 256 the exact size is allocated and
    // formatted again.
    if (static_cast<std::size_t>(n) < sizeof small) return std::string(small, static_cast<std::size_t>(n));
    std::string out(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(out.data(), out.size(), format, args);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

}  // namespace

std::string Format(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatList(format, args);
    va_end(args);
    return out;
}

std::string EscapeLogText(std::string_view text, std::string_view alsoEscape) {
    static constexpr char Digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (const char ch : text) {
        // Unsigned, or letters above 0x7f could be negative and pass for control bytes. A CR
        // becomes \x0d.
        const auto c = static_cast<unsigned char>(ch);
        if (c >= 0x20 && c != 0x7f && alsoEscape.find(ch) == std::string_view::npos) {
            out += ch;
            continue;
        }
        out += "\\x";
        out += Digits[c >> 4];
        out += Digits[c & 0x0f];
    }
    return out;
}

std::string FormatText(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::string out = FormatList(format, args);
    va_end(args);
    return out;
}

}  // namespace rad
