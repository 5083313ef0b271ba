#include "hosts/web/WebPreferenceStore.h"

#include <emscripten.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/DebugLog.h"
#include "platform/FilePreferenceStore.h"

namespace bv {

namespace {

WebPreferenceStore* listening = nullptr;  // the store the page's storage events go to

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

// Tells the page, which shows the player a line about it once.
// clang-format off
EM_JS(void, PageStorageRefused, (), {
    if (window.brimvaleStorageRefused) window.brimvaleStorageRefused();
});
// clang-format on

// Another tab's writes under the key come back as brimvale_preferences_stored.
// clang-format off
EM_JS(void, PageListen, (const char* key), {
    const name = UTF8ToString(key);
    window.addEventListener("storage", (e) => {
        if (e.key !== name || e.newValue === null) return;
        Module.ccall("brimvale_preferences_stored", null, ["string"], [e.newValue]);
    });
});
// clang-format on

std::string Loaded(const std::string& key) {
    char* stored = PageLoad(key.c_str());
    if (!stored) return "";
    std::string text(stored);
    std::free(stored);
    return text;
}

}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void brimvale_preferences_stored(const char* text) {
    if (listening) listening->StoredElsewhere(text);
}

WebPreferenceStore::WebPreferenceStore(std::string key, DebugLog& log)
    : key_(std::move(key)), log_(log) {
    listening = this;
    PageListen(key_.c_str());
    const std::string text = Loaded(key_);
    if (text.empty()) return;
    std::string error;
    if (!Read(text, values_, error, true)) {
        values_.clear();
        log_.LogError("The stored preferences are unreadable (" + error +
                      "); they are kept aside and the game starts afresh");
        PageSave((key_ + ".corrupt").c_str(), text.c_str());
    }
    stored_ = values_;
}

WebPreferenceStore::~WebPreferenceStore() {
    if (listening == this) listening = nullptr;
}

bool WebPreferenceStore::Read(const std::string& text,
                              std::map<std::string, PreferenceValue>& values, std::string& error,
                              bool report) {
    std::vector<std::string> refused;
    const bool read = FilePreferenceStore::Decode(text, values, error, refused);
    if (report)
        for (const std::string& why : refused)
            log_.LogError("Preference " + why + " in the stored preferences; it keeps its default");
    return read;
}

void WebPreferenceStore::StoredElsewhere(const std::string& text) {
    std::map<std::string, PreferenceValue> theirs;
    std::string error;
    if (!Read(text, theirs, error, false)) return;
    // Every write here is stored at once, so nothing of this tab's is waiting: theirs is all.
    values_ = theirs;
    stored_ = std::move(theirs);
}

void WebPreferenceStore::Changed() {
    // What other tabs stored since, with this tab's own changes on top.
    std::map<std::string, PreferenceValue> merged;
    const std::string text = Loaded(key_);
    std::string error;
    if (text.empty() || !Read(text, merged, error, false)) merged = stored_;
    for (const auto& [name, value] : values_) {
        auto before = stored_.find(name);
        if (before == stored_.end() || before->second != value) merged[name] = value;
    }
    values_ = merged;
    if (PageSave(key_.c_str(), FilePreferenceStore::Encode(values_).c_str())) {
        stored_ = std::move(merged);
        saveFailed_ = false;
    } else if (!saveFailed_) {
        saveFailed_ = true;
        log_.LogError("The browser refused to store the preferences; they last for this visit");
        PageStorageRefused();
    }
}

}  // namespace bv
