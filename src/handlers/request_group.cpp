#include <exception>
#include <map>

#include "handlers/request_fields.h"
#include "handlers/request_handlers.h"

namespace rad {

std::vector<Outcome> HandleRequests(std::span<const Request> requests, const Settings& settings,
                                    BillingGateway& gateway, SenderState& senders, std::size_t partition) {
    std::vector<PreparedRequest> prepared;
    prepared.reserve(requests.size());
    for (const Request& request : requests) {
        switch (request.Packet.Code) {
            case CodeAccessRequest:
                prepared.push_back(PrepareAccessRequest(request, settings, senders));
                break;
            case CodeAccountingRequest:
                prepared.push_back(PrepareAccountingRequest(request, settings, senders));
                break;
            default:
                prepared.push_back({std::nullopt, HandleStatusServer(request, settings, senders)});
        }
    }
    // One group per database section, each in arrival order.
    std::map<std::int32_t, std::vector<GatewayCall*>> groups;
    for (PreparedRequest& p : prepared) {
        if (!p.Call) continue;
        p.Call->Target.Partition = partition;
        groups[p.Call->Target.Section].push_back(&*p.Call);
    }
    for (auto& [section, calls] : groups) gateway.RunGroup(calls);

    std::vector<Outcome> outcomes;
    outcomes.reserve(requests.size());
    for (std::size_t i = 0; i < requests.size(); ++i) {
        PreparedRequest& p = prepared[i];
        if (!p.Call) {
            outcomes.push_back(std::move(p.Result));
            continue;
        }
        // The group has committed: one request's failure to finish must not take the others'
        // outcomes with it, nor let its own copy reach the database again.
        try {
            outcomes.push_back(requests[i].Packet.Code == CodeAccessRequest
                                   ? FinishAccessRequest(requests[i], settings, *p.Call)
                                   : FinishAccountingRequest(requests[i], *p.Call));
        } catch (const std::exception& e) {
            Outcome failed;
            failed.Failure = e.what();
            failed.Trouble = "internal error";
            if (p.Call->Nas != nullptr) failed.Nas = NasName(*p.Call->Nas);
            outcomes.push_back(std::move(failed));
        }
        outcomes.back().Committed = p.Call->Result;
    }
    return outcomes;
}

}  // namespace rad
