/*
 * Shows one rules page at a time: opening the screen and both buttons go through ShowPage, which
 * alone sets page_ and brings the pages, buttons and number label in line with it.
 */
#include "shell/RulesScreen.h"

#include <algorithm>

#include "platform/Button.h"
#include "platform/SceneNode.h"
#include "platform/TextLabel.h"

namespace bv {

RulesScreen::RulesScreen() {
    RegisterOperation("NextPagePressed", &RulesScreen::NextPagePressed);
    RegisterOperation("PreviousPagePressed", &RulesScreen::PreviousPagePressed);
}

void RulesScreen::OnShow() { ShowPage(0); }

void RulesScreen::NextPagePressed() { ShowPage(page_ + 1); }
void RulesScreen::PreviousPagePressed() { ShowPage(page_ - 1); }

void RulesScreen::ShowPage(int page) {
    const int count = static_cast<int>(pageObjects.size());
    // With no pages the upper bound below would be -1, under the lower bound 0, which std::clamp
    // does not allow.
    if (count == 0) return;
    // With six pages, Next on the last one asks for 6 and stays at 5.
    page_ = std::clamp(page, 0, count - 1);
    for (int i = 0; i < count; ++i)
        if (SceneNode* n = pageObjects[static_cast<size_t>(i)].get()) n->SetActive(i == page_);
    // At either end the way further is drawn faded and does nothing.
    auto allow = [](const Ref<SceneNode>& node, bool can) {
        if (Button* b = node ? node->GetComponent<Button>() : nullptr) b->interactable = can;
    };
    allow(previousButtonObject, page_ > 0);
    allow(nextButtonObject, page_ < count - 1);
    if (TextLabel* label = pageNumberText.get())
        label->text = std::to_string(page_ + 1) + " / " + std::to_string(count);
}

}  // namespace bv
