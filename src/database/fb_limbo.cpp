#include "database/fb_limbo.h"

#include <stdexcept>

#include "database/fb_error.h"
#include "database/fb_info.h"
#include "database/fb_query.h"
#include "logging/format.h"

namespace rad {
namespace {

// A short read-only transaction of its own, for the look-ups: a limbo transaction's rows are
// read past, not waited on.
struct ReadTransaction {
    explicit ReadTransaction(FbDatabase& database) : Transaction(database), Query(database, Transaction) {
        Transaction.Params = {"read_committed", "rec_version", "nowait", "read", "ignore_limbo"};
        Transaction.StartTransaction();
    }
    ~ReadTransaction() {
        try {
            Transaction.Rollback();
        } catch (...) {
        }
    }
    FbTransaction Transaction;
    FbQuery Query;
};

std::vector<unsigned char> AttachmentInfo(FbDatabase& database, unsigned char item, std::size_t size) {
    if (!database.Connected()) throw std::runtime_error("Database not connected");
    FbStatus status(database.Client());
    std::vector<unsigned char> buffer(size);
    database.Attachment()->getInfo(&status, 1, &item, static_cast<unsigned>(buffer.size()), buffer.data());
    status.Check();
    return buffer;
}

// The engine's transaction description: a version, then items of a tag and a one-byte length.
constexpr char DescriptionVersion = 1;
constexpr char HostSiteItem = 1;
// How the engine's text form of a description shows the host site.
constexpr std::string_view HostSiteLine = "Host site: ";

}  // namespace

std::string DescriptionMessage(std::string_view owner) {
    owner = owner.substr(0, 255);
    std::string message{DescriptionVersion, HostSiteItem, static_cast<char>(owner.size())};
    message += owner;
    return message;
}

std::vector<std::int64_t> LimboTransactions(FbDatabase& database) {
    // Room for several thousand; a database with more has worse trouble than this.
    const auto buffer = AttachmentInfo(database, isc_info_limbo, 65535);
    return InfoItems(buffer.data(), buffer.size(), isc_info_limbo);
}

std::int64_t AttachmentNumber(FbDatabase& database) {
    const auto buffer = AttachmentInfo(database, isc_info_attachment_id, 32);
    const auto value = InfoItem(buffer.data(), buffer.size(), isc_info_attachment_id);
    if (!value) throw std::runtime_error("The connection's number is not known");
    return *value;
}

std::optional<std::string> LimboDescription(FbDatabase& database, std::int64_t number) {
    ReadTransaction read(database);
    // The number is ours, never a request's.
    read.Query.SetSQL(Format("SELECT CAST(RDB$TRANSACTION_DESCRIPTION AS VARCHAR(1000)) AS DESCRIPTION "
                             "FROM RDB$TRANSACTIONS WHERE RDB$TRANSACTION_ID = %lld",
                             static_cast<long long>(number)));
    read.Query.Open();
    // The engine gives the description in its text form, a line per item.
    std::string text = read.Query.Eof() ? std::string() : read.Query.FieldByName("DESCRIPTION").AsString();
    read.Query.Close();
    const auto at = text.find(HostSiteLine);
    if (at == std::string::npos) return std::nullopt;
    text.erase(0, at + HostSiteLine.size());
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.erase(end);
    return text;
}

void EndLimboTransaction(FbDatabase& database, std::int64_t number, bool commit) {
    if (!database.Connected()) throw std::runtime_error("Database not connected");
    FbStatus status(database.Client());
    const auto id = PortableBytes(number);
    Firebird::ITransaction* transaction =
        database.Attachment()->reconnectTransaction(&status, static_cast<unsigned>(id.size()), id.data());
    status.Check();
    if (commit) {
        transaction->commit(&status);
    } else {
        transaction->rollback(&status);
    }
    if (status.Failed()) transaction->release();
    status.Check();
}

bool AttachmentAlive(FbDatabase& database, std::int64_t attachment) {
    ReadTransaction read(database);
    read.Query.SetSQL(Format("SELECT COUNT(*) AS ALIVE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %lld",
                             static_cast<long long>(attachment)));
    read.Query.Open();
    const bool alive = read.Query.FieldByName("ALIVE").AsInteger() > 0;
    read.Query.Close();
    return alive;
}

void EndAttachment(FbDatabase& database, std::int64_t attachment) {
    FbTransaction transaction(database);
    transaction.Params = {"read_committed", "rec_version", "nowait"};
    transaction.StartTransaction();
    transaction.ExecuteStatement(Format("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %lld",
                                        static_cast<long long>(attachment))
                                     .c_str());
    transaction.Commit();
}

}  // namespace rad
