// What the transport tells a debug view: one block per request it shows, when the request is
// answered or dropped, with what the door and the lane know of it; none for one it does not show.
#include <gtest/gtest.h>

#include "common/lock_guarded.h"
#include "support/udp_client.h"
#include "transport/fake_processor.h"
#include "transport/radius_transport.h"

namespace rad {
namespace {

using test::Packet;

// Shows every request but those of the user it hides, and keeps the finished blocks.
class RecordingObserver final : public RequestObserver {
  public:
    std::shared_ptr<RequestNotes> Watch(const WatchedRequest& request) override {
        if (request.UserName == "hidden") return nullptr;
        return std::make_shared<RequestNotes>();
    }
    void Finish(const RequestNotes& notes) override { blocks_.Lock()->push_back(notes); }
    std::vector<RequestNotes> Blocks() { return *blocks_.Lock(); }

  private:
    LockGuarded<std::vector<RequestNotes>> blocks_;
};

TEST(Observer, ABlockPerShownRequestWhenItIsAnsweredOrDropped) {
    test::FakeProcessor processor;
    RecordingObserver observer;
    RadiusTransport transport(processor.settings, processor.lines, processor, 1,
                              {std::chrono::seconds(0)}, {}, &observer);
    ASSERT_EQ(transport.BindAccess(0, "127.0.0.1"), 0);
    ASSERT_EQ(transport.BindAccounting(0, "127.0.0.1"), 0);
    const std::uint16_t accounting = transport.Listener(EndpointKind::Accounting).LocalAddress().Port;
    test::UdpClient client;
    client.Send(PacketWriter(CodeAccountingRequest, 8, {}).AddText(AttrUserName, "hidden").Take(),
                accounting);
    ASSERT_TRUE(client.Receive(5000).has_value());
    client.Send(Packet(CodeAccessAccept, 3), accounting);  // no request: dropped by the lane
    client.Send(Packet(CodeAccountingRequest, 9), accounting);
    ASSERT_TRUE(client.Receive(5000).has_value());
    ASSERT_TRUE(test::WaitUntil([&] { return observer.Blocks().size() >= 2; }));
    const std::vector<RequestNotes> blocks = observer.Blocks();
    ASSERT_EQ(blocks.size(), 2u);
    const std::string from = "from 127.0.0.1 port " + std::to_string(client.LocalPort()) +
                             " to the accounting port " + std::to_string(accounting) +
                             " of 127.0.0.1";
    const std::string nas = "no NAS section of its source answers to the NAS it names";
    EXPECT_EQ(blocks[0].Heading, from);
    EXPECT_EQ(blocks[0].Lines,
              (std::vector<std::string>{nas, "Access-Accept 3: User-Name=joe",
                                        "no reply: a code this server does not answer"}));
    EXPECT_EQ(blocks[1].Heading, from);
    EXPECT_EQ(blocks[1].Lines, (std::vector<std::string>{nas, "Accounting-Request 9: User-Name=joe",
                                                         "reply to 127.0.0.1 port " +
                                                             std::to_string(client.LocalPort()) +
                                                             ": Accounting-Response 9"}));
}

}  // namespace
}  // namespace rad
