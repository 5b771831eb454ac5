// Transactions in limbo: prepared by a connection that then went, neither committed nor rolled
// back since. The engine keeps them, with the description their prepare gave, until someone ends
// them; until then the rows they changed stay locked.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/fb_database.h"

namespace rad {

// The message a prepare gives to name the transaction's owner, in the engine's own form (gfix shows
// it as the host site); the owner is cut at 255 bytes.
std::string DescriptionMessage(std::string_view owner);
// The numbers of the database's transactions in limbo.
std::vector<std::int64_t> LimboTransactions(FbDatabase& database);
// The owner a transaction's prepare named, while it is in limbo (none: it named none, or it is not
// in limbo any more).
std::optional<std::string> LimboDescription(FbDatabase& database, std::int64_t number);
// Ends a transaction in limbo; throws FbError when it is not in limbo (any more).
void EndLimboTransaction(FbDatabase& database, std::int64_t number, bool commit);
// Whether a connection with this number is still open on the database.
bool AttachmentAlive(FbDatabase& database, std::int64_t attachment);
// Asks the database to end a connection (one of the same user); it ends with what it is running.
void EndAttachment(FbDatabase& database, std::int64_t attachment);
// This connection's number in the database.
std::int64_t AttachmentNumber(FbDatabase& database);

}  // namespace rad
