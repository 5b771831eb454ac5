/*
 * Asks the engine about transactions and attachments by number, and ends them on request.
 * Attachment facts come from information buffers decoded by InfoItem and InfoItems, a
 * transaction's state from trying to reconnect to it, and other attachments from the
 * MON$ATTACHMENTS table. All of it needs an open database, and the table look-ups run in short
 * transactions of their own, apart from the caller's.
 */
#include "database/fb_limbo.h"

#include <stdexcept>

#include "database/fb_error.h"
#include "database/fb_info.h"
#include "common/ascii.h"
#include "database/fb_query.h"
#include "logging/format.h"

namespace rad {
namespace {

// A short read-only transaction of its own, for the look-ups: it waits for nobody.
struct ReadTransaction {
    explicit ReadTransaction(FbDatabase& database) : Transaction(database), Query(database, Transaction) {
        Transaction.Params = {"read_committed", "rec_version", "nowait", "read"};
        Transaction.StartTransaction();
    }
    ~ReadTransaction() {
        // Nothing was changed, so a failed rollback loses nothing and must not escape the
        // destructor.
        try {
            Transaction.Rollback();
        } catch (...) {
        }
    }
    // Declared before Query, which is built on it; members are destroyed in reverse, so Query goes
    // first.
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

}  // namespace

std::vector<std::int64_t> LimboTransactions(FbDatabase& database) {
    // Room for several thousand; a database with more has worse trouble than this.
    const auto buffer = AttachmentInfo(database, isc_info_limbo, 65535);
    // Throws if the list did not fit, so a shortened list is not returned as complete.
    return InfoItems(buffer.data(), buffer.size(), isc_info_limbo);
}

std::int64_t AttachmentNumber(FbDatabase& database) {
    const auto buffer = AttachmentInfo(database, isc_info_attachment_id, 32);
    const auto value = InfoItem(buffer.data(), buffer.size(), isc_info_attachment_id);
    if (!value) throw std::runtime_error("The connection's number is not known");
    return *value;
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
    // A successful commit or rollback gives up the interface itself; after a failure it has to be
    // released here, before Check() throws.
    if (status.Failed()) transaction->release();
    status.Check();
}

TransactionState StateOf(FbDatabase& database, std::int64_t number) {
    if (!database.Connected()) throw std::runtime_error("Database not connected");
    // Reconnecting is how the engine tells a transaction's state: it succeeds only in limbo, and
    // otherwise says "transaction N is STATE".
    FbStatus status(database.Client());
    const auto id = PortableBytes(number);
    Firebird::ITransaction* transaction =
        database.Attachment()->reconnectTransaction(&status, static_cast<unsigned>(id.size()), id.data());
    if (!status.Failed()) {
        // Releases only our handle, with neither commit nor rollback, so the question does not
        // decide the transaction's outcome.
        transaction->release();
        return TransactionState::Limbo;
    }
    try {
        status.Check();
    } catch (const FbError& e) {
        // Only this code means that the reconnect was refused; a network error, for instance, says
        // nothing about the state and goes on to the caller.
        if (e.IBErrorCode != isc_no_recon) throw;
        // The state is given only in the message text, so it is searched in lower case. Wording
        // that matches none of the three is rethrown, not guessed at.
        const std::string text = LowerAscii(e.what());
        if (text.find(" is committed") != std::string::npos) return TransactionState::Committed;
        if (text.find(" is rolled back") != std::string::npos) return TransactionState::RolledBack;
        if (text.find(" is active") != std::string::npos) return TransactionState::Active;
        throw;
    }
    throw std::runtime_error("The transaction's state is not known");
}

bool AttachmentAlive(FbDatabase& database, std::int64_t attachment) {
    ReadTransaction read(database);
    read.Query.SetSQL(Format("SELECT COUNT(*) AS ALIVE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %lld",
                             static_cast<long long>(attachment)));
    read.Query.Open();
    // Read before Close(), which clears the fields.
    const bool alive = read.Query.FieldByName("ALIVE").AsInteger() > 0;
    read.Query.Close();
    return alive;
}

void EndAttachment(FbDatabase& database, std::int64_t attachment) {
    FbTransaction transaction(database);
    transaction.Params = {"read_committed", "rec_version", "nowait"};
    transaction.StartTransaction();
    // ExecuteStatement takes no parameters, so the number is formatted into the text; being an
    // integer, it needs no quoting.
    transaction.ExecuteStatement(Format("DELETE FROM MON$ATTACHMENTS WHERE MON$ATTACHMENT_ID = %lld",
                                        static_cast<long long>(attachment))
                                     .c_str());
    // Without this the destructor would roll the DELETE back.
    transaction.Commit();
}

}  // namespace rad
