// The Firebird client library, loaded at run time: a machine without it still starts and
// serves, and every connection then fails with a clear message.
#pragma once

#include <firebird/Interface.h>

#include <memory>
#include <string>

#include "platform/library.h"

namespace rad {

class FbClient {
public:
    // Throws std::runtime_error when no client library can be loaded.
    FbClient();

    Firebird::IMaster* Master() const { return master_; }
    Firebird::IUtil* Util() const { return master_->getUtilInterface(); }
    Firebird::IProvider* Provider() const { return provider_; }
    // The file the library was loaded from.
    const std::string& LibraryPath() const { return path_; }
    // The SQL code of a status vector, as the client computes it.
    int SqlCode(const ISC_STATUS* status) const;

    ~FbClient();

    // Ends the client library's work in this process (the embedded engine's threads with it),
    // once no connection is left; the process then ends cleanly. A no-op when it was never loaded.
    static void ShutdownEngine();
    FbClient(const FbClient&) = delete;
    FbClient& operator=(const FbClient&) = delete;

private:
    std::unique_ptr<platform::DynamicLibrary> library_;
    std::string path_;
    Firebird::IMaster* master_ = nullptr;
    Firebird::IProvider* provider_ = nullptr;
    ISC_LONG(ISC_EXPORT* sqlCode_)(const ISC_STATUS*) = nullptr;
};

}  // namespace rad
