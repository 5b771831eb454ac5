// The connection and transaction components of our data-access layer over the Firebird client.
#pragma once

#include <firebird/Interface.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "database/fb_client.h"

namespace rad {

// One database connection: a database name ("host:path", or a path for the embedded engine)
// and its connection parameters. It never asks anyone for a login.
class FbDatabase {
public:
    explicit FbDatabase(FbClient& client) : client_(client) {}
    ~FbDatabase();
    FbDatabase(const FbDatabase&) = delete;
    FbDatabase& operator=(const FbDatabase&) = delete;

    std::string DatabaseName;
    // "user_name", "password", "sql_role_name", "lc_ctype" and "connect_timeout" with their
    // values, in order; each only where it is set.
    std::vector<std::pair<std::string, std::string>> Params;

    void Open();
    // Detaches; when the server does not confirm, the connection is dropped all the same.
    void Close();
    bool Connected() const { return attachment_ != nullptr; }
    // Counts the opens, so statements prepared on an older connection are known stale.
    std::uint64_t Generation() const { return generation_; }

    Firebird::IAttachment* Attachment() const { return attachment_; }
    FbClient& Client() const { return client_; }

private:
    FbClient& client_;
    Firebird::IAttachment* attachment_ = nullptr;
    std::uint64_t generation_ = 0;
};

// A transaction whose parameters are words such as "concurrency" and "nowait".
class FbTransaction {
public:
    explicit FbTransaction(FbDatabase& database) : database_(database) {}
    ~FbTransaction();
    FbTransaction(const FbTransaction&) = delete;
    FbTransaction& operator=(const FbTransaction&) = delete;

    std::vector<std::string> Params;

    void StartTransaction();
    // The transaction's number in the database (asked once per transaction).
    std::int64_t Number();
    // The number as the transaction itself said it (CURRENT_TRANSACTION), so it is not asked.
    void KnowNumber(std::int64_t number) {
        if (transaction_ != nullptr) number_ = number;
    }
    // Two-phase commit's first step: from its return on, the transaction outlives its
    // connection in limbo until it is committed or rolled back.
    void Prepare();
    // A statement without parameters or result inside this transaction (a savepoint's); each
    // text is prepared once per connection, as a group runs two of them around every call.
    void ExecuteStatement(const char* sql);
    void Commit();
    // Commits and goes on as a new transaction of the same parameters, in the same message: the
    // start costs no round trip of its own. The engine keeps the first one's oldest active
    // transaction for the ones that follow (what the garbage collector may not yet remove), so
    // such a chain is to be kept short.
    void CommitRetaining();
    void Rollback();
    // Forgets the transaction without the server's word, for a connection that broke.
    void Forget();
    bool InTransaction() const { return transaction_ != nullptr; }
    Firebird::ITransaction* Handle() const { return transaction_; }
    FbDatabase& Database() const { return database_; }

private:
    Firebird::IStatement* Prepared(const char* sql);
    void ReleasePrepared();

    FbDatabase& database_;
    Firebird::ITransaction* transaction_ = nullptr;
    std::int64_t number_ = 0;
    // ExecuteStatement's statements, valid for one connection generation.
    std::vector<std::pair<std::string, Firebird::IStatement*>> prepared_;
    std::uint64_t preparedGeneration_ = 0;
};

}  // namespace rad
