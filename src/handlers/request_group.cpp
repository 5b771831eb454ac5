#include <algorithm>
#include <chrono>
#include <exception>
#include <map>

#include "handlers/call_description.h"
#include "handlers/request_fields.h"
#include "handlers/request_handlers.h"
#include "logging/format.h"

namespace rad {
namespace {

void NotePrepared(std::span<const Request> requests, const std::vector<PreparedRequest>& prepared) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!requests[i].Notes) continue;
        const PreparedRequest& p = prepared[i];
        if (p.Call) {
            requests[i].Notes->Add(Format("call on database section %d, partition %llu: ",
                                          static_cast<int>(p.Call->Target.Section),
                                          static_cast<unsigned long long>(p.Call->Target.Partition)) +
                                   DescribeCallInputs(*p.Call));
        } else if (requests[i].Packet.Code == CodeStatusServer) {
            requests[i].Notes->Add("Status-Server: answered without a database call");
        } else {
            // A failure's text follows as the block's error line.
            requests[i].Notes->Add(std::string("no database call: ") +
                                   (p.Result.Trouble != nullptr ? p.Result.Trouble : "refused"));
        }
    }
}

void NoteCalled(std::span<const Request> requests, const std::vector<PreparedRequest>& prepared,
                const std::map<std::int32_t, std::vector<GatewayCall*>>& groups,
                const std::map<std::int32_t, std::chrono::steady_clock::duration>& took) {
    for (std::size_t i = 0; i < requests.size(); ++i) {
        if (!requests[i].Notes || !prepared[i].Call) continue;
        const GatewayCall& call = *prepared[i].Call;
        const auto section = call.Target.Section;
        const auto micros =
            std::chrono::duration_cast<std::chrono::microseconds>(took.at(section)).count();
        const std::size_t size = groups.at(section).size();
        std::string timing = Format("took %.3f ms", static_cast<double>(micros) / 1000.0);
        // The gateway runs a group as one transaction: its calls share the time.
        if (size > 1)
            timing += Format(" for a group of %llu calls", static_cast<unsigned long long>(size));
        requests[i].Notes->Add("outputs: " + DescribeCallOutputs(call) + " (" + timing + ")");
        requests[i].Notes->Add("decision: " + DescribeDecision(call));
    }
}

}  // namespace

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
    // A debug view's notes: nobody watching costs this one look.
    const bool watched =
        std::any_of(requests.begin(), requests.end(), [](const Request& r) { return r.Notes != nullptr; });
    if (watched) NotePrepared(requests, prepared);
    std::map<std::int32_t, std::chrono::steady_clock::duration> took;
    for (auto& [section, calls] : groups) {
        const auto start = watched ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{};
        gateway.RunGroup(calls);
        if (watched) took[section] = std::chrono::steady_clock::now() - start;
    }
    if (watched) NoteCalled(requests, prepared, groups, took);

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
