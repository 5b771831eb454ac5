// A test against a billing database on a Firebird server of its own: the server started for the
// database in SetUp (the test skips itself where the machine cannot run one), errors-only logging,
// and the database section's lines for the server.
#pragma once

#include <gtest/gtest.h>

#include "logging/process_log.h"
#include "support/billing_db.h"
#include "support/firebird_server.h"

namespace rad::test {

class FirebirdServerTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string why = FirebirdServer::Unavailable();
        if (!why.empty()) GTEST_SKIP() << why;
        FirebirdServer::HandOver(db_.Directory());
        ASSERT_TRUE(server_.Start());
        saved_ = LogLevels;
        LogLevels = ErrorsOnly;
    }
    void TearDown() override {
        server_.Thaw();
        LogLevels = saved_;
    }

    ParameterList ServerParameters() const {
        return {{"SERVER", "127.0.0.1", false},
                {"PATH", db_.Path(), false},
                {"USER_NAME", "SYSDBA", false},
                {"PASSWORD", FirebirdServer::Password(), false},
                {"CHARSET", "WIN1251", false}};
    }

    BillingDatabase db_;
    FirebirdServer server_;

private:
    std::uint8_t saved_ = ErrorsOnly;
};

}  // namespace rad::test
