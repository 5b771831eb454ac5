#include "database/database_backup.h"

#include <chrono>
#include <exception>

#include "database/database_section.h"
#include "database/fb_backup.h"
#include "database/fb_database.h"
#include "logging/format.h"
#include "platform/files.h"
#include "platform/process.h"

namespace rad {
namespace {

// A request of a moment ago can find its second taken by the last one's file.
constexpr int MaxNameAttempts = 100;

// Where a backup is written until the engine has finished it: a file named .fbk is always whole.
constexpr const char* PartSuffix = ".part";

// The service attachment takes only who and how the section logs on.
std::vector<std::pair<std::string, std::string>> LogOnParams(const FbDatabase& database) {
    std::vector<std::pair<std::string, std::string>> params;
    for (const auto& [name, value] : database.Params) {
        if (name == "user_name" || name == "password" || name == "sql_role_name") params.emplace_back(name, value);
    }
    return params;
}

}  // namespace

std::string BackupFileName(const std::string& section, const platform::LocalDateTime& at) {
    std::string name;
    for (const char c : section) {
        const bool plain =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        name += plain ? c : '_';
    }
    return name +
           Format("_%04d-%02d-%02d_%02d-%02d-%02d.fbk", at.Year, at.Month, at.Day, at.Hour, at.Minute, at.Second);
}

DatabaseBackups::DatabaseBackups(std::function<void(const std::string&)> say)
    : say_(std::move(say)), thread_([this](std::stop_token stop) { Run(stop); }) {}

DatabaseBackups::~DatabaseBackups() {
    stopping_ = true;
    thread_.request_stop();
    Wake();
}

void DatabaseBackups::Wake() {
    woken_.store(true);
    woken_.notify_one();
}

void DatabaseBackups::Ask(const std::vector<DatabaseSection>& sections) {
    {
        auto pending = pending_.Lock();
        if (pending->Busy) {
            say_(
                "Backup asked while the last one is still at work: this request is dropped (the running backup "
                "says when it ends)");
            return;
        }
        pending->Busy = true;
        pending->Asked = sections;
    }
    Wake();
}

void DatabaseBackups::Run(const std::stop_token& stop) {
    for (;;) {
        while (!woken_.exchange(false)) woken_.wait(false);
        if (stop.stop_requested()) return;
        std::vector<DatabaseSection> sections;
        {
            auto pending = pending_.Lock();
            if (pending->Asked) sections = std::move(*pending->Asked);
            pending->Asked.reset();
        }
        bool anyEmbedded = false;
        for (const auto& section : sections) {
            if (stopping_) break;
            if (!LookupValue(section.Parameters, "SERVER").value_or("").empty()) {
                say_("Backup: database section [" + section.Name +
                     "] is on a Firebird server, not backed up here (back it up with gbak against that server)");
                continue;
            }
            anyEmbedded = true;
            BackUp(section);
        }
        if (!anyEmbedded && !stopping_) say_("Backup asked, but no database section is embedded: nothing backed up");
        pending_.Lock()->Busy = false;
    }
}

void DatabaseBackups::BackUp(const DatabaseSection& section) {
    const std::string head = "Backup of database section [" + section.Name + "]";
    std::string part;
    try {
        FbClient client;
        FbDatabase database(client);
        ConfigureDatabase(database, section.Parameters);
        const std::string folder = platform::DirectoryOf(database.DatabaseName) + BackupFolderName;
        if (!platform::MakeDirectory(folder)) {
            say_(head + " failed: its folder " + folder + " cannot be made");
            return;
        }
        const std::string base =
            folder + platform::PathSeparator() + BackupFileName(section.Name, platform::LocalNow());
        std::string file = base;
        for (int attempt = 2; attempt <= MaxNameAttempts; ++attempt) {
            if (!platform::FileExists(file) && !platform::FileExists(file + PartSuffix)) break;
            file = base.substr(0, base.size() - 4) + "_" + std::to_string(attempt) + ".fbk";
        }
        part = file + PartSuffix;
        say_(head + " started: " + file);
        const auto began = std::chrono::steady_clock::now();
        // The engine flushes the file only at its end, and a flush of it all at once would hold up the
        // commits' synchronous writes meanwhile: what it wrote goes to disk a second at a time.
        BackupDatabase(client, {database.DatabaseName, LogOnParams(database), part}, [this, &part] {
            platform::StartWritingBack(part);
            return !stopping_.load();
        });
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
        if (!platform::RenameFile(part, file)) {
            say_(head + " failed: the finished " + part + " cannot be renamed to " + file + " (it is left as it is)");
            return;
        }
        const auto size = platform::FileSize(file);
        say_(head + " done: " + file +
             Format(", %llu bytes in %.1f s", static_cast<unsigned long long>(size.value_or(0)), seconds));
    } catch (const BackupCancelled&) {
        if (!part.empty()) platform::RemoveFile(part);
        say_(head + " given up: the server stops; nothing of it is kept");
    } catch (const std::exception& e) {
        if (!part.empty()) platform::RemoveFile(part);
        say_(head + " failed: " + e.what());
    }
}

}  // namespace rad
