// Who may read or change a file on Windows, as its access list says. Apart from files_windows.cpp so that a
// check can put its own access lists to the same decision (Wine keeps none on files).
#pragma once

#include <windows.h>

namespace rad::platform {

// Whether an access list lets everyone, the local users or any signed-in user read: an access
// list that is absent (present false, or a null list) lets anyone do anything.
bool AccessListLetsOthersRead(bool present, const ACL* list);
// Whether it lets them write the file's data or change who may (its permissions or its owner).
bool AccessListLetsOthersWrite(bool present, const ACL* list);

}  // namespace rad::platform
