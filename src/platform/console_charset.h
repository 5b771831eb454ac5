// The console's character set. The system's texts are Windows-1251 bytes (its Russian messages,
// and whatever a settings file or a NAS wrote); the log files keep those bytes, while a console
// shows its own character set: the console's code page on Windows, and on POSIX the locale's,
// UTF-8 unless the locale names another.
#pragma once

#include <string>
#include <string_view>

namespace rad::platform {

// The text for the console this process writes to (WriteConsoleLine and ReportOutsideLog do it).
std::string ConsoleText(std::string_view win1251);

std::string Win1251ToUtf8(std::string_view win1251);

// The character set a POSIX locale names: the first of LC_ALL, LC_CTYPE and LANG that is set, its
// part between the dot and any "@" ("ru_RU.KOI8-R@x" gives "KOI8-R"); empty where it names none
// (C, POSIX, nothing set), which is taken as UTF-8.
std::string LocaleCharset(const char* lcAll, const char* lcCtype, const char* lang);
// The text in that character set (POSIX): unchanged for Windows-1251, UTF-8 for UTF-8 or an empty
// name, else through the system's converter (a letter it lacks as the converter renders it; a set
// it does not know: UTF-8).
std::string Win1251ToCharset(std::string_view win1251, std::string_view charset);

}  // namespace rad::platform
