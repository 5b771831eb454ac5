// The fixed statement texts of the three stored procedures, byte for byte as the billing
// database has always been called.
#pragma once

namespace rad {

// The seven parameters stand in the order in which BillingProcessor's notification callback fills
// NotifyInputs, from KernId to ClientId. Selecting from the procedure lets its outputs come back
// as a row.
inline constexpr const char* NotifyStatement =
    "SELECT * FROM SES_APPLICATIONRUNINGNOTIFY \r\n( \r\n       :KERNID, \r\n       :OPOLDID, \r\n"
    "       :OPNEWID, \r\n       :FLAGSIN, \r\n       :NOTIFYTIME, \r\n       :APPTYPE, \r\n"
    "       :CLIENTID \r\n) ";

// Sixteen parameters, in the order in which the access handler's GatherInputs fills AccessInputs.
// The first fourteen come from the request's attributes, while OpID and ClientID come from the
// settings.
inline constexpr const char* AccessStatement =
    "SELECT * FROM ACCESS_REQUEST \r\n( \r\n       :USER_NAME, \r\n       :USER_PASSWORD, \r\n"
    "       :NAS_IP_ADDRESS, \r\n       :NAS_PORT, \r\n       :NAS_PORT_TYPE, \r\n"
    "       :SERVICE_TYPE, \r\n       :CALLING_STATION_ID, \r\n       :CALLED_STATION_ID, \r\n"
    "       :IN_STATE, \r\n       :H323_SETUP_TIME, \r\n       :H323_REMOTE_ADDRESS, \r\n"
    "       :H323_CALL_TYPE, \r\n       :H323_CONF_ID, \r\n       :H323_CALL_ORIGIN, \r\n"
    "       :OpID, \r\n       :ClientID \r\n) ";

// Twenty-two parameters, in the order in which the accounting handler's GatherInputs fills
// AccountingInputs. SESSIONID, the last, is not ACCT_SESSION_ID: it carries the request's Class
// attribute, in which an accept handed out the database's own session number.
inline constexpr const char* AccountingStatement =
    "SELECT * FROM ACCOUNTING_REQUEST \r\n    ( \r\n           :ACCT_STATUS_TYPE, \r\n"
    "           :ACCT_DELAY_TIME, \r\n           :ACCT_INPUT_OCTETS, \r\n"
    "           :ACCT_OUTPUT_OCTETS, \r\n           :ACCT_SESSION_TIME, \r\n"
    "           :ACCT_TERMINATE_CAUSE, \r\n           :NAS_IP_ADDRESS, \r\n"
    "           :NAS_PORT, \r\n           :NAS_PORT_TYPE, \r\n           :CALLING_STATION_ID, \r\n"
    "           :CALLED_STATION_ID, \r\n           :H323_SETUP_TIME, \r\n"
    "           :H323_CONNECT_TIME, \r\n           :H323_DISCONNECT_TIME, \r\n"
    "           :H323_DISCONNECT_CAUSE, \r\n           :H323_REMOTE_ADDRESS, \r\n"
    "           :H323_CALL_TYPE, \r\n           :H323_CONF_ID, \r\n           :H323_CALL_ORIGIN, \r\n"
    "           :ACCT_SESSION_ID, \r\n           :FRAMED_IP_ADDRESS, \r\n           :SESSIONID \r\n    ) ";

}  // namespace rad
