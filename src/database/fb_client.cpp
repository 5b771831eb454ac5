#include "database/fb_client.h"

#include <stdexcept>

namespace rad {

FbClient::FbClient() {
    for (const auto& name : platform::FirebirdClientLibraryNames()) {
        library_ = platform::DynamicLibrary::Load(name);
        if (library_) break;
    }
    if (!library_) throw std::runtime_error("Firebird client library not found");
    path_ = library_->Path();
    using GetMaster = Firebird::IMaster*(ISC_EXPORT*)();
    auto getMaster = reinterpret_cast<GetMaster>(library_->Symbol("fb_get_master_interface"));
    sqlCode_ = reinterpret_cast<decltype(sqlCode_)>(library_->Symbol("isc_sqlcode"));
    // An InterBase or Firebird 2.x client has the isc_* calls but not the interface we speak.
    if (getMaster == nullptr && library_->Symbol("isc_attach_database") != nullptr) {
        throw std::runtime_error(
            path_ +
            " lacks the Firebird 3 interface (fb_get_master_interface): a Firebird 3.0 "
            "or later client is needed");
    }
    if (getMaster == nullptr || sqlCode_ == nullptr) {
        throw std::runtime_error(path_ + " is no Firebird client library: it lacks the expected entry points");
    }
    // Its engine threads may outlive this object by a moment: the library stays in the process.
    library_->KeepLoaded();
    master_ = getMaster();
    provider_ = master_->getDispatcher();
}

FbClient::~FbClient() {
    if (provider_ != nullptr) provider_->release();
}

void FbClient::ShutdownEngine() {
    for (const auto& name : platform::FirebirdClientLibraryNames()) {
        // Only a library this process has loaded already; never load one just to end it.
        auto library = platform::DynamicLibrary::LoadIfPresent(name);
        if (!library) continue;
        library->KeepLoaded();
        using GetMaster = Firebird::IMaster*(ISC_EXPORT*)();
        auto getMaster = reinterpret_cast<GetMaster>(library->Symbol("fb_get_master_interface"));
        if (getMaster == nullptr) return;
        Firebird::IMaster* master = getMaster();
        Firebird::IProvider* dispatcher = master->getDispatcher();
        Firebird::CheckStatusWrapper status(master->getStatus());
        dispatcher->shutdown(&status, 0, fb_shutrsn_app_stopped);
        status.dispose();
        dispatcher->release();
        return;
    }
}

int FbClient::SqlCode(const ISC_STATUS* status) const { return sqlCode_(status); }

}  // namespace rad
