// What a console shows of the system's Windows-1251 texts, while the logs keep their bytes.
#include "platform/console_charset.h"

#include <gtest/gtest.h>

#include "logging/win1251.h"

namespace rad::platform {
namespace {

std::string Utf8(const char8_t* text) { return reinterpret_cast<const char*>(text); }

// The Russian messages the system writes, each to come out on a UTF-8 terminal as its source reads.
TEST(ConsoleCharset, TheSystemsTextsReadOnAUtf8Terminal) {
    struct Case {
        std::string_view win1251;
        std::string utf8;
    };
    static constexpr Win1251Text StartFailed =
        u8"Не удалось запустить RadiusServer на %s:%d. Возможно порт занят другим приложением.";
    static constexpr Win1251Text ParseFailed = u8"Ошибка при разборе пакета. ";
    static constexpr Win1251Text ComponentsError = u8"Ошибка создания компонентов доступа к данным.";
    static constexpr Win1251Text UnknownNas =
        u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=%s, NAS_IDENTIFIER=%s)";
    static constexpr Win1251Text Restored =
        u8"Подключение к БД восстановлено. Выполнено попыток восстановления: %d. ";
    static constexpr Win1251Text Alphabet =
        u8"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя «»";
    const Case cases[] = {
        {StartFailed, Utf8(u8"Не удалось запустить RadiusServer на %s:%d. Возможно порт занят другим приложением.")},
        {ParseFailed, Utf8(u8"Ошибка при разборе пакета. ")},
        {ComponentsError, Utf8(u8"Ошибка создания компонентов доступа к данным.")},
        {UnknownNas, Utf8(u8"Такой NAS не зарегестрирован (NAS_IP_ADDRESS=%s, NAS_IDENTIFIER=%s)")},
        {Restored, Utf8(u8"Подключение к БД восстановлено. Выполнено попыток восстановления: %d. ")},
        {Alphabet, Utf8(u8"АБВГДЕЁЖЗИЙКЛМНОПРСТУФХЦЧШЩЪЫЬЭЮЯ абвгдеёжзийклмнопрстуфхцчшщъыьэюя «»")},
        // Beyond the letters: the table's three-byte signs, and ASCII as it is.
        {"\x88\x96\xB9", Utf8(u8"€–№")},
        {"Listening on 127.0.0.1", "Listening on 127.0.0.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.utf8);
        EXPECT_EQ(Win1251ToUtf8(c.win1251), c.utf8);
        EXPECT_EQ(Win1251ToCharset(c.win1251, "UTF-8"), c.utf8);
    }
}

TEST(ConsoleCharset, TheLocaleNamesTheTerminalsCharacterSet) {
    struct Case {
        const char* lcAll;
        const char* lcCtype;
        const char* lang;
        std::string charset;
    };
    const Case cases[] = {
        {nullptr, nullptr, "C.UTF-8", "UTF-8"},
        {nullptr, nullptr, "ru_RU.KOI8-R@euro", "KOI8-R"},
        {nullptr, "ru_RU.CP1251", "C.UTF-8", "CP1251"},  // LC_CTYPE before LANG
        {"C", "ru_RU.CP1251", "C.UTF-8", ""},            // LC_ALL before both: no set named
        {"", "", "en_US.utf8", "utf8"},                  // empty means unset
        {nullptr, nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(LocaleCharset(c.lcAll, c.lcCtype, c.lang), c.charset);
    }
}

TEST(ConsoleCharset, EachCharacterSetGetsItsOwnBytes) {
    static constexpr Win1251Text Error = u8"Ошибка";
    struct Case {
        std::string charset;
        std::string bytes;
    };
    const Case cases[] = {
        {"", Utf8(u8"Ошибка")},  // no set named: UTF-8
        {"utf8", Utf8(u8"Ошибка")},
        {"CP1251", std::string(Error.View())},
        {"windows-1251", std::string(Error.View())},
        {"KOI8-R", "\xEF\xDB\xC9\xC2\xCB\xC1"},
        {"ISO-8859-5", "\xBE\xE8\xD8\xD1\xDA\xD0"},
        {"no-such-charset", Utf8(u8"Ошибка")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(Win1251ToCharset(Error.View(), c.charset), c.bytes);
    }
    // A byte that is no character (0x98) does not cut the line short.
    EXPECT_EQ(Win1251ToCharset("\x98" + std::string(Error.View()) + " ok", "KOI8-R"), "?\xEF\xDB\xC9\xC2\xCB\xC1 ok");
}

}  // namespace
}  // namespace rad::platform
