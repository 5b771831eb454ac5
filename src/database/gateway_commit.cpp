// How the gateway ends a request transaction, and when the outcome of its commit is lost, asks the
// database instead of guessing: a commit is one mark in the database's transaction inventory, final
// once the connection that sent it is gone, so its outcome can be known.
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

}  // namespace

BillingGateway::Ending BillingGateway::Finish(Connection& connection, const NasEntry& nas) {
    if (!connection.OverNetwork) return FinishAlone(connection);
    FbTransaction& transaction = connection.Transaction;
    std::int64_t number = 0;  // known once the commit may have gone out
    try {
        Arm(connection);
        const std::int64_t known = transaction.Number();
        Seam(CommitStep::BeforeCommit);
        number = known;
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
    return Resolve(connection, nas, number);
}

BillingGateway::Ending BillingGateway::FinishAndTurn(Connection& connection, const NasEntry& nas) {
    Section& section = *sections_[connection.SectionIndex];
    Connection& other = section.Other(connection);
    // The start is a synchronous write of the database's header page: made while this commit's
    // own writes are under way, it costs the next requests nothing.
    section.Starter->Begin(other);
    const Ending ending = Finish(connection, nas);
    section.Starter->End();
    // Where nothing could be started, the requests stay where they were.
    if (other.Transaction.InTransaction()) section.Next = &other;
    return ending;
}

void BillingGateway::StartAheadOn(Connection& connection) {
    if (stopping_.load() || connection.Transaction.InTransaction() || connection.Availability->Down()) return;
    try {
        // Refused here, it leaves the database's availability to the lane's own calls.
        OpenConnection(connection, false);
        Arm(connection);
        connection.Transaction.StartTransaction();
        Disarm(connection);
    } catch (const FbError& e) {
        // Nothing is lost: the lane's requests stay on the connection they have.
        if (!Disarm(connection) && IsLostConnection(e)) DropConnection(connection);
        AbandonTransaction(connection.Transaction);
    } catch (...) {
        Disarm(connection);
        AbandonTransaction(connection.Transaction);
    }
}

void BillingGateway::EndIdleTransaction(std::size_t index) {
    if (index >= sections_.size() || !sections_[index]) return;
    Connection& connection = *sections_[index]->Next;
    if (!connection.Transaction.InTransaction()) return;
    try {
        Arm(connection);
        connection.Transaction.Commit();
        Disarm(connection);
    } catch (...) {
        Disarm(connection);
        AbandonTransaction(connection.Transaction);
    }
}

BillingGateway::Ending BillingGateway::FinishAlone(Connection& connection) {
    try {
        Arm(connection);
        Seam(CommitStep::BeforeCommit);
        connection.Transaction.Commit();
        Disarm(connection);
        Seam(CommitStep::AfterCommit);
        return Ending::Committed;
    } catch (const std::exception& e) {
        CommitFailed(connection, e);
    }
    AbandonTransaction(connection.Transaction);
    return Ending::Failed;
}

void BillingGateway::CommitFailed(Connection& connection, const std::exception& e) {
    Disarm(connection);
    if (const auto* error = dynamic_cast<const FbError*>(&e)) {
        LogDatabaseError("COMMIT", *error);
    } else {
        WriteLog("Database error (COMMIT): " + EscapeLogText(e.what()), LevelError);
    }
}

BillingGateway::Ending BillingGateway::Resolve(Connection& connection, const NasEntry& nas, std::int64_t number) {
    const std::int64_t oldAttachment = connection.Attachment;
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
            const Ending ending = LookUp(connection, number, oldAttachment);
            if (number != 0) {
                WriteLog(Format("Transaction %lld, whose outcome was lost, is %s", static_cast<long long>(number),
                                ending == Ending::Committed ? "committed: its replies go out"
                                                            : "rolled back: its requests run again"),
                         LevelError);
            }
            return ending;
        } catch (const std::exception& e) {
            CommitFailed(connection, e);
        }
        DropConnection(connection);
        // A look-up that failed waits as long as a probe would, or until a stop.
        for (auto waited = RetryPause; waited <= ProbeInterval && !stopping_.load(); waited += RetryPause) {
            std::this_thread::sleep_for(RetryPause);
        }
    }
    WriteLog(Format("Transaction %lld: its outcome is not known at the stop, so its requests get no reply",
                    static_cast<long long>(number)),
             LevelError);
    return Ending::Unknown;
}

BillingGateway::Ending BillingGateway::LookUp(Connection& connection, std::int64_t number,
                                              std::int64_t oldAttachment) {
    // The commit never went out: the database rolls the transaction back with its connection.
    if (number == 0) return Ending::Redo;
    Arm(connection);
    // While the server keeps the old connection, a commit sent on it may still land: it is ended
    // first, and then the transaction's state is final.
    if (AttachmentAlive(connection.Database, oldAttachment)) {
        EndAttachment(connection.Database, oldAttachment);
        const auto deadline = std::chrono::steady_clock::now() + OldConnectionGrace;
        while (AttachmentAlive(connection.Database, oldAttachment)) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the old connection stays");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const TransactionState state = StateOf(connection.Database, number);
    // Never prepared by this server, so in limbo by someone else's hand: nobody got its replies.
    if (state == TransactionState::Limbo) EndLimboTransaction(connection.Database, number, false);
    if (Disarm(connection)) throw std::runtime_error("no answer in time");
    return state == TransactionState::Committed ? Ending::Committed : Ending::Redo;
}

void BillingGateway::ReportLimbo(Connection& connection) {
    for (const std::int64_t number : LimboTransactions(connection.Database)) {
        if (connection.Reported->Lock()->insert(number).second) {
            WriteLog(Format("Transaction %lld of database %s is in limbo: left alone (gfix -list shows it)",
                            static_cast<long long>(number), connection.Database.DatabaseName.c_str()),
                     LevelError);
        }
    }
}

}  // namespace rad
