// keltodfu-sim's socket messages on arbitrary bytes: a stream of messages,
// each a length byte and its body, served by a bus with one device.
#include <cstddef>
#include <cstdint>

#include "sim_bus.h"
#include "sim_server.h"
#include "sim_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SimBus bus(7);
    SimDeviceDescription desc;
    bus.addDevice(desc);
    SimServer server(bus);
    int owner = 0;
    size_t pos = 0;
    while (pos < size) {
        const size_t len = data[pos++];
        if (len > size - pos)
            break;
        Bytes body(data + pos, data + pos + len);
        pos += len;
        // A read waits as long as the message asks; not what is fuzzed here.
        if (!body.empty() && body[0] == uint8_t(SimOp::Read))
            continue;
        Bytes reply;
        if (!server.handle(body, reply, owner))
            break;
    }
    bus.reset();
    return 0;
}
