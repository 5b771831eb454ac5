// The console's output code page: the system converts for it, through UTF-16.
#include <windows.h>

#include <string>

#include "platform/console_charset.h"

namespace rad::platform {

std::string ConsoleText(std::string_view win1251) {
    bool ascii = true;
    for (const char c : win1251) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii || win1251.empty()) return std::string(win1251);
    // No console (output redirected by a process without one): the OEM code page, as cmd's.
    UINT codePage = ::GetConsoleOutputCP();
    if (codePage == 0) codePage = ::GetOEMCP();
    if (codePage == 1251) return std::string(win1251);
    if (codePage == CP_UTF8) return Win1251ToUtf8(win1251);
    const int size = static_cast<int>(win1251.size());
    std::wstring wide(win1251.size(), L'\0');
    const int chars = ::MultiByteToWideChar(1251, 0, win1251.data(), size, wide.data(), size);
    if (chars <= 0) return std::string(win1251);
    const int bytes = ::WideCharToMultiByte(codePage, 0, wide.data(), chars, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::string(win1251);
    std::string out(static_cast<std::size_t>(bytes), '\0');
    ::WideCharToMultiByte(codePage, 0, wide.data(), chars, out.data(), bytes, nullptr, nullptr);
    return out;
}

}  // namespace rad::platform
