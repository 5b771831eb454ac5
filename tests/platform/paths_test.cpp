/*
 * Checks how a path is split into directory and file name and how its extension is replaced, and
 * that the running program can find its own path.
 */
#include <gtest/gtest.h>

#include "platform/process.h"

namespace rad::platform {
namespace {

TEST(Paths, SplitsAndRenamesPaths) {
    struct Case {
        const char* path;
        const char* directory;
        const char* file;
        const char* ini;
    };
    // The directory keeps its closing slash. A dot in a directory name starts no extension, so
    // /opt/my.dir/radius gains ".ini" at its end.
    const Case cases[] = {
        {"/opt/srv/radius", "/opt/srv/", "radius", "/opt/srv/radius.ini"},
        {"/opt/srv/srv.exe", "/opt/srv/", "srv.exe", "/opt/srv/srv.ini"},
        {"/opt/my.dir/radius", "/opt/my.dir/", "radius", "/opt/my.dir/radius.ini"},
        {"radius", "", "radius", "radius.ini"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(DirectoryOf(c.path), c.directory);
        EXPECT_EQ(FileNameOf(c.path), c.file);
        EXPECT_EQ(ChangeExtension(c.path, ".ini"), c.ini);
    }
}

TEST(Paths, ExecutablePathNamesThisProgram) {
    // Tied to the name of the test binary: renaming that target breaks this line.
    EXPECT_EQ(FileNameOf(ExecutablePath()), "platform_tests");
}

}  // namespace
}  // namespace rad::platform
