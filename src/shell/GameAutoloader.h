#pragma once
// The run-time values the app carries from screen to screen: the player's name, the kind of
// match and the chosen difficulty. One instance per app, made on first use and never destroyed;
// nothing in it is persisted. (Each simulated device in a test process is an app of its own, so
// the instance belongs to the engine that is running.)

#include <string>

namespace bv {

class GameAutoloader {
  public:
    static GameAutoloader& GetInstance();

    // The player's name for this run; empty until set.
    const std::string& playerName() const { return _playerName; }
    void playerName(std::string name) { _playerName = std::move(name); }

    std::string computerDifficulty;  // "beginner" or "expert"
    std::string gameType;            // "offline", "online" or ""
    bool canVibrate = true;

    // Forgets the current app's instance so that the next GetInstance makes a fresh one. Only
    // tests call this; the app never does.
    static void ForgetInstanceForTests();

  private:
    GameAutoloader() = default;
    std::string _playerName;
};

}  // namespace bv
