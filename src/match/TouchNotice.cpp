#include "match/TouchNotice.h"

#include "platform/DelayedCall.h"
#include "platform/SceneNode.h"
#include "platform/TextLabel.h"

namespace bv {

TouchNotice::TouchNotice() { RegisterOperation("Hide", &TouchNotice::Hide); }

void TouchNotice::Show(const std::string& line) {
    SceneNode* n = lineTextObject.get();
    auto* label = n ? n->GetComponent<TextLabel>() : nullptr;
    if (!label) return;
    label->text = line;
    node()->SetActive(true);
    // Each line gets its whole time, also when it replaces one that was about to go.
    DelayedCall::CancelAll(*this);
    DelayedCall::Once(*this, "Hide", kSeconds);
}

void TouchNotice::Hide() {
    DelayedCall::CancelAll(*this);
    node()->SetActive(false);
}

std::string TouchNotice::Shown() const {
    const SceneNode* n = lineTextObject.get();
    const auto* label = n && n->ActiveInTree() ? n->GetComponent<TextLabel>() : nullptr;
    return label ? label->text : "";
}

}  // namespace bv
