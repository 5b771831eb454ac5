// A backup's file name comes from its section's name, which the settings let hold any character:
// none of them may lead the file out of the Backups folder or make a name the system refuses.
#include <gtest/gtest.h>

#include "database/database_backup.h"

namespace rad {
namespace {

TEST(BackupFileName, TheSectionAndTheLocalTimeWithNothingButPlainCharacters) {
    const platform::LocalDateTime at{2026, 1, 2, 3, 4, 5, 678};
    struct Case {
        const char* section;
        const char* name;
    };
    const Case cases[] = {
        {"DB", "DB_2026-01-02_03-04-05.fbk"},
        {"billing-2_main", "billing-2_main_2026-01-02_03-04-05.fbk"},
        {"../etc/x", "___etc_x_2026-01-02_03-04-05.fbk"},
        {"C:\\db", "C__db_2026-01-02_03-04-05.fbk"},
        {"main db:*?", "main_db____2026-01-02_03-04-05.fbk"},
        {"\xc1\xc4", "___2026-01-02_03-04-05.fbk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.section);
        EXPECT_EQ(BackupFileName(c.section, at), c.name);
    }
}

}  // namespace
}  // namespace rad
