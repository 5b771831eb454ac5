// The decisions behind the warnings about a Radius.ini others can read or change, on access lists this check
// builds (Wine keeps none on files). Run under Wine by scripts/wine-test.sh; prints one line per
// case and exits 1 when any is wrong.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "platform/windows/file_access.h"

namespace {

// One allow entry: who it is for, the rights it gives, and its inheritance flags.
struct Entry {
    WELL_KNOWN_SID_TYPE Who;
    ACCESS_MASK Rights;
    BYTE Flags;
};

// An access list of these entries, in a buffer the caller keeps.
ACL* Build(std::vector<BYTE>& buffer, const std::vector<Entry>& entries) {
    // The list is built inside this buffer and the returned pointer points into it, so the buffer
    // must outlive the list and not be resized. 1024 bytes are ample for the two entries a case
    // has at most.
    buffer.assign(1024, 0);
    auto* list = reinterpret_cast<ACL*>(buffer.data());
    ::InitializeAcl(list, static_cast<DWORD>(buffer.size()), ACL_REVISION);
    for (const Entry& entry : entries) {
        BYTE sid[SECURITY_MAX_SID_SIZE];
        // Set anew for each entry, because CreateWellKnownSid takes the room available from it and
        // writes the SID's real length back.
        DWORD size = sizeof sid;
        ::CreateWellKnownSid(entry.Who, nullptr, sid, &size);
        ::AddAccessAllowedAceEx(list, ACL_REVISION, entry.Flags, entry.Rights, sid);
    }
    return list;
}

}  // namespace

int main() {
    struct Case {
        const char* Name;
        // False stands for no list at all, which Windows treats as full access for everyone. A
        // list that is present but empty gives access to nobody, hence the opposite results of the
        // first two cases.
        bool Present;
        std::vector<Entry> Entries;
        bool Readable;
        bool Writable;
    };
    // Rights appear both as generic bits, such as GENERIC_READ, and as file bits, such as
    // FILE_READ_DATA, and either kind must be recognised. WRITE_DAC counts as writing, since its
    // holder can grant himself the rest. An INHERIT_ONLY_ACE entry does not apply to the object it
    // stands on, so it gives nothing here.
    const Case cases[] = {
        {"no access list at all", false, {}, true, true},
        {"an empty access list", true, {}, false, false},
        {"administrators and the system only", true,
         {{WinBuiltinAdministratorsSid, GENERIC_ALL, 0}, {WinLocalSystemSid, GENERIC_ALL, 0}}, false, false},
        {"the local users may read", true,
         {{WinBuiltinAdministratorsSid, GENERIC_ALL, 0}, {WinBuiltinUsersSid, FILE_GENERIC_READ, 0}}, true, false},
        {"everyone may read", true, {{WinWorldSid, GENERIC_READ, 0}}, true, false},
        {"any signed-in user may read its data", true, {{WinAuthenticatedUserSid, FILE_READ_DATA, 0}}, true, false},
        {"the local users may only write", true, {{WinBuiltinUsersSid, FILE_WRITE_DATA, 0}}, false, true},
        {"any signed-in user may append", true, {{WinAuthenticatedUserSid, FILE_APPEND_DATA, 0}}, false, true},
        {"everyone may change its permissions", true, {{WinWorldSid, WRITE_DAC, 0}}, false, true},
        {"everyone may do anything", true, {{WinWorldSid, GENERIC_ALL, 0}}, true, true},
        {"the users' entry is for files made later", true, {{WinBuiltinUsersSid, GENERIC_ALL, INHERIT_ONLY_ACE}},
         false, false},
    };
    int failed = 0;
    int passed = 0;
    for (const Case& c : cases) {
        // Declared inside the loop but outside Build, so the list stays valid for both questions
        // asked about it.
        std::vector<BYTE> buffer;
        const ACL* list = c.Present ? Build(buffer, c.Entries) : nullptr;
        const bool readable = rad::platform::AccessListLetsOthersRead(c.Present, list);
        const bool writable = rad::platform::AccessListLetsOthersWrite(c.Present, list);
        // A case passes only if both answers are right; a correct answer on reading does not
        // excuse a wrong one on writing.
        const bool right = readable == c.Readable && writable == c.Writable;
        std::printf("%s %s: %s, %s\n", right ? "ok     " : "FAILED ", c.Name,
                    readable ? "readable by others" : "not readable by others",
                    writable ? "writable by others" : "not writable by others");
        (right ? passed : failed)++;
    }
    std::printf("file access: %d passed, %d failed\n", passed, failed);
    // The exit code tells the calling script whether any case failed.
    return failed == 0 ? 0 : 1;
}
