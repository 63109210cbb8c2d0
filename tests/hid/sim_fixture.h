// Shared pieces of the transport tests: devices on the simulated bus of this
// process, and a private lock folder for the test process.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "sim_bus.h"
#include "sim_description.h"

inline int addSimDevice(const std::string& text) {
    SimDeviceDescription desc;
    std::string error;
    EXPECT_TRUE(parseDeviceDescription(text, desc, error)) << text << ": " << error;
    return simBus().addDevice(desc);
}

class SimBusTest : public ::testing::Test {
protected:
    void SetUp() override { simBus().reset(); }
    void TearDown() override { simBus().reset(); }
};
