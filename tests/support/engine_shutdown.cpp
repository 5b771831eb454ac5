// Ends the embedded Firebird engine once a test program's tests are done, so that its threads
// are gone before the process exits (and before the leak checker looks at them).
#include <gtest/gtest.h>

#include "database/fb_client.h"

namespace {

class EngineShutdown : public testing::Environment {
public:
    void TearDown() override { rad::FbClient::ShutdownEngine(); }
};

const testing::Environment* const Registered = testing::AddGlobalTestEnvironment(new EngineShutdown);

}  // namespace
