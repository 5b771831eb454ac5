#include "database/fb_error.h"

#include "database/fb_client.h"

namespace rad {

bool IsLockConflict(const FbError& error) {
    switch (error.IBErrorCode) {
        case 335544336:  // deadlock
        case 335544345:  // lock conflict on no wait transaction
        case 335544451:  // update conflicts with concurrent update
        case 335544878:  // concurrent transaction number is ...
            return true;
        default:
            return false;
    }
}

CallFailure ClassifyFailure(const FbError& error, bool late) {
    if (late) return CallFailure::Late;
    if (IsLostConnection(error)) return CallFailure::Lost;
    if (IsLockConflict(error)) return CallFailure::Conflict;
    return CallFailure::Other;
}

bool IsLostConnection(const FbError& error) {
    if (error.SQLCode != SqlCodeNetworkError) return false;
    switch (error.IBErrorCode) {
        case IbNetworkError:
        case 335544726:  // Error reading data from the connection
        case 335544727:  // Error writing data to the connection
        case 335544741:  // Connection lost to database
            return true;
        default:
            return false;
    }
}

void CheckStatus(const FbClient& client, Firebird::IStatus* status) {
    if ((status->getState() & Firebird::IStatus::STATE_ERRORS) == 0) return;
    const ISC_STATUS* vector = status->getErrors();
    const long code = vector[0] == 1 ? static_cast<long>(vector[1]) : 0;
    char buffer[2048];
    const unsigned length = client.Util()->formatStatus(buffer, sizeof buffer, status);
    std::string message(buffer, length < sizeof buffer ? length : sizeof buffer);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
    for (char& c : message) {
        if (c == '\n') c = ' ';
    }
    const int sqlCode = client.SqlCode(vector);
    status->init();
    throw FbError(sqlCode, code, message);
}

}  // namespace rad

namespace rad {

FbStatus::FbStatus(const FbClient& client) : client_(client), wrapper_(client.Master()->getStatus()) {}

}  // namespace rad
