// A hash table keyed by address. IPv4 addresses are kept by their 32-bit number: the tables every
// datagram looks in (the door's, the sender tallies') stay as cheap as they were before there were
// two families; IPv6 addresses by their bytes.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>

#include "platform/ip_address.h"

namespace rad::platform {

template <typename T>
class AddressMap {
  public:
    T* Find(const IpAddress& address) {
        return const_cast<T*>(std::as_const(*this).Find(address));
    }
    const T* Find(const IpAddress& address) const {
        if (address.IsV4()) {
            const auto found = v4_.find(address.V4Value());
            return found == v4_.end() ? nullptr : &found->second;
        }
        const auto found = v6_.find(address);
        return found == v6_.end() ? nullptr : &found->second;
    }
    // The value of the address, made from value when it has none yet.
    T& Emplace(const IpAddress& address, T value) {
        if (address.IsV4()) return v4_.try_emplace(address.V4Value(), std::move(value)).first->second;
        return v6_.try_emplace(address, std::move(value)).first->second;
    }
    void Erase(const IpAddress& address) {
        if (address.IsV4()) {
            v4_.erase(address.V4Value());
        } else {
            v6_.erase(address);
        }
    }
    std::size_t Size() const { return v4_.size() + v6_.size(); }
    void Clear() {
        v4_.clear();
        v6_.clear();
    }
    // visit(address, value) for every entry, in no particular order.
    template <typename Visit>
    void ForEach(Visit&& visit) const {
        for (const auto& [number, value] : v4_) visit(IpAddress::V4(number), value);
        for (const auto& [address, value] : v6_) visit(address, value);
    }

  private:
    std::unordered_map<std::uint32_t, T> v4_;
    std::unordered_map<IpAddress, T, IpAddressHash> v6_;
};

}  // namespace rad::platform
