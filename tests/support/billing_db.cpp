#include "support/billing_db.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace rad::test {
namespace {

std::string RunCapture(const std::string& command) {
    std::string output;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
    const int status = ::pclose(pipe);
    EXPECT_EQ(status, 0) << command << "\n" << output;
    return output;
}

}  // namespace

BillingDatabase::BillingDatabase(bool demo) : path_(dir_.File("billing.fdb")) {
    RunCapture(std::string(RAD_SOURCE_DIR) + "/db/create-db.sh " + path_ + (demo ? " --demo" : "") + " 2>&1");
}

ParameterList BillingDatabase::Parameters() const {
    return {{"PATH", path_, false}, {"USER_NAME", "SYSDBA", false}, {"CHARSET", "WIN1251", false}};
}

void BillingDatabase::Execute(const std::string& sql) const {
    const std::string file = dir_.File("script.sql");
    WriteFile(file, sql);
    RunCapture("isql-fb -q -bail -user SYSDBA " + path_ + " -i " + file + " 2>&1");
}

std::string BillingDatabase::Scalar(const std::string& query) const {
    const std::string file = dir_.File("query.sql");
    WriteFile(file, "SET HEADING OFF;\n" + query + ";\n");
    std::string out = RunCapture("isql-fb -q -user SYSDBA " + path_ + " -i " + file + " 2>&1");
    const auto begin = out.find_first_not_of(" \r\n\t");
    if (begin == std::string::npos) return {};
    const auto end = out.find_first_of("\r\n", begin);
    out = out.substr(begin, end - begin);
    return out.substr(0, out.find_last_not_of(' ') + 1);
}

void BillingDatabase::ReplaceAccessProcedure(const std::string& returns, const std::string& body) const {
    Execute("SET TERM ^ ;\nCREATE OR ALTER PROCEDURE ACCESS_REQUEST (USER_NAME VARCHAR(253), "
            "USER_PASSWORD VARCHAR(128), NAS_IP_ADDRESS VARCHAR(15), NAS_PORT INTEGER, NAS_PORT_TYPE INTEGER, "
            "SERVICE_TYPE INTEGER, CALLING_STATION_ID VARCHAR(253), CALLED_STATION_ID VARCHAR(253), "
            "IN_STATE VARCHAR(253), H323_SETUP_TIME TIMESTAMP, H323_REMOTE_ADDRESS VARCHAR(253), "
            "H323_CALL_TYPE VARCHAR(253), H323_CONF_ID VARCHAR(253), H323_CALL_ORIGIN VARCHAR(253), "
            "OPID INTEGER, CLIENTID INTEGER) RETURNS (" + returns + ") AS BEGIN " + body +
            " END^\nSET TERM ; ^\nCOMMIT;\n");
}

void BillingDatabase::ReplaceAccountingProcedure(const std::string& returns, const std::string& body) const {
    Execute("SET TERM ^ ;\nCREATE OR ALTER PROCEDURE ACCOUNTING_REQUEST (ACCT_STATUS_TYPE INTEGER, "
            "ACCT_DELAY_TIME INTEGER, ACCT_INPUT_OCTETS DOUBLE PRECISION, ACCT_OUTPUT_OCTETS DOUBLE PRECISION, "
            "ACCT_SESSION_TIME INTEGER, ACCT_TERMINATE_CAUSE INTEGER, NAS_IP_ADDRESS VARCHAR(15), NAS_PORT INTEGER, "
            "NAS_PORT_TYPE INTEGER, CALLING_STATION_ID VARCHAR(253), CALLED_STATION_ID VARCHAR(253), "
            "H323_SETUP_TIME TIMESTAMP, H323_CONNECT_TIME TIMESTAMP, H323_DISCONNECT_TIME TIMESTAMP, "
            "H323_DISCONNECT_CAUSE INTEGER, H323_REMOTE_ADDRESS VARCHAR(253), H323_CALL_TYPE VARCHAR(253), "
            "H323_CONF_ID VARCHAR(253), H323_CALL_ORIGIN VARCHAR(253), ACCT_SESSION_ID VARCHAR(253), "
            "FRAMED_IP_ADDRESS VARCHAR(15), SESSIONID VARCHAR(253)) RETURNS (" + returns + ") AS BEGIN " + body +
            " END^\nSET TERM ; ^\nCOMMIT;\n");
}

}  // namespace rad::test
