/*
 * Loads the preferences from the browser's local storage when the store is built and writes the
 * whole set back on each change. Two small JavaScript functions do the storage access, and
 * FilePreferenceStore converts between text and values_. Both turn a JavaScript exception into a
 * plain result, so a blocked storage never stops the game.
 */
#include "hosts/web/WebPreferenceStore.h"

#include <emscripten.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/DebugLog.h"
#include "platform/FilePreferenceStore.h"

namespace bv {

namespace {

// The stored text, malloc'ed, or null when there is none or storage cannot be read.
// clang-format off
EM_JS(char*, PageLoad, (const char* key), {
    let text = null;
    try {
        text = window.localStorage.getItem(UTF8ToString(key));
    } catch (e) {
        text = null;
    }
    if (text === null) return 0;
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
});
// clang-format on

// clang-format off
EM_JS(int, PageSave, (const char* key, const char* text), {
    try {
        window.localStorage.setItem(UTF8ToString(key), UTF8ToString(text));
        return 1;
    } catch (e) {
        return 0;
    }
});
// clang-format on

}  // namespace

WebPreferenceStore::WebPreferenceStore(std::string key, DebugLog& log)
    : key_(std::move(key)), log_(log) {
    char* stored = PageLoad(key_.c_str());
    if (!stored) return;
    std::string text(stored);
    // PageLoad took this block from the module's own heap with _malloc, so it is released here,
    // once text holds a copy.
    std::free(stored);
    std::string error;
    std::vector<std::string> refused;
    const bool read = FilePreferenceStore::Decode(text, values_, error, refused);
    for (const std::string& why : refused)
        log_.LogError("Preference " + why + " in the stored preferences; it keeps its default");
    if (!read) {
        // Drops whatever Decode stored before it failed, so no half-read set survives.
        values_.clear();
        log_.LogError("The stored preferences are unreadable (" + error +
                      "); they are kept aside and the game starts afresh");
        PageSave((key_ + ".corrupt").c_str(), text.c_str());
    }
}

void WebPreferenceStore::Changed() {
    if (PageSave(key_.c_str(), FilePreferenceStore::Encode(values_).c_str())) {
        // A success rearms the message, so a later refusal is logged again.
        saveFailed_ = false;
    } else if (!saveFailed_) {
        saveFailed_ = true;
        log_.LogError("The browser refused to store the preferences; they last for this visit");
    }
}

}  // namespace bv
