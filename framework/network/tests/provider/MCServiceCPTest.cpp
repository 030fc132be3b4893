#include "network/MCServiceCP.h"

#include "network/tests/provider/ProviderTestSupport.h"

#include <gtest/gtest.h>

using provtest::Provider;
using provtest::Storage;

namespace
{
TEST(MCServiceCP, AnswersEchoscuAndReleases)
{
    Storage storage;
    Provider provider;
    const auto echo =
        testsupport::RunTool({LUMORA_TOOL_ECHOSCU, "-aet", "ECHOER", "-aec", "VISTREL", "127.0.0.1", provider.Port()});
    const auto& outcome = provider.Finish();
    EXPECT_EQ(echo.exitCode, 0) << echo.errors;
    EXPECT_EQ(outcome.result, "Succeeded");
    EXPECT_NE(outcome.log.find("# A-ASSOCIATE-RQ was received from AE Title \"ECHOER\" for AE Title \"VISTREL\""),
              std::string::npos);
    EXPECT_NE(outcome.log.find("    - C-ECHO-RSP was sent\r\n"), std::string::npos);
    EXPECT_NE(outcome.log.find("    - A-RELEASE-AC was sent"), std::string::npos);
    EXPECT_FALSE(outcome.updated);
}

} // namespace
