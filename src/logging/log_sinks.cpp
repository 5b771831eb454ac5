/*
 * Turns log calls into records for the writer. Each write goes through WriteToFile, which under
 * one lock reads the clock, brings the file name up to date, makes the stamp and hands the record
 * to writer_. HourFileLog supplies the name by expanding its pattern, and prunes old date folders
 * when that name changes. Appending to files is the writer's work, while pruning runs inside the
 * logging call, under the lock.
 */
#include "logging/log_sinks.h"

#include <algorithm>
#include <cstdio>

#include "platform/files.h"
#include "platform/process.h"

namespace rad {
namespace {

void AppendTwoDigits(std::string& out, int value) {
    // Keeps the last two digits only: 7 gives "07" and 123 gives "23".
    out += static_cast<char>('0' + value / 10 % 10);
    out += static_cast<char>('0' + value % 10);
}

}  // namespace

std::string FormatStamp(const platform::LocalDateTime& t) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d ", t.Hour, t.Minute, t.Second,
                  t.Millisecond);
    return buffer;
}

std::string ComposeRecord(std::string_view stamp, std::string_view text) {
    std::string record;
    record.reserve(std::min(stamp.size() + text.size() + 2, MaxRecordBytes));
    AppendRecord(record, stamp, text);
    return record;
}

std::string NamedFileName(const std::string& fileName, std::string_view prefix) {
    if (prefix.empty()) return fileName;
    // With the prefix "service", logs/13.log becomes logs/service_13.log.
    return platform::DirectoryOf(fileName) + std::string(prefix) + "_" +
           platform::FileNameOf(fileName);
}

std::string ExpandNamePattern(std::string_view pattern, const platform::LocalDateTime& t) {
    std::string out;
    std::size_t i = 0;
    while (i < pattern.size()) {
        const char c = pattern[i];
        if (c == '"') {
            const auto close = pattern.find('"', i + 1);
            // A quote that is never closed runs to the end of the pattern; i then passes the end
            // and the loop stops.
            const auto end = close == std::string_view::npos ? pattern.size() : close;
            out.append(pattern.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        const std::string_view rest = pattern.substr(i);
        if (rest.starts_with("YYYY")) {
            char year[8];
            std::snprintf(year, sizeof year, "%04d", t.Year);
            out += year;
            i += 4;
        } else if (rest.starts_with("MM")) {
            AppendTwoDigits(out, t.Month);
            i += 2;
        } else if (rest.starts_with("DD")) {
            AppendTwoDigits(out, t.Day);
            i += 2;
        } else if (rest.starts_with("HH")) {
            AppendTwoDigits(out, t.Hour);
            i += 2;
        } else if (rest.starts_with("NN")) {
            AppendTwoDigits(out, t.Minute);
            i += 2;
        } else if (rest.starts_with("SS")) {
            AppendTwoDigits(out, t.Second);
            i += 2;
        } else {
            // A lone letter of a field is literal too: "MMM" in March gives "03M".
            out += c;
            ++i;
        }
    }
    return out;
}

bool FileLog::WriteStamped(std::string_view text) { return WriteToFile(text, {}, true); }

std::string FileLog::GetFileName() {
    auto fileName = fileName_.Lock();
    // Asking for the name can change it and prune old folders, just as a write does.
    UpdateFileName(*fileName, platform::LocalNow());
    return *fileName;
}

bool FileLog::WriteStampedNamed(std::string_view text, std::string_view prefix) {
    return WriteToFile(text, prefix, true);
}

bool FileLog::WritePlain(std::string_view text) { return WriteToFile(text, {}, false); }

bool FileLog::WritePlainNamed(std::string_view text, std::string_view prefix) {
    return WriteToFile(text, prefix, false);
}

bool FileLog::WriteToFile(std::string_view text, std::string_view prefix, bool stamped) {
    auto fileName = fileName_.Lock();
    // Read after the lock is taken: two threads that read the clock first could hand over their
    // records in the wrong order. The lock is also held while HandOver waits for room, so other
    // loggers of this sink wait with it.
    const platform::LocalDateTime now = platform::LocalNow();
    UpdateFileName(*fileName, now);
    // With no name there is no file to write to, and the record is refused.
    if (fileName->empty()) return false;
    const std::string stamp = stamped ? FormatStamp(now) : std::string();
    if (prefix.empty()) {
        writer_.HandOver(*fileName, stamp, text);
    } else {
        writer_.HandOver(NamedFileName(*fileName, prefix), stamp, text);
    }
    return true;
}

namespace {

// Days since 1 March of year 0 in the proleptic Gregorian calendar: only differences matter.
long DayNumber(int year, int month, int day) {
    // The year is taken to begin in March, which puts the leap day at its end: January and
    // February count as months 10 and 11 of the year before.
    const int y = year - (month <= 2 ? 1 : 0);
    const int m = month <= 2 ? month + 9 : month - 3;
    // The term with 153 gives the days before the month: April is month 1, 155 / 5 = 31; May is
    // month 2, 308 / 5 = 61.
    return 365L * y + y / 4 - y / 100 + y / 400 + (153 * m + 2) / 5 + day - 1;
}

}  // namespace

void PruneDateFolders(const std::string& logsDirectory, int keepDays, const platform::LocalDateTime& today) {
    if (keepDays <= 0) return;
    // A folder of exactly keepDays ago stays: on 2024_03_31 with 30 days, 2024_03_01 is kept and
    // 2024_02_29 goes.
    const long oldest = DayNumber(today.Year, today.Month, today.Day) - keepDays;
    for (const std::string& name : platform::SubdirectoryNames(logsDirectory)) {
        int year = 0, month = 0, day = 0;
        char end = 0;
        // The last %c must find nothing, so three fields mean the name ended after the day; a
        // fourth means something followed it.
        if (name.size() != 10 || std::sscanf(name.c_str(), "%4d_%2d_%2d%c", &year, &month, &day, &end) != 3) continue;
        if (month < 1 || month > 12 || day < 1 || day > 31) continue;
        if (DayNumber(year, month, day) < oldest) {
            platform::RemoveDirectoryTree(logsDirectory + platform::PathSeparator() + name);
        }
    }
}

void HourFileLog::UpdateFileName(std::string& fileName, const platform::LocalDateTime& now) {
    // The date and time as one decimal number, 20240305130709 for 13:07:09 on 5 March 2024, which
    // needs a long long.
    const long long second = ((((now.Year * 100LL + now.Month) * 100 + now.Day) * 100 + now.Hour) * 100 + now.Minute) * 100 +
                             now.Second;
    // Spares a busy log the expansion within one second. It tests for equality, not order, so a
    // clock set back also renews the name.
    if (second == nameSecond_) return;
    nameSecond_ = second;
    std::string name = ExpandNamePattern(namePattern_, now);
    if (name == fileName) return;
    fileName = std::move(name);
    const std::string dir = platform::DirectoryOf(fileName);
    if (keepDays_ > 0 && !dir.empty()) {
        // The date folder's parent holds the other days.
        std::string dateFolder = dir;
        while (dateFolder.size() > 1 && dateFolder.back() == platform::PathSeparator()) dateFolder.pop_back();
        PruneDateFolders(platform::DirectoryOf(dateFolder), keepDays_, now);
    }
}

}  // namespace rad
