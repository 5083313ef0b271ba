/*
 * Checks that the shared game values belong to the current engine: GetInstance answers for
 * whichever engine the innermost Engine::Scope names, so a nested scope sees fresh defaults and
 * leaving it brings the outer values back.
 */
#include <gtest/gtest.h>

#include "hosts/headless/HeadlessHost.h"
#include "shell/GameAutoloader.h"

namespace bv {
namespace {

TEST(GameAutoloader, OneInstancePerAppWithTheConstructionDefaults) {
    HeadlessHost device;
    Engine::Scope scope(device.engine());
    GameAutoloader& a = GameAutoloader::GetInstance();
    EXPECT_EQ(&a, &GameAutoloader::GetInstance());
    EXPECT_EQ(a.playerName(), "");
    EXPECT_EQ(a.computerDifficulty, "");
    EXPECT_EQ(a.gameType, "");
    EXPECT_TRUE(a.canVibrate);

    a.playerName("Ada");
    a.gameType = "offline";
    {
        HeadlessHost other;  // a second simulated device keeps values of its own
        Engine::Scope inner(other.engine());
        EXPECT_EQ(GameAutoloader::GetInstance().playerName(), "");
    }
    EXPECT_EQ(GameAutoloader::GetInstance().playerName(), "Ada");

    GameAutoloader::ForgetInstanceForTests();
    // Fetched anew rather than read through `a`, which refers to the instance just forgotten.
    EXPECT_EQ(GameAutoloader::GetInstance().gameType, "");
}

}  // namespace
}  // namespace bv
