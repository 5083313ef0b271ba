#pragma once
// The rules screen: a few pages, each a short text with a picture of the board, turned with
// the Previous and Next buttons. It opens on the first page each time it is shown.

#include <string>
#include <vector>

#include "platform/Component.h"
#include "platform/Ref.h"

namespace bv {

class SceneNode;
class TextLabel;

class RulesScreen : public Component {
  public:
    RulesScreen();

    std::vector<Ref<SceneNode>> pageObjects;  // one shown at a time
    Ref<SceneNode> previousButtonObject;      // both carry a Button
    Ref<SceneNode> nextButtonObject;
    Ref<TextLabel> pageNumberText;  // "2 / 6"

    void OnShow() override;
    void NextPagePressed();
    void PreviousPagePressed();
    void ShowPage(int page);
    int currentPage() const { return page_; }

  private:
    int page_ = 0;
};

}  // namespace bv
