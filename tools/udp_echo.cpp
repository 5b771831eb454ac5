// radius-echo: the transport's ceiling. Answers every Access-Request with an Access-Accept and
// every Accounting-Request with an Accounting-Response, signed, and does nothing else.
//   radius-echo PORT SECRET [SECONDS [ADDRESS]]   (listens on ADDRESS, 127.0.0.1 by default;
//   stops after SECONDS, 600 by default)
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/udp.h"
#include "radius/authenticator.h"
#include "radius/packet_writer.h"

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: radius-echo PORT SECRET [SECONDS [ADDRESS]]\n");
        return 2;
    }
    const auto port = static_cast<std::uint16_t>(std::atoi(argv[1]));
    const std::string secret = argv[2];
    const int seconds = argc > 3 ? std::atoi(argv[3]) : 600;
    // Declared before the socket, so it is constructed first and destroyed last.
    rad::platform::NetworkLibrary network;
    rad::platform::UdpSocket socket;
    const auto address = rad::platform::ParseIpAddress(argc > 4 ? argv[4] : "127.0.0.1");
    if (!address || !socket.Open(*address) || !socket.Bind({*address, port})) return 1;
    socket.SetReceiveBuffer(8 * 1024 * 1024);
    rad::Md5Context md5;
    // Holds the longest RADIUS packet, 4096 bytes, with one byte to spare.
    std::array<std::uint8_t, 4097> buffer;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < end) {
        // When nothing is readable, control returns to the deadline check, so an idle run still
        // ends.
        if (!socket.WaitReadable(100)) continue;
        // Drains what has queued before waiting again: a burst of three datagrams is answered in
        // one pass.
        while (true) {
            const auto r = socket.Receive(buffer);
            if (r.Outcome != rad::platform::ReceiveResult::Kind::Datagram) break;
            // The buffer is reused, so in a shorter datagram the header fields could be read from
            // an earlier packet's bytes.
            if (r.Bytes < rad::HeaderBytes) continue;
            rad::AuthenticatorBytes auth;
            std::copy(buffer.begin() + 4, buffer.begin() + 20, auth.begin());
            const std::uint8_t code = buffer[0] == rad::CodeAccessRequest
                                          ? rad::CodeAccessAccept
                                          : rad::CodeAccountingResponse;
            // The reply is a bare header. It repeats the request's identifier so the client can
            // match it, and starts with the request's authenticator because the response hash is
            // computed over that; signing then puts the result in its place.
            std::vector<std::uint8_t> reply = rad::PacketWriter(code, buffer[1], auth).Take();
            rad::SignResponse(md5, reply, secret);
            socket.SendTo(reply, r.Source);
        }
    }
    return 0;
}
