#include "database/commit_outcome.h"

#include <thread>

#include "database/database_error.h"
#include "database/fb_error.h"
#include "database/fb_limbo.h"
#include "logging/format.h"
#include "logging/process_log.h"

namespace rad {
namespace {

// Between two tries to reach a database whose transaction's outcome is being looked up.
constexpr std::chrono::milliseconds RetryPause{100};
// How long an old connection may take to go once the database was asked to end it.
constexpr std::chrono::seconds OldConnectionGrace{3};

// What a commit's end says may not itself raise: the end is never to leave the starter's
// connection in use by two threads, nor a commit's outcome unsaid for want of a line.
void SayCommitError(const std::exception& e) noexcept {
    try {
        LogDatabaseError("COMMIT", e);
    } catch (...) {
    }
}

template <typename Line>
void Say(Line line) noexcept {
    try {
        WriteLog(line(), LevelError);
    } catch (...) {
    }
}

void Seam(const CommitRules& rules, CommitStep step) {
    if (rules.Seam) rules.Seam(step);
}

// The embedded engine's commit, whose return is its outcome.
Ending FinishAlone(Connection& connection, const CommitRules& rules) {
    Connection::Watch watch(connection);
    try {
        Seam(rules, CommitStep::BeforeCommit);
        connection.Transaction().Commit();
        watch.End();
        Seam(rules, CommitStep::AfterCommit);
        return Ending::Committed;
    } catch (const std::exception& e) {
        watch.End();
        SayCommitError(e);
    }
    connection.Abandon();
    return Ending::Failed;
}

// On a connection open again: the transaction's outcome as the database knows it, once the old
// connection is gone. number: the transaction's (0: the commit never went out). Raises what the
// database raises.
Ending LookUp(Connection& connection, std::int64_t number, std::int64_t oldAttachment) {
    // The commit never went out: the database rolls the transaction back with its connection.
    if (number == 0) return Ending::Redo;
    FbDatabase& database = connection.Database();
    Connection::Watch watch(connection);
    // While the server keeps the old connection, a commit sent on it may still land: it is ended
    // first, and then the transaction's state is final.
    if (AttachmentAlive(database, oldAttachment)) {
        EndAttachment(database, oldAttachment);
        const auto deadline = std::chrono::steady_clock::now() + OldConnectionGrace;
        while (AttachmentAlive(database, oldAttachment)) {
            if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the old connection stays");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    const TransactionState state = StateOf(database, number);
    // Never prepared by this server, so in limbo by someone else's hand: nobody got its replies.
    if (state == TransactionState::Limbo) EndLimboTransaction(database, number, false);
    if (watch.End()) throw std::runtime_error("no answer in time");
    return state == TransactionState::Committed ? Ending::Committed : Ending::Redo;
}

Ending Resolve(Connection& connection, const CommitRules& rules, std::int64_t number) {
    const std::int64_t oldAttachment = connection.Attachment();
    bool attempted = false;
    while (!rules.Stopping.load()) {
        if (!connection.Connected()) {
            if (!attempted) {
                // The NAS's reconnection attempts first, as for any lost connection.
                attempted = true;
                connection.Recover(rules.ReconnectAttempts);
            } else if (!connection.Down()) {
                try {
                    connection.Open();
                } catch (...) {
                    // Tried again after the pause, or once the database answers again.
                }
            }
            if (!connection.Connected()) {
                std::this_thread::sleep_for(RetryPause);
                continue;
            }
        }
        try {
            const Ending ending = LookUp(connection, number, oldAttachment);
            if (number != 0) {
                Say([&] {
                    return Format("Transaction %lld, whose outcome was lost, is %s", static_cast<long long>(number),
                                  ending == Ending::Committed ? "committed: its replies go out"
                                                              : "rolled back: its requests run again");
                });
            }
            return ending;
        } catch (const std::exception& e) {
            SayCommitError(e);
        }
        connection.Drop();
        // A look-up that failed waits as long as a probe would, or until a stop.
        for (auto waited = RetryPause; waited <= ProbeInterval && !rules.Stopping.load(); waited += RetryPause) {
            std::this_thread::sleep_for(RetryPause);
        }
    }
    Say([&] {
        return Format("Transaction %lld: its outcome is not known at the stop, so its requests get no reply",
                      static_cast<long long>(number));
    });
    return Ending::Unknown;
}

}  // namespace

Ending FinishTransaction(Connection& connection, const CommitRules& rules, bool retain) {
    if (!connection.OverNetwork()) return FinishAlone(connection, rules);
    FbTransaction& transaction = connection.Transaction();
    std::int64_t number = 0;  // known once the commit may have gone out
    {
        Connection::Watch watch(connection);
        try {
            const std::int64_t known = transaction.Number();
            Seam(rules, CommitStep::BeforeCommit);
            number = known;
            if (retain) {
                transaction.CommitRetaining();
            } else {
                transaction.Commit();
            }
            watch.End();
            Seam(rules, CommitStep::AfterCommit);
            return Ending::Committed;
        } catch (const FbError& e) {
            const bool late = watch.End();
            SayCommitError(e);
            if (!late && !IsLostConnection(e)) {
                // The database refused and the connection stands: the transaction is ended here.
                try {
                    transaction.Rollback();
                    return Ending::Failed;
                } catch (...) {
                }
            }
        } catch (const std::exception& e) {
            watch.End();
            SayCommitError(e);
            try {
                transaction.Rollback();
                return Ending::Failed;
            } catch (...) {
            }
        }
    }
    transaction.Forget();
    connection.Drop();
    return Resolve(connection, rules, number);
}

}  // namespace rad
