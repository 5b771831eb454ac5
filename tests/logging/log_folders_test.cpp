// The log's folders and files are its own: a link or a folder planted where they go, or one
// that others may write to, would let whoever planted it choose which file our records land in.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <mutex>
#include <vector>

#include "logging/log_sinks.h"
#include "support/temp_dir.h"

namespace rad {
namespace {

namespace fs = std::filesystem;
using test::ReadFile;

constexpr const char* Precious = "root's own\n";

// An executable's folder with the log's folders below it, and elsewhere a folder holding a file
// that must never be written to. The hour log's pattern is all literal, so the names are known.
class LogFolders {
public:
    LogFolders() {
        fs::create_directories(base_);
        fs::create_directories(elsewhere_);
        test::WriteFile(Victim(), Precious);
        fs::permissions(Victim(), fs::perms::owner_read | fs::perms::owner_write);
    }

    std::string Base() const { return base_.string() + "/"; }
    fs::path Logs() const { return base_ / "Logs"; }
    fs::path Day() const { return Logs() / "day"; }
    fs::path HourFile() const { return Day() / "hour.log"; }
    fs::path Elsewhere() const { return elsewhere_; }
    fs::path Victim() const { return elsewhere_ / "victim"; }

    // Writes records one batch each, as separate requests would, and returns what was said.
    std::vector<std::string> WriteBatches(HourFileLog& log, int batches) {
        for (int i = 0; i < batches; ++i) {
            log.WriteStamped("record " + std::to_string(i));
            log.Flush();
        }
        std::lock_guard lock(mutex_);
        return said_;
    }

    HourFileLog MakeLog() {
        return HourFileLog("\"" + HourFile().string() + "\"", 0,
                           {.FoldersFrom = Base(), .Report = [this](std::string_view line) {
                                std::lock_guard lock(mutex_);
                                said_.emplace_back(line);
                            }});
    }

    // Nothing but the victim, as it was, in the folder elsewhere.
    void ExpectElsewhereUntouched() const {
        EXPECT_EQ(ReadFile(Victim()), Precious);
        EXPECT_EQ(fs::status(Victim()).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(std::distance(fs::directory_iterator(elsewhere_), {}), 1);
    }

private:
    test::TempDir dir_;
    fs::path base_ = dir_.Path() / "srv";
    fs::path elsewhere_ = dir_.Path() / "elsewhere";
    std::mutex mutex_;
    std::vector<std::string> said_;
};

void MakeSoundFolder(const fs::path& folder) {
    fs::create_directories(folder);
    fs::permissions(folder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
}

void ChangeOwnerToNobody(const fs::path& path) {
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0) << path;
}

std::string IsALink(const fs::path& path) {
    return "Log records are refused: " + path.string() + " is a link, and links are not followed";
}
std::string OpenToOthers(const fs::path& path) {
    return "Log records are refused: other users may write to the folder " + path.string();
}

struct FolderCase {
    const char* name;
    std::function<void(LogFolders&)> plant;
    // The one line said; none for a sound case.
    std::function<std::string(const LogFolders&)> says;
    bool needsRoot = false;
};

void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class LogFolderRefusal : public ::testing::TestWithParam<FolderCase> {};

TEST_P(LogFolderRefusal, NothingIsWrittenThroughAPlantedOrForeignFolderAndTheRefusalIsSaidOnce) {
    const FolderCase& c = GetParam();
    if (c.needsRoot && ::geteuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    LogFolders folders;
    c.plant(folders);
    HourFileLog log = folders.MakeLog();
    const std::vector<std::string> said = folders.WriteBatches(log, 3);
    folders.ExpectElsewhereUntouched();
    if (!c.says) {
        EXPECT_TRUE(said.empty()) << said.front();
        EXPECT_EQ(log.LostRecords(), 0u);
        EXPECT_NE(ReadFile(folders.HourFile()).find(" record 2\r\n"), std::string::npos);
        return;
    }
    EXPECT_EQ(log.LostRecords(), 3u);
    EXPECT_EQ(said, std::vector<std::string>{c.says(folders)}) << "said once for three batches";
}

const FolderCase FolderCases[] = {
    {"LogsIsAnotherUsersLinkToAnotherFolder",
     [](LogFolders& f) {
         fs::create_directory_symlink(f.Elsewhere(), f.Logs());
         ASSERT_EQ(::lchown(f.Logs().c_str(), 65534, 65534), 0);
     },
     [](const LogFolders& f) { return IsALink(f.Logs()); },
     true},
    // Where others may write, nobody can tell who put the link there.
    {"LogsIsALinkInAFolderOthersMayWriteTo",
     [](LogFolders& f) {
         fs::create_directory_symlink(f.Elsewhere(), f.Logs());
         fs::permissions(f.Logs().parent_path(), fs::perms::all);
     },
     [](const LogFolders& f) { return IsALink(f.Logs()); }},
    {"TheDayFolderIsALinkToAnotherFolder",
     [](LogFolders& f) {
         MakeSoundFolder(f.Logs());
         fs::create_directory_symlink(f.Elsewhere(), f.Day());
     },
     [](const LogFolders& f) { return IsALink(f.Day()); }},
    {"TheHourFileIsALinkToAnotherFile",
     [](LogFolders& f) {
         MakeSoundFolder(f.Day());
         fs::create_symlink(f.Victim(), f.HourFile());
     },
     [](const LogFolders& f) { return IsALink(f.HourFile()); }},
    {"LogsIsWritableByAll",
     [](LogFolders& f) {
         fs::create_directory(f.Logs());
         fs::permissions(f.Logs(), fs::perms::all);
     },
     [](const LogFolders& f) { return OpenToOthers(f.Logs()); }},
    {"LogsIsWritableByItsGroup",
     [](LogFolders& f) {
         fs::create_directory(f.Logs());
         fs::permissions(f.Logs(), fs::perms::owner_all | fs::perms::group_all);
     },
     [](const LogFolders& f) { return OpenToOthers(f.Logs()); }},
    {"TheDayFolderIsAnotherUsers",
     [](LogFolders& f) {
         MakeSoundFolder(f.Day());
         ChangeOwnerToNobody(f.Day());
     },
     [](const LogFolders& f) {
         return "Log records are refused: the folder " + f.Day().string() + " belongs to another user";
     },
     true},
    // Without care the writer would wait in the open for a reader that never comes.
    {"TheHourFileIsAPipe",
     [](LogFolders& f) {
         MakeSoundFolder(f.Day());
         ASSERT_EQ(::mkfifo(f.HourFile().c_str(), 0600), 0);
     },
     [](const LogFolders& f) {
         return "Log records are refused: " + f.HourFile().string() + " is not a plain file";
     }},
    {"SoundFoldersOfOurOwn", [](LogFolders& f) { MakeSoundFolder(f.Day()); }, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Cases, LogFolderRefusal, ::testing::ValuesIn(FolderCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The package points Logs at /var/log: a link of the administrator's own, in a folder nobody
// else may write to, is followed, and where it leads is checked as any folder is.
TEST(LogFolderRefusal, TheAdministratorsLinkForTheLogsIsFollowed) {
    for (const bool sound : {true, false}) {
        SCOPED_TRACE(sound ? "it leads to a sound folder" : "it leads to a folder others may write to");
        LogFolders folders;
        const fs::path target = folders.Elsewhere() / "logs";
        MakeSoundFolder(target);
        if (!sound) fs::permissions(target, fs::perms::all);
        fs::permissions(folders.Logs().parent_path(), fs::perms::owner_all | fs::perms::group_read |
                                                          fs::perms::group_exec | fs::perms::others_read |
                                                          fs::perms::others_exec);
        fs::create_directory_symlink(target, folders.Logs());
        HourFileLog log = folders.MakeLog();
        const std::vector<std::string> said = folders.WriteBatches(log, 2);
        EXPECT_EQ(ReadFile(folders.Victim()), Precious);
        if (sound) {
            EXPECT_TRUE(said.empty()) << said.front();
            EXPECT_NE(ReadFile(target / "day" / "hour.log").find(" record 1\r\n"), std::string::npos);
        } else {
            EXPECT_EQ(said, std::vector<std::string>{OpenToOthers(folders.Logs())});
            EXPECT_FALSE(fs::exists(target / "day"));
        }
    }
}

TEST(LogFolderRefusal, WritingGoesOnOnceTheFolderIsPutRight) {
    LogFolders folders;
    fs::create_directory(folders.Logs());
    fs::permissions(folders.Logs(), fs::perms::all);
    HourFileLog log = folders.MakeLog();
    folders.WriteBatches(log, 2);
    fs::permissions(folders.Logs(), fs::perms::owner_all);
    const std::vector<std::string> said = folders.WriteBatches(log, 1);
    const std::string again = "Log records are written again to " + folders.HourFile().string() + "; 2 were lost";
    EXPECT_EQ(said, (std::vector<std::string>{OpenToOthers(folders.Logs()), again}));
    const std::string content = ReadFile(folders.HourFile());
    EXPECT_NE(content.find(" record 0\r\n"), std::string::npos) << content;
    EXPECT_TRUE(content.ends_with(again + "\r\n")) << content;
}

}  // namespace
}  // namespace rad
