// The debug run's filter and command line, and the block a request becomes.
#include "handlers/call_description.h"
#include "host/debug_view.h"

#include <gtest/gtest.h>

namespace rad {
namespace {

platform::IpAddress Address(const char* text) {
    return *platform::ParseIpAddress(text);
}

WatchedRequest From(const char* source, std::string_view nas, std::string_view user) {
    return {{Address(source), 1645}, nas, user};
}

TEST(DebugFilter, ShowsWhatEveryGivenOptionAllows) {
    DebugFilter none;
    DebugFilter twoNas;
    twoNas.Nas = {"NAS_A", "nas_b"};
    DebugFilter nasAndUser = twoNas;
    nasAndUser.Users = {"alice"};
    DebugFilter sources;
    sources.Sources = {Address("192.0.2.7"), Address("2001:db8::7")};
    DebugFilter users;
    users.Users = {"alice", "Bob"};
    struct Case {
        const char* Name;
        const DebugFilter& Filter;
        WatchedRequest Request;
        bool Shown;
    } cases[] = {
        {"nothing given: everything", none, From("192.0.2.7", "", ""), true},
        {"one of the NAS sections", twoNas, From("192.0.2.7", "NAS_A", "bob"), true},
        {"a section in another case", twoNas, From("192.0.2.7", "NAS_B", ""), true},
        {"another section", twoNas, From("192.0.2.7", "NAS_C", "alice"), false},
        {"no section (a stranger)", twoNas, From("192.0.2.7", "", "alice"), false},
        {"section and user both match", nasAndUser, From("192.0.2.7", "NAS_B", "alice"), true},
        {"section matches, user does not", nasAndUser, From("192.0.2.7", "NAS_B", "bob"), false},
        {"user matches, section does not", nasAndUser, From("192.0.2.7", "NAS_C", "alice"), false},
        {"a user name is exact", users, From("192.0.2.7", "NAS_A", "bob"), false},
        {"the other user", users, From("192.0.2.7", "NAS_A", "Bob"), true},
        {"no User-Name", users, From("192.0.2.7", "NAS_A", ""), false},
        {"an IPv4 source", sources, From("192.0.2.7", "", ""), true},
        {"an IPv6 source", sources, From("2001:db8::7", "NAS_A", ""), true},
        {"the IPv4 source mapped", sources, From("::ffff:192.0.2.7", "", ""), true},
        {"another source", sources, From("192.0.2.8", "NAS_A", "alice"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(c.Filter.Shows(c.Request), c.Shown);
    }
}

TEST(DebugRequest, TheCommandLineOfADebugRun) {
    struct Case {
        std::vector<std::string> Arguments;
        bool Debug;
        std::string Error;
        std::size_t Nas, Users, Sources;
    } cases[] = {
        {{"run"}, false, "", 0, 0, 0},
        {{"run", "-S"}, false, "", 0, 0, 0},
        {{"run", "-x"}, false, "", 0, 0, 0},  // as -s, a lower-case letter is no option of ours
        {{"run", "-X"}, true, "", 0, 0, 0},
        {{"RUN", "-PATH:/etc/radius", "-X"}, true, "", 0, 0, 0},
        {{"Debug"}, true, "", 0, 0, 0},
        {{"debug", "--nas", "NAS_1", "--nas", "NAS_2", "--user", "alice", "--source", "::1"},
         true,
         "",
         2,
         1,
         1},
        {{"run", "-X", "--user"}, true, "--user needs a value", 0, 0, 0},
        {{"run", "-X", "--nas", "--user", "a"}, true, "--nas needs a value", 0, 0, 0},
        {{"debug", "--source", "10.0.0.300"}, true, "--source 10.0.0.300: not an address", 0, 0, 0},
        {{"debug", "-X"},
         true,
         "-X is no option of a debug run (--nas NAME, --user NAME, --source ADDRESS)",
         0,
         0,
         0},
        {{"run", "-X", "--verbose"},
         true,
         "--verbose is no option of a debug run (--nas NAME, --user NAME, --source ADDRESS)",
         0,
         0,
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.Arguments));
        const DebugRequest request = DebugRequestOf(c.Arguments);
        EXPECT_EQ(request.Debug, c.Debug);
        EXPECT_EQ(request.Error, c.Error);
        EXPECT_EQ(request.Filter.Nas.size(), c.Nas);
        EXPECT_EQ(request.Filter.Users.size(), c.Users);
        EXPECT_EQ(request.Filter.Sources.size(), c.Sources);
    }
}

// A block goes out whole when the request ends, never line by line as it is filled; a request the
// filter hides gets no notes at all, so nothing is collected for it.
TEST(DebugView, OneBlockPerRequestItShows) {
    std::vector<std::string> written;
    DebugFilter filter;
    filter.Users = {"alice"};
    DebugView view(filter, [&](std::string_view line) { written.emplace_back(line); });
    EXPECT_EQ(view.Watch(From("192.0.2.7", "NAS_1", "bob")), nullptr);
    auto notes = view.Watch(From("192.0.2.7", "NAS_1", "alice"));
    ASSERT_NE(notes, nullptr);
    notes->Heading = "from 192.0.2.7 port 1645 to the access port 1812 of 0.0.0.0";
    notes->Add("NAS section [NAS_1]");
    notes->Add("reply to 192.0.2.7 port 1645: Access-Accept 1");
    EXPECT_TRUE(written.empty());
    view.Finish(*notes);
    ASSERT_EQ(written.size(), 4u);
    EXPECT_EQ(
        written[0],
        notes->Stamp + " request from 192.0.2.7 port 1645 to the access port 1812 of 0.0.0.0");
    EXPECT_EQ(written[1], "    NAS section [NAS_1]");
    EXPECT_EQ(written[2], "    reply to 192.0.2.7 port 1645: Access-Accept 1");
    EXPECT_EQ(written[3], "");
    view.Echo("Database error");
    ASSERT_EQ(written.size(), 5u);
    EXPECT_TRUE(written[4].ends_with(" Database error"));
}

// The call as the view shows it: every input by its parameter's name, the password hidden; the
// outputs read; the decision in words.
TEST(DebugView, TheCallShownHidesThePassword) {
    GatewayCall call;
    call.AccessIn.UserName = "alice";
    call.AccessIn.UserPassword = "wonderland";
    call.AccessIn.NasPort = 5;
    call.AccessOut.Status = "3";
    call.AccessOut.SessionTimeout = 60;
    const std::string inputs = DescribeCallInputs(call);
    EXPECT_TRUE(inputs.starts_with(std::string(AccessProcedure.Name) +
                                   "(USER_NAME=alice, USER_PASSWORD=**, NAS_IP_ADDRESS=, NAS_PORT=5,"))
        << inputs;
    EXPECT_EQ(inputs.find("wonderland"), std::string::npos);
    EXPECT_TRUE(DescribeCallOutputs(call).starts_with("STATUS=3, SESSION_TIMEOUT=60, SESSIONID=0"));
    EXPECT_EQ(DescribeDecision(call), "rejected, status 3");
    call.Result = true;
    EXPECT_EQ(DescribeDecision(call), "accepted");
    GatewayCall accounting;
    accounting.Kind = RequestProcedure::Accounting;
    accounting.AccountingIn.AcctSessionId = "s1";
    EXPECT_NE(DescribeCallInputs(accounting).find("ACCT_SESSION_ID=s1"), std::string::npos);
    EXPECT_EQ(DescribeDecision(accounting), "not recorded, status 65535 (the database decided nothing: see the "
                                            "error lines)");
}

}  // namespace
}  // namespace rad
