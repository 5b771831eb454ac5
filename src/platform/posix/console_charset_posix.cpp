// The locale's character set, from the environment alone: setlocale would change what the C
// library's character functions do to the bytes of every other thread.
#include <iconv.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/console_charset.h"

namespace rad::platform {
namespace {

// "UTF-8", "utf8", "Windows-1251", "cp1251" alike: upper case, without "-" and "_".
std::string Plain(std::string_view charset) {
    std::string plain;
    for (const char c : charset) {
        if (c != '-' && c != '_') plain += c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c;
    }
    return plain;
}

std::string Converted(std::string_view text, const std::string& charset) {
    const iconv_t converter = ::iconv_open((charset + "//TRANSLIT").c_str(), "CP1251");
    if (converter == reinterpret_cast<iconv_t>(-1)) return Win1251ToUtf8(text);
    std::string in(text);
    std::string out(in.size() * 4 + 16, '\0');
    char* from = in.data();
    std::size_t left = in.size();
    char* to = out.data();
    std::size_t room = out.size();
    while (left > 0) {
        if (::iconv(converter, &from, &left, &to, &room) != static_cast<std::size_t>(-1)) break;
        if (errno != EILSEQ && errno != EINVAL) break;
        // A byte it cannot take (0x98, which is no letter): a question mark, and on.
        if (room == 0) break;
        *to++ = '?';
        --room;
        ++from;
        --left;
    }
    ::iconv_close(converter);
    out.resize(out.size() - room);
    return out;
}

}  // namespace

std::string Win1251ToCharset(std::string_view win1251, std::string_view charset) {
    const std::string plain = Plain(charset);
    if (plain == "CP1251" || plain == "WINDOWS1251") return std::string(win1251);
    if (plain.empty() || plain == "UTF8") return Win1251ToUtf8(win1251);
    return Converted(win1251, std::string(charset));
}

std::string ConsoleText(std::string_view win1251) {
    bool ascii = true;
    for (const char c : win1251) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) return std::string(win1251);
    static const std::string charset =
        LocaleCharset(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    return Win1251ToCharset(win1251, charset);
}

}  // namespace rad::platform
