// What the engine knows of transactions and connections beyond this one's own: a transaction's
// state by its number, those in limbo (prepared by a connection that then went, kept until someone
// ends them, their rows locked meanwhile), and the other connections to the database.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "database/fb_database.h"

namespace rad {

// The numbers of the database's transactions in limbo.
std::vector<std::int64_t> LimboTransactions(FbDatabase& database);
// Where a transaction stands in the database's inventory. Final once no connection holds it: an
// active one whose connection is gone is rolled back (or dead with a server that crashed).
enum class TransactionState { Active, Limbo, Committed, RolledBack };
// Throws FbError when the database cannot say. A transaction in limbo is left there.
TransactionState StateOf(FbDatabase& database, std::int64_t number);
// Ends a transaction in limbo; throws FbError when it is not in limbo (any more).
void EndLimboTransaction(FbDatabase& database, std::int64_t number, bool commit);
// Whether a connection with this number is still open on the database.
bool AttachmentAlive(FbDatabase& database, std::int64_t attachment);
// Asks the database to end a connection (one of the same user); it ends with what it is running.
void EndAttachment(FbDatabase& database, std::int64_t attachment);
// This connection's number in the database.
std::int64_t AttachmentNumber(FbDatabase& database);

}  // namespace rad
