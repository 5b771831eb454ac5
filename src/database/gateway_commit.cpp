// How the gateway ends a request transaction: prepared, then committed; and when the outcome of
// either is lost, the database asked for it instead of a guess. Once a prepare has returned, the
// transaction outlives its connection in limbo until someone ends it, so its outcome can be known.
#include <algorithm>
#include <thread>

#include "database/billing_gateway.h"
#include "database/fb_limbo.h"
#include "database/gateway_connection.h"
#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {
namespace {

// Between two tries to reach a database whose transaction's outcome is being looked up.
constexpr std::chrono::milliseconds RetryPause{100};
// How long an old connection may take to go once the database was asked to end it.
constexpr std::chrono::seconds OldConnectionGrace{3};

bool Contains(const std::vector<std::int64_t>& numbers, std::int64_t number) {
    return std::find(numbers.begin(), numbers.end(), number) != numbers.end();
}

}  // namespace

BillingGateway::Ending BillingGateway::Finish(Connection& connection, const NasEntry& nas) {
    if (!connection.TwoPhase) return FinishAlone(connection);
    FbTransaction& transaction = connection.Transaction;
    std::int64_t number = 0;
    bool prepared = false;
    try {
        Arm(connection);
        number = transaction.Number();
        notes_->Record(connection.Index, connection.Database.DatabaseName, number);
        Seam(CommitStep::BeforePrepare);
        transaction.Prepare({});
        prepared = true;
        Seam(CommitStep::BeforeCommit);
        transaction.Commit();
        Disarm(connection);
        Seam(CommitStep::AfterCommit);
        return Ending::Committed;
    } catch (const FbError& e) {
        const bool late = Disarm(connection);
        LogDatabaseError("COMMIT", e);
        if (!late && !IsLostConnection(e)) {
            // The database refused and the connection stands: the transaction is ended here.
            try {
                transaction.Rollback();
                return Ending::Failed;
            } catch (...) {
            }
        }
    } catch (const std::exception& e) {
        Disarm(connection);
        WriteLog("Database error (COMMIT): " + EscapeLogText(e.what()), LevelError);
        try {
            transaction.Rollback();
            return Ending::Failed;
        } catch (...) {
        }
    }
    transaction.Forget();
    DropConnection(connection);
    return Resolve(connection, nas, number, prepared);
}

BillingGateway::Ending BillingGateway::FinishAlone(Connection& connection) {
    try {
        Arm(connection);
        Seam(CommitStep::BeforeCommit);
        connection.Transaction.Commit();
        Disarm(connection);
        Seam(CommitStep::AfterCommit);
        return Ending::Committed;
    } catch (const FbError& e) {
        Disarm(connection);
        LogDatabaseError("COMMIT", e);
    } catch (const std::exception& e) {
        Disarm(connection);
        WriteLog("Database error (COMMIT): " + EscapeLogText(e.what()), LevelError);
    }
    AbandonTransaction(connection.Transaction);
    return Ending::Failed;
}

BillingGateway::Ending BillingGateway::Resolve(Connection& connection, const NasEntry& nas, std::int64_t number,
                                               bool prepared) {
    const std::int64_t oldAttachment = connection.Attachment;
    connection.Pending = number;
    bool attempted = false;
    while (!stopping_.load()) {
        if (!connection.Database.Connected()) {
            if (!attempted) {
                // The NAS's reconnection attempts first, as for any lost connection.
                attempted = true;
                RecoverConnection(connection, nas);
            } else if (!connection.Availability->Down()) {
                try {
                    OpenConnection(connection);
                } catch (...) {
                    // Tried again after the pause, or once the database answers again.
                }
            }
            if (!connection.Database.Connected()) {
                std::this_thread::sleep_for(RetryPause);
                continue;
            }
        }
        try {
            const Ending ending = LookUp(connection, number, prepared, oldAttachment);
            connection.Pending = 0;
            if (number != 0) {
                WriteLog(Format("Transaction %lld, whose outcome was lost, is %s", static_cast<long long>(number),
                                ending == Ending::Committed ? "committed: its replies go out"
                                                            : "rolled back: its requests run again"),
                         LevelError);
            }
            return ending;
        } catch (const FbError& e) {
            Disarm(connection);
            LogDatabaseError("COMMIT", e);
        } catch (const std::exception& e) {
            Disarm(connection);
            WriteLog("Database error (COMMIT): " + EscapeLogText(e.what()), LevelError);
        }
        DropConnection(connection);
        std::this_thread::sleep_for(RetryPause);
    }
    connection.Pending = 0;
    WriteLog(Format("Transaction %lld: its outcome is not known at the stop, so its requests get no reply",
                    static_cast<long long>(number)),
             LevelError);
    return Ending::Unknown;
}

BillingGateway::Ending BillingGateway::LookUp(Connection& connection, std::int64_t number, bool prepared,
                                              std::int64_t oldAttachment) {
    // Never as far as a prepare: the database rolls it back with its connection.
    if (number == 0) return Ending::Redo;
    for (bool fenced = false;; fenced = true) {
        Arm(connection);
        const bool inLimbo = Contains(LimboTransactions(connection.Database), number);
        if (inLimbo) {
            // Complete and kept: it only waits for its commit.
            EndLimboTransaction(connection.Database, number, true);
            if (Disarm(connection)) throw std::runtime_error("no answer in time");
            return Ending::Committed;
        }
        // After a prepare nobody but this server ends it, and this server did not roll it back.
        if (prepared) {
            if (Disarm(connection)) throw std::runtime_error("no answer in time");
            return Ending::Committed;
        }
        // A prepare sent on the old connection may still land while the server keeps that
        // connection: it is ended first, and then the answer stands.
        if (fenced || !AttachmentAlive(connection.Database, oldAttachment)) {
            if (Disarm(connection)) throw std::runtime_error("no answer in time");
            return Ending::Redo;
        }
        EndAttachment(connection.Database, oldAttachment);
        const auto deadline = std::chrono::steady_clock::now() + OldConnectionGrace;
        while (AttachmentAlive(connection.Database, oldAttachment)) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the old connection stays");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        if (Disarm(connection)) throw std::runtime_error("no answer in time");
    }
}

void BillingGateway::ResolveOwnLimbo(Connection& connection) {
    const auto limbo = LimboTransactions(connection.Database);
    for (const std::int64_t number : limbo) {
        if (number == connection.Pending) continue;
        if (number == connection.Earlier) {
            // No reply of its requests went out: the NAS sends them again.
            EndLimboTransaction(connection.Database, number, false);
            WriteLog(Format("Transaction %lld, left in limbo by an earlier run of this server, is rolled back",
                            static_cast<long long>(number)),
                     LevelError);
            continue;
        }
        if (connection.Reported.insert(number).second) {
            WriteLog(Format("Transaction %lld of database %s is in limbo and is not this server's: left alone",
                            static_cast<long long>(number), connection.Database.DatabaseName.c_str()),
                     LevelError);
        }
    }
    connection.Earlier = 0;
}

}  // namespace rad
