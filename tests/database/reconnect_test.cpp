#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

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
        gateway.AccessRequest(TargetOf(nas), in, out);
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

// Where the server was, a listener that takes each connection and closes it at once: every
// attach fails as a lost connection, and the listener counts them.
class RefusingListener {
public:
    explicit RefusingListener(int port) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        const int on = 1;
        ::setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        listening_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 16) == 0;
        thread_ = std::thread([this] {
            // Bounded: it ends with the test, or after a minute.
            const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!stop_ && std::chrono::steady_clock::now() < end) {
                pollfd p{fd_, POLLIN, 0};
                if (::poll(&p, 1, 20) != 1) continue;
                const int client = ::accept(fd_, nullptr, nullptr);
                if (client < 0) continue;
                ++accepted_;
                ::close(client);
            }
        });
    }
    ~RefusingListener() {
        stop_ = true;
        thread_.join();
        ::close(fd_);
    }
    bool Listening() const { return listening_; }
    int Accepted() const { return accepted_; }

private:
    int fd_ = -1;
    bool listening_ = false;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

// A refused attempt does not end the attempts: each of them is made before the database is taken
// as not answering.
TEST_F(ReconnectTest, EveryAttemptIsMadeBeforeTheDatabaseIsTakenAsDown) {
    BillingGateway gateway;
    gateway.AddConnection(ServerParameters());
    NasEntry nas;
    nas.ReconnectAttemptCount = 3;
    ASSERT_TRUE(Answered(gateway, nas));
    server_.Kill();
    RefusingListener listener(3050);
    ASSERT_TRUE(listener.Listening());
    EXPECT_FALSE(Answered(gateway, nas));
    // The listener counts at its own pace; the probe of a database down waits a second first.
    for (int i = 0; i < 25 && listener.Accepted() < 3; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(listener.Accepted(), 3);
    EXPECT_FALSE(gateway.Connected(0));
}

}  // namespace
}  // namespace rad
