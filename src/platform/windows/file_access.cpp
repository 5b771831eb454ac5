#include "platform/windows/file_access.h"

#include <initializer_list>

namespace rad::platform {
namespace {

// Everyone, BUILTIN\Users, Authenticated Users.
bool IsOthers(PSID sid) {
    for (const WELL_KNOWN_SID_TYPE type : {WinWorldSid, WinBuiltinUsersSid, WinAuthenticatedUserSid}) {
        BYTE buffer[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof buffer;
        if (::CreateWellKnownSid(type, nullptr, buffer, &size) && ::EqualSid(sid, buffer)) return true;
    }
    return false;
}

constexpr ACCESS_MASK ReadRights = FILE_READ_DATA | GENERIC_READ | GENERIC_ALL;
// Whoever may change the permissions or take the file over may write it next.
constexpr ACCESS_MASK WriteRights =
    FILE_WRITE_DATA | FILE_APPEND_DATA | GENERIC_WRITE | GENERIC_ALL | WRITE_DAC | WRITE_OWNER;

bool LetsOthers(bool present, const ACL* list, ACCESS_MASK rights) {
    if (!present || list == nullptr) return true;
    for (DWORD i = 0; i < list->AceCount; ++i) {
        void* entry = nullptr;
        if (!::GetAce(const_cast<ACL*>(list), i, &entry)) continue;
        const auto* header = static_cast<const ACE_HEADER*>(entry);
        // An entry for a later logon only (inherit-only) grants nothing on the file itself.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        if ((allowed->Mask & rights) != 0 && IsOthers(const_cast<DWORD*>(&allowed->SidStart))) return true;
    }
    return false;
}

}  // namespace

bool AccessListLetsOthersRead(bool present, const ACL* list) { return LetsOthers(present, list, ReadRights); }

bool AccessListLetsOthersWrite(bool present, const ACL* list) { return LetsOthers(present, list, WriteRights); }

}  // namespace rad::platform
