// A group's calls in one statement over a Firebird server, so a group costs the network one round
// trip instead of one per call: an EXECUTE BLOCK whose inner blocks each run one call's own
// statement text (EXECUTE STATEMENT, in the same transaction, its inputs bound as parameters)
// under an exception handler of its own. A PSQL block with a handler undoes what it did when the
// handler fires, as the savepoint around a call alone does, so a failed call leaves nothing and
// the others stand. Each call gives back a row: its outputs, or the codes of its error. A call
// that met another transaction's lock ends the statement there: the calls after it are not run,
// so that they run after it, as one subscriber's calls keep their order.
#pragma once

#include <firebird/Interface.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "database/fb_error.h"
#include "database/fb_query.h"
#include "database/procedures.h"

namespace rad {

// The most calls one statement carries: its input message stays well inside the engine's 64 KB,
// and a connection prepares at most this many statements of its own.
inline constexpr std::size_t MaxStatementCalls = 16;
// Longer inputs than this go call by call: what a RADIUS attribute can carry fits.
inline constexpr std::size_t StatementTextCapacity = 253;

// What one call of the statement came to.
struct StatementCall {
    bool Ran = false;              // it ran, or failed and was undone: Error tells
    std::optional<FbError> Error;  // the engine's codes (the text is the client's for the code)
};

class GroupStatement {
  public:
    // query: the connection's, whose transaction the statement runs in and whose row the calls'
    // results are read from.
    explicit GroupStatement(FbQuery& query) : query_(query) {}
    ~GroupStatement();
    GroupStatement(const GroupStatement&) = delete;
    GroupStatement& operator=(const GroupStatement&) = delete;

    // Whether these calls can go as one statement: 1 to MaxStatementCalls of them, each
    // procedure's result of types the block can declare and holding every column read as
    // required, every text input within StatementTextCapacity. The procedures are described on
    // first use on each connection, in its transaction; raises what the database raises.
    bool Fits(std::span<GatewayCall* const> calls);
    // Runs the calls in the transaction; each call that ran has its result and outputs (and its
    // result line logged), and the transaction knows its number. Raises what the statement
    // raises, or what a row that does not read raises: then nothing of the statement may stand.
    // One call alone has no handler: its failure is raised whole, and its transaction must go.
    std::vector<StatementCall> Run(std::span<GatewayCall* const> calls);

  private:
    // A procedure's result columns as the block declares them; empty where it cannot.
    struct Result {
        bool Known = false;
        std::vector<std::string> Names;
        std::vector<std::string> Types;
    };
    void Refresh();
    const Result& Described(RequestProcedure kind);
    Firebird::IStatement* Prepared(std::size_t calls);

    FbQuery& query_;
    std::uint64_t generation_ = 0;
    Result access_;
    Result accounting_;
    bool broken_ = false;
    std::map<std::size_t, Firebird::IStatement*> statements_;
};

}  // namespace rad
