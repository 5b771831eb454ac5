#include "database/fb_backup.h"

#include <firebird/Interface.h>

#include <cstring>

#include "database/fb_error.h"

namespace rad {
namespace {

using Firebird::IXpbBuilder;

// How long one question to the running service may wait for its output before it returns, so
// that a stop is seen in time.
constexpr int QuerySeconds = 1;

// Disposes of an xpb builder however the scope ends.
struct Builder {
    IXpbBuilder* xpb;
    Builder(FbClient& client, unsigned kind) {
        FbStatus status(client);
        xpb = client.Util()->getXpbBuilder(&status, kind, nullptr, 0);
        status.Check();
    }
    ~Builder() { xpb->dispose(); }
    Builder(const Builder&) = delete;
    Builder& operator=(const Builder&) = delete;
};

// Detaches from the service manager however the scope ends; one still running is told to stop.
struct ServiceAttachment {
    FbClient& client;
    Firebird::IService* service = nullptr;
    ~ServiceAttachment() {
        if (service == nullptr) return;
        FbStatus status(client);
        service->detach(&status);
        if (status.Failed()) service->release();
    }
};

unsigned char SpbTag(const std::string& name) {
    if (name == "user_name") return isc_spb_user_name;
    if (name == "password") return isc_spb_password;
    if (name == "sql_role_name") return isc_spb_sql_role_name;
    throw std::runtime_error("Unknown service parameter " + name);
}

// One answer to isc_info_svc_line: whether the service has more to say, and is still running.
struct Answer {
    bool Running = false;
    std::string Line;
};

Answer ReadAnswer(const unsigned char* buffer, std::size_t size) {
    Answer answer;
    std::size_t at = 0;
    while (at < size && buffer[at] != isc_info_end) {
        const unsigned char tag = buffer[at++];
        if (tag == isc_info_svc_timeout || tag == isc_info_data_not_ready || tag == isc_info_truncated) {
            answer.Running = true;
            continue;
        }
        if (tag != isc_info_svc_line || at + 2 > size) break;
        const std::size_t length = buffer[at] | (static_cast<std::size_t>(buffer[at + 1]) << 8);
        at += 2;
        if (at + length > size) break;
        answer.Line.assign(reinterpret_cast<const char*>(buffer + at), length);
        // Without a line the service has ended: its output is all read.
        if (length > 0) answer.Running = true;
        at += length;
    }
    return answer;
}

}  // namespace

void BackupDatabase(FbClient& client, const BackupTarget& target, const std::function<bool()>& goOn) {
    Builder attach(client, IXpbBuilder::SPB_ATTACH);
    FbStatus status(client);
    for (const auto& [name, value] : target.Params) {
        attach.xpb->insertString(&status, SpbTag(name), value.c_str());
        status.Check();
    }
    ServiceAttachment attachment{client};
    // The provider that opened the server's databases: the embedded engine serves its services
    // within this process.
    attachment.service = client.Provider()->attachServiceManager(
        &status, "service_mgr", attach.xpb->getBufferLength(&status), attach.xpb->getBuffer(&status));
    if (status.Failed() && attachment.service != nullptr) {
        attachment.service->release();
        attachment.service = nullptr;
    }
    status.Check();

    Builder start(client, IXpbBuilder::SPB_START);
    start.xpb->insertTag(&status, isc_action_svc_backup);
    start.xpb->insertString(&status, isc_spb_dbname, target.Database.c_str());
    start.xpb->insertString(&status, isc_spb_bkp_file, target.File.c_str());
    // A backup that only reads: the old record versions it passes are the sweep's business, and
    // collecting them here would write pages the request transactions need.
    start.xpb->insertInt(&status, isc_spb_options, isc_spb_bkp_no_garbage_collect);
    status.Check();
    attachment.service->start(&status, start.xpb->getBufferLength(&status), start.xpb->getBuffer(&status));
    status.Check();

    // A tag, its length in two bytes and the value in four, all little-endian.
    const unsigned char send[] = {isc_info_svc_timeout, 4, 0, QuerySeconds, 0, 0, 0};
    const unsigned char receive[] = {isc_info_svc_line};
    unsigned char buffer[1024];
    while (true) {
        if (!goOn()) throw BackupCancelled();  // the detach tells the engine to give it up
        std::memset(buffer, 0, sizeof buffer);
        attachment.service->query(&status, sizeof send, send, sizeof receive, receive, sizeof buffer, buffer);
        status.Check();  // a backup that failed says why here
        if (!ReadAnswer(buffer, sizeof buffer).Running) return;
    }
}

}  // namespace rad
