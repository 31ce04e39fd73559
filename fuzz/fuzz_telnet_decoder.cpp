// The telnet decoder on a caller's connection: the input is what the wire
// brings. Besides surviving any commands and sub-negotiations, data sent
// through one end and received by another comes back whole, IAC included,
// with only a CR's NUL or LF after it dropped; and whatever a subnegotiation
// holds, none of it is data.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/host/telnet.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    {
        std::string in, out;
        pc::Telnet wire(in, out);
        wire.offer();
        // In two reads, the second late enough to give up a pending
        // subnegotiation.
        const size_t half = size / 2;
        wire.receive(data, half, 0);
        wire.receive(data + half, size - half, pc::Telnet::SUBNEG_US);
    }
    if (size > 0) {
        // Any bytes inside a subnegotiation of any option, IAC doubled in
        // them, type nothing; the key after its IAC SE comes.
        std::string frame = {'\xff', '\xfa', static_cast<char>(data[0])};
        for (size_t i = 1; i < size; i++) {
            frame.push_back(static_cast<char>(data[i]));
            if (data[i] == 0xff)
                frame.push_back('\xff');
        }
        frame += "\xff\xf0k";
        std::string in, out;
        pc::Telnet wire(in, out);
        wire.receive(reinterpret_cast<const uint8_t *>(frame.data()), frame.size(), 0);
        if (in != "k")
            std::abort();
    }
    std::string sent_in, sent_out, got, replies;
    pc::Telnet sender(sent_in, sent_out), receiver(got, replies);
    sender.send(data, size);
    receiver.receive(reinterpret_cast<const uint8_t *>(sent_out.data()), sent_out.size(), 0);
    std::string want;
    bool after_cr = false;
    for (size_t i = 0; i < size; i++) {
        const char c = static_cast<char>(data[i]);
        if (after_cr && (c == '\0' || c == '\n')) {
            after_cr = false;
            continue;
        }
        after_cr = c == '\r';
        want.push_back(c);
    }
    if (got != want)
        std::abort();
    return 0;
}
