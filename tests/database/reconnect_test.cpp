#include <gtest/gtest.h>

#include "database/billing_gateway.h"
#include "logging/process_log.h"
#include "logging/win1251.h"
#include "support/firebird_server_test.h"
#include "support/log_capture.h"

namespace rad {
namespace {

class ReconnectTest : public test::FirebirdServerTest {
protected:
    // Whether an access call reached the database and got its answer.
    bool Answered(BillingGateway& gateway, const NasEntry& nas) {
        AccessInputs in;
        in.UserName = "nobody";
        AccessOutputs out;
        gateway.AccessRequest(nas, in, out);
        return out.Status == "1";
    }

    // The network error line the client wrote for the lost connection.
    std::string NetworkErrorLine() const {
        for (const auto& line : log_.Lines()) {
            if (line.starts_with("Database error (ACCESS_REQUEST). SQLCode = -902")) return line;
        }
        return {};
    }

    test::LogCapture log_;
};

TEST_F(ReconnectTest, WithoutAttemptsTheCallFailsAtOnce) {
    BillingGateway gateway;
    gateway.AddConnection(ServerParameters());
    NasEntry nas;
    ASSERT_TRUE(Answered(gateway, nas));
    server_.Kill();
    ASSERT_TRUE(server_.Start());
    EXPECT_FALSE(Answered(gateway, nas));
    const std::string line = NetworkErrorLine();
    EXPECT_FALSE(line.empty()) << log_.Raw();
    std::printf("lost connection reported as: %s\n", line.c_str());
    // The next call opens the connection afresh.
    EXPECT_TRUE(Answered(gateway, nas));
}

TEST_F(ReconnectTest, AttemptsReopenTheConnectionAndTheCallRunsAgain) {
    BillingGateway gateway;
    gateway.AddConnection(ServerParameters());
    NasEntry nas;
    nas.ReconnectAttemptCount = 3;
    ASSERT_TRUE(Answered(gateway, nas));
    server_.Kill();
    ASSERT_TRUE(server_.Start());
    EXPECT_TRUE(Answered(gateway, nas));
    EXPECT_FALSE(NetworkErrorLine().empty()) << log_.Raw();
    constexpr Win1251Text Restored = u8"Подключение к БД восстановлено. Выполнено попыток восстановления: 1. ";
    EXPECT_TRUE(log_.Contains(Restored.Str())) << log_.Raw();
}

TEST_F(ReconnectTest, ServerDownMeansEveryAttemptFailsAndTheCallGivesUp) {
    BillingGateway gateway;
    gateway.AddConnection(ServerParameters());
    NasEntry nas;
    nas.ReconnectAttemptCount = 2;
    ASSERT_TRUE(Answered(gateway, nas));
    server_.Kill();
    EXPECT_FALSE(Answered(gateway, nas));
    EXPECT_FALSE(gateway.Connected(0));
}

}  // namespace
}  // namespace rad
