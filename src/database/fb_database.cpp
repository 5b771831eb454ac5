#include "database/fb_database.h"

#include <stdexcept>

#include "database/fb_error.h"
#include "database/fb_info.h"

namespace rad {
namespace {

using Firebird::IXpbBuilder;

int DpbTag(const std::string& name) {
    if (name == "user_name") return isc_dpb_user_name;
    if (name == "password") return isc_dpb_password;
    if (name == "sql_role_name") return isc_dpb_sql_role_name;
    if (name == "lc_ctype") return isc_dpb_lc_ctype;
    if (name == "connect_timeout") return isc_dpb_connect_timeout;
    throw std::runtime_error("Unknown connection parameter " + name);
}

int TpbTag(const std::string& name) {
    if (name == "concurrency") return isc_tpb_concurrency;
    if (name == "nowait") return isc_tpb_nowait;
    if (name == "wait") return isc_tpb_wait;
    if (name == "read_committed") return isc_tpb_read_committed;
    if (name == "rec_version") return isc_tpb_rec_version;
    if (name == "read") return isc_tpb_read;
    if (name == "no_auto_undo") return isc_tpb_no_auto_undo;
    throw std::runtime_error("Unknown transaction parameter " + name);
}

// Releases an xpb builder however the scope ends.
struct XpbGuard {
    IXpbBuilder* builder;
    ~XpbGuard() { builder->dispose(); }
};

}  // namespace

FbDatabase::~FbDatabase() {
    try {
        Close();
    } catch (...) {
    }
}

void FbDatabase::Open() {
    if (Connected()) return;
    FbStatus status(client_);
    IXpbBuilder* dpb = client_.Util()->getXpbBuilder(&status, IXpbBuilder::DPB, nullptr, 0);
    status.Check();
    XpbGuard guard{dpb};
    for (const auto& [name, value] : Params) {
        const auto tag = static_cast<unsigned char>(DpbTag(name));
        if (tag == isc_dpb_connect_timeout) {
            dpb->insertInt(&status, tag, std::stoi(value));
        } else {
            dpb->insertString(&status, tag, value.c_str());
        }
        status.Check();
    }
    const unsigned length = dpb->getBufferLength(&status);
    const unsigned char* buffer = dpb->getBuffer(&status);
    status.Check();
    Firebird::IAttachment* attachment =
        client_.Provider()->attachDatabase(&status, DatabaseName.c_str(), length, buffer);
    if (status.Failed() && attachment != nullptr) attachment->release();
    status.Check();
    attachment_ = attachment;
    ++generation_;
}

void FbDatabase::Close() {
    if (attachment_ == nullptr) return;
    Firebird::IAttachment* attachment = attachment_;
    attachment_ = nullptr;
    FbStatus status(client_);
    attachment->detach(&status);
    // Not confirmed by the server: drop our side of it all the same.
    if (status.Failed()) attachment->release();
    status.Check();
}

FbTransaction::~FbTransaction() {
    if (transaction_ != nullptr) {
        try {
            Rollback();
        } catch (...) {
        }
    }
    ReleasePrepared();
}

void FbTransaction::ReleasePrepared() {
    for (auto& [text, statement] : prepared_) statement->release();
    prepared_.clear();
}

void FbTransaction::StartTransaction() {
    if (transaction_ != nullptr) throw std::runtime_error("Transaction is already active");
    if (!database_.Connected()) throw std::runtime_error("Database not connected");
    FbStatus status(database_.Client());
    std::vector<unsigned char> tpb = {isc_tpb_version3};
    for (const auto& word : Params) tpb.push_back(static_cast<unsigned char>(TpbTag(word)));
    Firebird::ITransaction* transaction = database_.Attachment()->startTransaction(
        &status, static_cast<unsigned>(tpb.size()), tpb.data());
    status.Check();
    transaction_ = transaction;
    number_ = 0;
}

std::int64_t FbTransaction::Number() {
    if (transaction_ == nullptr) throw std::runtime_error("Transaction is not active");
    if (number_ != 0) return number_;
    FbStatus status(database_.Client());
    const unsigned char item[] = {isc_info_tra_id};
    unsigned char buffer[32] = {};
    transaction_->getInfo(&status, sizeof item, item, sizeof buffer, buffer);
    status.Check();
    const auto value = InfoItem(buffer, sizeof buffer, isc_info_tra_id);
    if (!value) throw std::runtime_error("The transaction's number is not known");
    number_ = *value;
    return number_;
}

void FbTransaction::Prepare() {
    if (transaction_ == nullptr) throw std::runtime_error("Transaction is not active");
    FbStatus status(database_.Client());
    transaction_->prepare(&status, 0, nullptr);
    status.Check();
}

void FbTransaction::Commit() {
    if (transaction_ == nullptr) throw std::runtime_error("Transaction is not active");
    FbStatus status(database_.Client());
    transaction_->commit(&status);
    // After a successful commit the interface is gone; after a failed one it stays active.
    if (!status.Failed()) transaction_ = nullptr;
    status.Check();
}

void FbTransaction::CommitRetaining() {
    if (transaction_ == nullptr) throw std::runtime_error("Transaction is not active");
    FbStatus status(database_.Client());
    transaction_->commitRetaining(&status);
    // Committed, the handle goes on as a transaction of a new number.
    if (!status.Failed()) number_ = 0;
    status.Check();
}

Firebird::IStatement* FbTransaction::Prepared(const char* sql) {
    if (preparedGeneration_ != database_.Generation()) {
        ReleasePrepared();
        preparedGeneration_ = database_.Generation();
    }
    for (const auto& [text, statement] : prepared_) {
        if (text == sql) return statement;
    }
    FbStatus status(database_.Client());
    constexpr unsigned Dialect = 3;
    Firebird::IStatement* statement = database_.Attachment()->prepare(&status, transaction_, 0, sql, Dialect, 0);
    status.Check();
    prepared_.emplace_back(sql, statement);
    return statement;
}

void FbTransaction::ExecuteStatement(const char* sql) {
    if (transaction_ == nullptr) throw std::runtime_error("Transaction is not active");
    Firebird::IStatement* statement = Prepared(sql);
    FbStatus status(database_.Client());
    statement->execute(&status, transaction_, nullptr, nullptr, nullptr, nullptr);
    status.Check();
}

void FbTransaction::Rollback() {
    if (transaction_ == nullptr) return;
    FbStatus status(database_.Client());
    Firebird::ITransaction* transaction = transaction_;
    transaction_ = nullptr;
    transaction->rollback(&status);
    // A rollback the server did not confirm still ends the transaction on our side.
    if (status.Failed()) transaction->release();
    status.Check();
}

void FbTransaction::Forget() {
    if (transaction_ == nullptr) return;
    transaction_->release();
    transaction_ = nullptr;
}

}  // namespace rad
