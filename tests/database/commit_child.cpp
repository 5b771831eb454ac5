// A server's gateway that dies just before its commit: it runs one admission for alice on the
// database and kills itself at the step. Usage: commit_child DATABASE PASSWORD
#include <csignal>
#include <cstdio>

#include "database/billing_gateway.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: commit_child DATABASE PASSWORD\n");
        return 2;
    }
    rad::BillingGateway gateway(std::chrono::seconds(5));
    gateway.AddConnection({{"SERVER", "127.0.0.1", false},
                           {"PATH", argv[1], false},
                           {"USER_NAME", "SYSDBA", false},
                           {"PASSWORD", argv[2], false},
                           {"CHARSET", "WIN1251", false}});
    gateway.SetCommitSeam([](rad::CommitStep step) {
        if (step == rad::CommitStep::BeforeCommit) std::raise(SIGKILL);
    });
    rad::NasEntry nas;
    nas.DBConnectionIndex = 0;
    rad::GatewayCall call;
    call.Nas = &nas;
    call.AccessIn.UserName = "alice";
    call.AccessIn.UserPassword = "wonderland";
    call.AccessIn.NasIpAddress = "10.0.0.5";
    gateway.Call(call);
    std::fprintf(stderr, "the call ended without the kill\n");
    return 1;
}
