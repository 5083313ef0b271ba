#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>

#include "hosts/headless/HeadlessHost.h"
#include "layout/AppLayout.h"
#include "script/MultiDeviceRunner.h"

namespace bv {
namespace {

class MultiDeviceRunnerTest : public ::testing::Test {
  protected:
    HeadlessHost a{60, 1};
    HeadlessHost b{60, 2};
    double serviceSeconds = 0;
    std::ostringstream out, err;
    std::unique_ptr<MultiDeviceRunner> runner;

    void SetUp() override {
        BuildApp(a.engine());
        BuildApp(b.engine());
        runner = std::make_unique<MultiDeviceRunner>(
            std::vector<HeadlessHost*>{&a, &b}, [this](double dt) { serviceSeconds += dt; }, out,
            err);
    }
    nlohmann::json LastDump() {
        std::string text = out.str();
        text = text.substr(0, text.find_last_not_of('\n') + 1);
        return nlohmann::json::parse(text.substr(text.find_last_of('\n') + 1));
    }
};

TEST_F(MultiDeviceRunnerTest, WaitAdvancesEveryDeviceAndTheServiceTogether) {
    ASSERT_TRUE(runner->RunLine("wait 1.5"));
    ASSERT_TRUE(runner->RunLine("frames 30"));
    EXPECT_NEAR(a.engine().time(), 2.0, 1e-3);
    EXPECT_NEAR(b.engine().time(), 2.0, 1e-3);
    EXPECT_NEAR(serviceSeconds, 2.0, 1e-3);
}

TEST_F(MultiDeviceRunnerTest, PrefixSendsACommandToOneDeviceAndDumpKeysEveryDevice) {
    ASSERT_TRUE(runner->RunLine("wait 9"));
    ASSERT_TRUE(runner->RunLine("@B type Bo"));
    ASSERT_TRUE(runner->RunLine("@B press PlayerNameSubmitted"));
    ASSERT_TRUE(runner->RunLine("wait 2"));
    ASSERT_TRUE(runner->RunLine("dump"));
    nlohmann::json d = LastDump();
    ASSERT_TRUE(d.contains("A") && d.contains("B")) << d.dump();
    EXPECT_EQ(d["B"]["screenState"], "menu");
    EXPECT_NE(d["A"]["screenState"], "menu") << "A got B's input";
    for (const char* key : {"lobby", "network", "reconnectPanel", "opponentPanel", "room"})
        EXPECT_TRUE(d["A"].contains(key)) << "missing " << key;
}

TEST_F(MultiDeviceRunnerTest, BadPrefixesAndDeviceWaitsAreRefused) {
    struct Case {
        const char* line;
        const char* error;
    };
    const Case cases[] = {
        {"@C press X", "there is no device C"}, {"@b press X", "a device is one capital letter"},
        {"@B", "a command must follow @B"},     {"@B wait 1", "wait advances every device"},
        {"wait soon", "wait needs a number"},
    };
    for (const Case& c : cases) {
        err.str("");
        EXPECT_FALSE(runner->RunLine(c.line)) << c.line;
        EXPECT_NE(err.str().find(c.error), std::string::npos)
            << c.line << ": expected \"" << c.error << "\", got \"" << err.str() << "\"";
    }
    EXPECT_TRUE(runner->failed());
}

// A closed device's host is gone: the runner must not touch it again, dumps it as closed, and
// refuses every command for it while the other devices go on.
TEST(MultiDeviceRunnerClose, AClosedDeviceIsDumpedAsClosedAndTakesNoMoreCommands) {
    HeadlessHost a{60, 1};
    auto b = std::make_unique<HeadlessHost>(60, 2);
    BuildApp(a.engine());
    BuildApp(b->engine());
    std::ostringstream out, err;
    std::vector<size_t> closed;
    MultiDeviceRunner runner(
        {&a, b.get()}, [](double) {}, out, err,
        [&](size_t i) {
            closed.push_back(i);
            b.reset();
        });
    ASSERT_TRUE(runner.RunLine("wait 1"));
    ASSERT_TRUE(runner.RunLine("@B close"));
    ASSERT_EQ(closed, std::vector<size_t>{1}) << "expected device 1 closed once";
    EXPECT_TRUE(runner.RunLine("wait 1")) << err.str();
    EXPECT_NEAR(a.engine().time(), 2.0, 1e-3);
    ASSERT_TRUE(runner.RunLine("dump"));
    const nlohmann::json d = nlohmann::json::parse(out.str());
    EXPECT_EQ(d["B"], "closed") << d["B"].dump();
    EXPECT_TRUE(d["A"].is_object()) << d["A"].dump();
    for (const char* line : {"@B press PlayerNameSubmitted", "@B close", "@B seed 0 0"}) {
        err.str("");
        EXPECT_FALSE(runner.RunLine(line)) << line;
        EXPECT_NE(err.str().find("device B is closed"), std::string::npos)
            << line << ": expected \"device B is closed\", got \"" << err.str() << "\"";
    }
    EXPECT_EQ(closed.size(), 1u) << "a closed device was closed again";
    EXPECT_TRUE(runner.failed());
}

TEST_F(MultiDeviceRunnerTest, ADevicesErrorNamesTheLineOfTheWholeScript) {
    ASSERT_TRUE(runner->RunLine("wait 1"));
    ASSERT_TRUE(runner->RunLine("# a comment"));
    EXPECT_FALSE(runner->RunLine("@B press NoSuchOperation"));
    EXPECT_EQ(err.str().rfind("line 3: ", 0), 0u) << "expected line 3, got \"" << err.str() << "\"";
}

TEST_F(MultiDeviceRunnerTest, CloseNeedsARunThatCanCloseADevice) {
    EXPECT_FALSE(runner->RunLine("@B close"));
    EXPECT_NE(err.str().find("cannot close"), std::string::npos) << err.str();
    EXPECT_FALSE(runner->RunLine("@B close now"));
    ASSERT_TRUE(runner->RunLine("dump"));
    EXPECT_TRUE(LastDump()["B"].is_object()) << "B was closed by a refused close";
}

}  // namespace
}  // namespace bv
