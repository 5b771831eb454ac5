// Errors of the data-access layer: the client's status as SQLCode, IBErrorCode and message.
#pragma once

#include <firebird/Interface.h>

#include <stdexcept>
#include <string>

namespace rad {

class FbClient;

class FbError : public std::runtime_error {
public:
    FbError(int sqlCode, long ibErrorCode, const std::string& message)
        : std::runtime_error(message), SQLCode(sqlCode), IBErrorCode(ibErrorCode) {}

    int SQLCode;
    long IBErrorCode;
};

// The client's network errors: the connection to the server is gone.
inline constexpr int SqlCodeNetworkError = -902;
inline constexpr long IbNetworkError = 335544721;  // Unable to complete network request
inline constexpr long IbConnectionRejected = 335544421;  // connection rejected by remote interface
bool IsLostConnection(const FbError& error);
// Another transaction holds what this one would change (a no-wait transaction does not wait).
bool IsLockConflict(const FbError& error);

// How a failed call is taken, by one rule wherever it ran: past its deadline first (its database
// was taken as not answering and the connection dropped, whatever the engine said), then a lost
// connection, then another transaction's lock.
enum class CallFailure { Late, Lost, Conflict, Other };
CallFailure ClassifyFailure(const FbError& error, bool late);

// Throws FbError when the status carries an error.
void CheckStatus(const FbClient& client, Firebird::IStatus* status);

}  // namespace rad

namespace rad {

// A status for one client call, disposed of however the scope ends.
class FbStatus {
public:
    explicit FbStatus(const FbClient& client);
    ~FbStatus() { wrapper_.dispose(); }
    FbStatus(const FbStatus&) = delete;
    FbStatus& operator=(const FbStatus&) = delete;

    Firebird::CheckStatusWrapper* operator&() { return &wrapper_; }  // NOLINT: passed as IStatus*
    bool Failed() const { return (wrapper_.getState() & Firebird::IStatus::STATE_ERRORS) != 0; }
    // Throws FbError when the last call failed.
    void Check() { CheckStatus(client_, &wrapper_); }

private:
    const FbClient& client_;
    Firebird::CheckStatusWrapper wrapper_;
};

}  // namespace rad
