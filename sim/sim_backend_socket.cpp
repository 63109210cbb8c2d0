#include <cstdlib>
#include <memory>

#include "sim_client.h"
#include "sim_hid_backend.h"

// A process started under keltodfu-sim finds the bus's socket in
// KELTODFU_SIM_SOCKET; any other uses a bus of its own.
SimHidBackend& simHidBackend() {
    static const std::unique_ptr<SimHidBackend> backend = []() -> std::unique_ptr<SimHidBackend> {
        const char* socket = std::getenv(SIM_SOCKET_ENV);
        if (socket && *socket)
            return std::make_unique<SimClient>(socket);
        return std::make_unique<SimLocalBackend>();
    }();
    return *backend;
}
