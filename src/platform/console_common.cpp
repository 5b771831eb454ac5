#include <cstdio>

#include "platform/console.h"

namespace rad::platform {

void WriteConsoleLine(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fputc('\n', stdout);  // a text stream: CR LF where the system wants it
    std::fflush(stdout);
}

}  // namespace rad::platform
