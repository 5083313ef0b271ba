/*
 * Edits UTF-8 text in whole characters and sends each edit through SetText, the one place that
 * stores text and notifies. Submit runs its own list of bindings.
 */
#include "platform/TextInput.h"

namespace bv {

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

size_t TextInput::CountCharacters(std::string_view utf8) {
    size_t n = 0;
    for (unsigned char c : utf8)
        if (!IsContinuation(c)) ++n;
    return n;
}

void TextInput::SetText(std::string text) {
    if (text == text_) return;
    text_ = std::move(text);
    // Iterates over a copy, so a listener may add or remove listeners without upsetting this loop.
    auto listeners = onChanged;
    for (auto& l : listeners) l(text_);
}

size_t TextInput::Type(std::string_view utf8) {
    size_t typed = 0;
    size_t i = 0;
    while (i < utf8.size()) {
        size_t len = 1;
        while (i + len < utf8.size() && IsContinuation(static_cast<unsigned char>(utf8[i + len])))
            ++len;
        // Counted afresh for each character, since a listener may have changed the text meanwhile.
        if (characterLimit && CountCharacters(text_) >= characterLimit) break;
        SetText(text_ + std::string(utf8.substr(i, len)));
        ++typed;
        i += len;
    }
    return typed;
}

void TextInput::Backspace() {
    if (text_.empty()) return;
    // For "aé" (bytes 61 C3 A9) end moves from 2 to 1, leaving "a".
    size_t end = text_.size() - 1;
    while (end > 0 && IsContinuation(static_cast<unsigned char>(text_[end]))) --end;
    SetText(text_.substr(0, end));
}

void TextInput::Submit() {
    auto bindings = onSubmit;
    for (const auto& b : bindings) b.Invoke();
}

}  // namespace bv
