/*
 * Turns an H.323 time text into a date-time in steps: a blank text is answered with 0, Scan fills
 * the fields from left to right, and the platform encoder decides whether they form a date. Scan
 * reports no error itself; a text that breaks off leaves the later fields at 0, and a refusal by
 * the encoder becomes the exception.
 */
#include "radius/h323_time.h"
#include "common/ascii.h"

#include <charconv>
#include <cstdint>
#include <string>

namespace rad {
namespace {

// Walks forward over a text it does not own. At the end its methods stay put or give an empty
// token, so Scan needs no bounds checks of its own.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text_(text) {}

    bool AtEnd() const { return pos_ >= text_.size(); }
    void SkipOne() {
        if (!AtEnd()) ++pos_;
    }
    void SkipAny(std::string_view chars) {
        while (!AtEnd() && chars.find(text_[pos_]) != std::string_view::npos) ++pos_;
    }
    // The stop character is left unread, which is why Scan calls SkipOne after a number.
    std::string_view TokenUntil(std::string_view stops) {
        const std::size_t start = pos_;
        while (!AtEnd() && stops.find(text_[pos_]) == std::string_view::npos) ++pos_;
        return text_.substr(start, pos_ - start);
    }

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// A decimal integer kept as its low 16 bits; false for anything that is no integer.
bool ReadNumber(std::string_view token, std::uint16_t& field) {
    if (!token.empty() && token.front() == '+') token.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(token.data(), token.data() + token.size(), value);
    // The number must fill the whole token: "30 UTC" is refused because parsing ends before the
    // token does.
    if (token.empty() || error != std::errc() || end != token.data() + token.size()) return false;
    field = static_cast<std::uint16_t>(value);
    return true;
}

// Matches the three-letter forms in either case: "DEC" gives 12, "December" gives 0.
std::uint16_t MonthNumber(std::string_view word) {
    static constexpr std::string_view Months[] = {"jan", "feb", "mar", "apr", "may", "jun",
                                                  "jul", "aug", "sep", "oct", "nov", "dec"};
    const std::string lower = LowerAscii(word);
    for (std::uint16_t i = 0; i < 12; ++i) {
        if (lower == Months[i]) return static_cast<std::uint16_t>(i + 1);
    }
    return 0;
}

struct Fields {
    std::uint16_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
};

// Reads as far as the text goes; fields not reached stay 0.
void Scan(std::string_view text, Fields& f) {
    Scanner s(text);
    s.SkipAny(" *.");
    // A number that ends the text is stored before the return: "08:15" sets Hour and Minute and
    // leaves the date at 0.
    if (!ReadNumber(s.TokenUntil(".:"), f.Hour) || s.AtEnd()) return;
    s.SkipOne();
    if (!ReadNumber(s.TokenUntil(".:"), f.Minute) || s.AtEnd()) return;
    s.SkipOne();
    if (!ReadNumber(s.TokenUntil(".:"), f.Second) || s.AtEnd()) return;
    s.SkipOne();
    if (!ReadNumber(s.TokenUntil(" "), f.Millisecond) || s.AtEnd()) return;
    s.SkipOne();
    s.SkipAny(" ");
    // Words count by position. Without a zone, the week day would be skipped here, the month
    // skipped as the week day, and the day read as a month name, giving 0.
    s.TokenUntil(" ");  // time zone
    s.SkipAny(" ");
    s.TokenUntil(" ");  // week day
    s.SkipAny(" ");
    f.Month = MonthNumber(s.TokenUntil(" "));
    if (s.AtEnd()) return;
    s.SkipOne();
    s.SkipAny(" ");
    if (!ReadNumber(s.TokenUntil(" "), f.Day) || s.AtEnd()) return;
    s.SkipOne();
    s.SkipAny(" ");
    ReadNumber(s.TokenUntil(" "), f.Year);
}

bool IsBlank(std::string_view text) {
    for (char c : text) {
        // Without the cast, bytes from 0x80 up would be negative where char is signed and pass as
        // blanks.
        if (static_cast<unsigned char>(c) > ' ') return false;
    }
    return true;
}

}  // namespace

platform::DateTime ParseH323Time(std::string_view text) {
    if (IsBlank(text)) return 0.0;
    Fields f;
    Scan(text, f);
    const auto value =
        platform::EncodeDateTime(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.Millisecond);
    if (!value) {
        throw H323TimeError("Invalid argument to date encode: H.323 time \"" + std::string(text) +
                            "\"");
    }
    return *value;
}

}  // namespace rad
