// How a request transaction ends: its commit, and when the outcome of a commit on a database
// server is lost, the database asked instead of guessing. A commit is one mark in the database's
// transaction inventory, final once the connection that sent it is gone, so its outcome can be
// known.
#pragma once

#include <atomic>
#include <functional>

#include "database/connection.h"

namespace rad {

// The steps of a request transaction's end, where a test may stop it.
enum class CommitStep { BeforeCommit, AfterCommit };

// Committed; rolled back, as the database said; rolled back, as the database was asked after the
// outcome was lost (its calls run again); or still unknown at a stop.
enum class Ending { Committed, Failed, Redo, Unknown };

struct CommitRules {
    // Set at a stop: a lost outcome is no longer waited for.
    const std::atomic<bool>& Stopping;
    // How often the connection is opened anew when it is lost, before it is waited for.
    int ReconnectAttempts;
    // Tests only: called on the committing thread at each step.
    const std::function<void(CommitStep)>& Seam;
};

// Commits the connection's transaction; never raises. After a commit whose outcome was lost it
// reconnects, waiting for the database as long as it takes or until a stop, and asks it.
// retain: over a network, the commit goes on as the connection's next transaction (see
// FbTransaction::CommitRetaining), which it then holds when it committed.
Ending FinishTransaction(Connection& connection, const CommitRules& rules, bool retain = false);

}  // namespace rad
