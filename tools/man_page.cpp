// radius-manpage TEMPLATE VERSION: the man page radius-server(8) from its template, with the
// commands taken from the usage table and the settings keys, their kinds and defaults from the key
// table the server loads with, so the page cannot drift from the program.
#include <fstream>
#include <iostream>
#include <span>
#include <sstream>
#include <string>
#include <string_view>

#include "host/usage.h"
#include "settings/settings_keys.h"

namespace {

// A text as roff shows it: backslashes and minus signs escaped, nothing read as a request.
std::string Roff(std::string_view text) {
    std::string out;
    for (const char c : text) {
        if (c == '\\') {
            out += "\\e";
        } else if (c == '-') {
            out += "\\-";
        } else {
            out += c;
        }
    }
    if (!out.empty() && (out.front() == '.' || out.front() == '\'')) out.insert(0, "\\&");
    return out;
}

const char* KindName(rad::KeyKind kind) {
    switch (kind) {
        case rad::KeyKind::Text:
            return "text";
        case rad::KeyKind::Number:
            return "number";
        case rad::KeyKind::NumberOrAuto:
            return "number or auto";
        case rad::KeyKind::Port:
            return "port";
        case rad::KeyKind::Addresses:
            return "addresses";
    }
    return "text";
}

void Commands(std::ostream& out) {
    for (const auto table : {std::span<const rad::UsageEntry>(rad::FixedUsage), std::span<const rad::UsageEntry>(rad::OwnUsage)}) {
        for (const rad::UsageEntry& entry : table) {
            out << ".TP\n.B " << Roff(entry.Name) << "\n" << Roff(entry.Text) << "\n";
        }
    }
}

void Keys(std::ostream& out, std::span<const rad::SettingsKey> keys) {
    for (const rad::SettingsKey& key : keys) {
        out << ".TP\n.BR " << Roff(key.Name) << " \" (" << KindName(key.Kind) << ", default "
            << (key.Default.empty() ? std::string("empty") : Roff(key.Default)) << ")\"\n"
            << Roff(key.Meaning) << "\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::cerr << "usage: radius-manpage TEMPLATE VERSION\n";
        return 2;
    }
    std::ifstream in(argv[1]);
    if (!in) {
        std::cerr << "radius-manpage: cannot read " << argv[1] << "\n";
        return 1;
    }
    std::ostringstream page;
    std::string line;
    while (std::getline(in, line)) {
        if (line == "@COMMANDS@") {
            Commands(page);
        } else if (line == "@LOG_KEYS@") {
            Keys(page, rad::LogKeys);
        } else if (line == "@SERVER_KEYS@") {
            Keys(page, rad::ServerKeys);
        } else if (line == "@NAS_KEYS@") {
            Keys(page, rad::NasKeys);
        } else if (line == "@DATABASE_KEYS@") {
            Keys(page, rad::DatabaseKeys);
        } else {
            for (auto at = line.find("@VERSION@"); at != std::string::npos; at = line.find("@VERSION@")) {
                line.replace(at, 9, argv[2]);
            }
            page << line << "\n";
        }
    }
    std::cout << page.str();
    return std::cout.flush() ? 0 : 1;
}
