#include "support/log_capture.h"

#include <algorithm>
#include <filesystem>

#include "logging/process_log.h"
#include "platform/process.h"
#include "support/temp_dir.h"

namespace rad::test {
namespace {

namespace fs = std::filesystem;

// The program's files with a prefix, "HH_module.log" or "PREFIX_HH_module.log".
std::vector<fs::path> ProgramFiles(const std::string& executable, const std::string& prefix) {
    const fs::path logs = fs::path(platform::DirectoryOf(executable)) / "Logs";
    const std::string module = "_" + platform::FileNameOf(executable) + ".log";
    std::vector<fs::path> files;
    std::error_code ec;
    if (!fs::exists(logs, ec)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(logs, ec)) {
        const std::string name = entry.path().filename().string();
        if (!entry.is_regular_file() || !name.ends_with(module)) continue;
        const std::string head = name.substr(0, name.size() - module.size());
        const bool plain = head.size() == 2 && std::all_of(head.begin(), head.end(), ::isdigit);
        if (prefix.empty() ? plain : head.size() == prefix.size() + 3 && head.starts_with(prefix + "_")) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

}  // namespace

LogCapture::LogCapture() : executable_(platform::ExecutablePath()) {
    // Records an earlier test handed over are written before its files go, not into the new ones.
    FlushProcessLog();
    for (const auto& prefix : {std::string(), std::string("QUEUE"), std::string("service")}) {
        for (const auto& file : ProgramFiles(executable_, prefix)) fs::remove(file);
    }
}

LogCapture::LogCapture(const std::string& executablePath) : executable_(executablePath) {}

std::string LogCapture::Raw(const std::string& prefix) const {
    // What this program handed its log is read once the writer has it in the files.
    if (executable_ == platform::ExecutablePath()) FlushProcessLog();
    std::string all;
    for (const auto& file : ProgramFiles(executable_, prefix)) all += ReadFile(file);
    return all;
}

std::vector<std::string> LogCapture::Lines(const std::string& prefix) const {
    std::vector<std::string> lines;
    const std::string raw = Raw(prefix);
    std::size_t pos = 0;
    while (pos < raw.size()) {
        auto end = raw.find("\r\n", pos);
        if (end == std::string::npos) end = raw.size();
        std::string line = raw.substr(pos, end - pos);
        // A record's first line starts with its 13-byte stamp "HH:NN:SS.ZZZ ".
        if (line.size() >= 13 && line[2] == ':' && line[5] == ':' && line[8] == '.' && line[12] == ' ') {
            line.erase(0, 13);
        }
        lines.push_back(line);
        pos = end + 2;
    }
    return lines;
}

bool LogCapture::Contains(const std::string& line, const std::string& prefix) const {
    const auto lines = Lines(prefix);
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace rad::test
