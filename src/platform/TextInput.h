#pragma once
// A single-line text field. Every change of its text notifies the listeners with the new text;
// Enter submits.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Binding.h"
#include "platform/Component.h"
#include "platform/Types.h"

namespace bv {

class TextInput : public Component {
  public:
    std::string placeholder;
    Color textColor{0.1f, 0.1f, 0.1f, 1};
    float fontSize = 32;
    size_t characterLimit = 0;  // in characters (UTF-8 code points); 0 for none
    bool interactable = true;

    using Listener = std::function<void(const std::string&)>;
    std::vector<Listener> onChanged;
    std::vector<Binding> onSubmit;

    const std::string& text() const { return text_; }
    // Replaces the text; listeners hear of it when it differs.
    void SetText(std::string text);
    // Appends typed text one character at a time, a change for each; characters past the limit
    // are refused. Returns how many characters went in.
    size_t Type(std::string_view utf8);
    // Removes the last character.
    void Backspace();
    void Submit();

    static size_t CountCharacters(std::string_view utf8);

  private:
    std::string text_;
};

}  // namespace bv
