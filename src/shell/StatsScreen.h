#pragma once
// The statistics screen: matches played, matches won and the share won as a whole percentage.
// The counts are written by the result screens; this screen only reads them (and stores 0 for a
// count that has never been written).

#include <string>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class TextLabel;

class StatsScreen : public Component {
  public:
    StatsScreen();

    float matchesPlayed = 0;
    float matchesWon = 0;
    float winLossRatio = 0;  // percent, 0 to 100
    Ref<TextLabel> matchesPlayedTextObject;
    Ref<TextLabel> matchesWonTextObject;
    Ref<TextLabel> winLossRatioTextObject;

    void OnShow() override;
    void Start() override;

    void LoadStatsData();
    void SaveStatsData();
    void setGameUIData();

    // A count or percentage as the screen shows it: whole numbers as plain digits.
    static std::string NumberText(float value);
};

}  // namespace bv
