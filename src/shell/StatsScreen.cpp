#include "shell/StatsScreen.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/Engine.h"
#include "platform/TextLabel.h"
#include "shell/PreferenceKeys.h"

namespace bv {

namespace {
const std::string kPlayed(prefs::kMatchesPlayed);
const std::string kWon(prefs::kMatchesWon);
}  // namespace

StatsScreen::StatsScreen() {
    RegisterOperation("LoadStatsData", &StatsScreen::LoadStatsData);
    RegisterOperation("SaveStatsData", &StatsScreen::SaveStatsData);
    RegisterOperation("setGameUIData", &StatsScreen::setGameUIData);
}

void StatsScreen::OnShow() {
    LoadStatsData();
    setGameUIData();
}

void StatsScreen::Start() {
    LoadStatsData();
    setGameUIData();
}

void StatsScreen::LoadStatsData() {
    Engine* e = engine();
    if (!e) return;
    PreferenceStore& store = e->preferences();
    bool missing = false;
    if (store.HasKey(kPlayed)) {
        matchesPlayed = store.GetFloat(kPlayed);
    } else {
        matchesPlayed = 0;
        missing = true;
    }
    if (store.HasKey(kWon)) {
        matchesWon = store.GetFloat(kWon);
    } else {
        matchesWon = 0;
        missing = true;
    }
    if (missing) SaveStatsData();
}

void StatsScreen::SaveStatsData() {
    Engine* e = engine();
    if (!e) return;
    // Only absent keys are written: a present count is never overwritten by this screen.
    PreferenceStore& store = e->preferences();
    if (!store.HasKey(kPlayed)) store.SetFloat(kPlayed, matchesPlayed);
    if (!store.HasKey(kWon)) store.SetFloat(kWon, matchesWon);
}

void StatsScreen::setGameUIData() {
    // A store edited by hand could hold wins with no played match; that shows 0% rather than an
    // infinite share.
    winLossRatio = matchesWon > 0 && matchesPlayed > 0 ? matchesWon / matchesPlayed * 100.0f : 0.0f;
    if (matchesPlayedTextObject) matchesPlayedTextObject->text = NumberText(matchesPlayed);
    if (matchesWonTextObject) matchesWonTextObject->text = NumberText(matchesWon);
    // nearbyint follows the default rounding mode, which rounds halves to the even neighbour.
    if (winLossRatioTextObject)
        winLossRatioTextObject->text = NumberText(std::nearbyint(winLossRatio)) + "%";
}

std::string StatsScreen::NumberText(float value) {
    if (!std::isfinite(value)) return value > 0 ? "Infinity" : (value < 0 ? "-Infinity" : "NaN");
    char buffer[64];
    // Whole numbers below ten million as plain digits; larger and fractional values in the
    // shortest form that reads back as the same float.
    if (value == std::trunc(value) && std::fabs(value) < 1e7f) {
        std::snprintf(buffer, sizeof buffer, "%.0f", static_cast<double>(value));
    } else {
        std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(value));
        for (int precision = 1; precision <= 9; ++precision) {
            char trial[64];
            std::snprintf(trial, sizeof trial, "%.*g", precision, static_cast<double>(value));
            if (std::strtof(trial, nullptr) == value) {
                std::snprintf(buffer, sizeof buffer, "%s", trial);
                break;
            }
        }
    }
    return buffer;
}

}  // namespace bv
