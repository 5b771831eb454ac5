// Between SocketAddress and the system's socket addresses, for both halves of the platform: each
// includes its own socket headers first, which give the same sockaddr_in and sockaddr_in6.
#pragma once

#include <cstring>

#include "platform/udp.h"

namespace rad::platform {

// The system's form of an address for a socket of the given family; an IPv6 socket takes an
// IPv4 address in its mapped form. The length is 0 where the family cannot hold the address.
struct SystemAddress {
    sockaddr_storage Storage{};
    socklen_t Length = 0;

    const sockaddr* Pointer() const { return reinterpret_cast<const sockaddr*>(&Storage); }
};

inline SystemAddress ToSystemAddress(const SocketAddress& a, bool v6) {
    SystemAddress system;
    if (v6) {
        sockaddr_in6 s{};
        s.sin6_family = AF_INET6;
        s.sin6_port = htons(a.Port);
        std::memcpy(&s.sin6_addr, a.Address.Bytes().data(), a.Address.Bytes().size());
        std::memcpy(&system.Storage, &s, sizeof s);
        system.Length = sizeof s;
    } else if (a.Address.IsV4()) {
        sockaddr_in s{};
        s.sin_family = AF_INET;
        s.sin_port = htons(a.Port);
        s.sin_addr.s_addr = htonl(a.Address.V4Value());
        std::memcpy(&system.Storage, &s, sizeof s);
        system.Length = sizeof s;
    }
    return system;
}

inline SocketAddress FromSystemAddress(const sockaddr_storage& storage) {
    if (storage.ss_family == AF_INET6) {
        sockaddr_in6 s{};
        std::memcpy(&s, &storage, sizeof s);
        IpAddress::Octets octets{};
        std::memcpy(octets.data(), &s.sin6_addr, octets.size());
        return {IpAddress::V6(octets), ntohs(s.sin6_port)};
    }
    sockaddr_in s{};
    std::memcpy(&s, &storage, sizeof s);
    return {IpAddress::V4(ntohl(s.sin_addr.s_addr)), ntohs(s.sin_port)};
}

}  // namespace rad::platform
