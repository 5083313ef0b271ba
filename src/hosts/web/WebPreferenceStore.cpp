#include "hosts/web/WebPreferenceStore.h"

#include <emscripten.h>

#include <cstdlib>
#include <iterator>
#include <utility>
#include <vector>

#include "platform/DebugLog.h"
#include "platform/FilePreferenceStore.h"
#include "shell/PreferenceKeys.h"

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

// The tab's own store, as PageLoad and PageSave; an empty text removes it.
// clang-format off
EM_JS(char*, TabLoad, (const char* key), {
    let text = null;
    try {
        text = window.sessionStorage.getItem(UTF8ToString(key));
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
EM_JS(void, TabSave, (const char* key, const char* text), {
    try {
        const value = UTF8ToString(text);
        if (value === "") window.sessionStorage.removeItem(UTF8ToString(key));
        else window.sessionStorage.setItem(UTF8ToString(key), value);
    } catch (e) {
    }
});
// clang-format on

bool IsTabsOwn(const std::string& name) { return name == prefs::kLiveOnlineSlot; }

// The tab's number and the numbers of the tabs that are gone and held for it, as the page found
// them before the game started ("" and none on a page that has no locks to tell them by).
// clang-format off
EM_JS(char*, PageTab, (int gone), {
    const tab = window.brimvaleTab;
    const text = !tab ? "" : gone ? Object.keys(tab.gone).join(" ") : tab.number;
    const size = lengthBytesUTF8(text) + 1;
    const out = _malloc(size);
    stringToUTF8(text, out, size);
    return out;
});
// clang-format on

// clang-format off
EM_JS(void, PageLetGoOfTab, (const char* number), {
    const tab = window.brimvaleTab;
    const name = UTF8ToString(number);
    const release = tab && tab.gone[name];
    if (!release) return;
    delete tab.gone[name];
    release();
});
// clang-format on

std::string TabText(bool gone) {
    char* text = PageTab(gone ? 1 : 0);
    std::string out(text);
    std::free(text);
    return out;
}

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

std::string Loaded(const std::string& key, bool tab = false) {
    char* stored = tab ? TabLoad(key.c_str()) : PageLoad(key.c_str());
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
    : key_(std::move(key)), tabKey_(key_ + ".tab"), copy_(TabText(false)), log_(log) {
    listening = this;
    PageListen(key_.c_str());
    const std::string text = Loaded(key_);
    std::string error;
    if (!text.empty() && !Read(text, values_, error, true)) {
        values_.clear();
        log_.LogError("The stored preferences are unreadable (" + error +
                      "); they are kept aside and the game starts afresh");
        PageSave((key_ + ".corrupt").c_str(), text.c_str());
    }
    // Only this tab's own session says what is its own.
    for (auto it = values_.begin(); it != values_.end();)
        it = IsTabsOwn(it->first) ? values_.erase(it) : std::next(it);
    stored_ = values_;
    std::map<std::string, PreferenceValue> own;
    const std::string tabText = Loaded(tabKey_, true);
    if (!tabText.empty() && Read(tabText, own, error, false))
        for (const auto& [name, value] : TabsOwn(own)) values_[name] = value;
}

std::map<std::string, PreferenceValue> WebPreferenceStore::TabsOwn(
    const std::map<std::string, PreferenceValue>& values) {
    std::map<std::string, PreferenceValue> own;
    for (const auto& [name, value] : values)
        if (IsTabsOwn(name)) own[name] = value;
    return own;
}

void WebPreferenceStore::SaveTabsOwn() {
    const std::map<std::string, PreferenceValue> own = TabsOwn(values_);
    TabSave(tabKey_.c_str(), own.empty() ? "" : FilePreferenceStore::Encode(own).c_str());
}

std::vector<std::string> WebPreferenceStore::GoneCopies() const {
    std::vector<std::string> gone;
    const std::string text = TabText(true);
    for (std::size_t at = 0; at < text.size();) {
        std::size_t space = text.find(' ', at);
        if (space == std::string::npos) space = text.size();
        if (space > at) gone.push_back(text.substr(at, space - at));
        at = space + 1;
    }
    return gone;
}

void WebPreferenceStore::LetGoOfCopy(const std::string& name) { PageLetGoOfTab(name.c_str()); }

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
    // Every write here is stored at once, so nothing of this tab's is waiting: theirs is all,
    // but for what is this tab's alone.
    for (auto it = theirs.begin(); it != theirs.end();)
        it = IsTabsOwn(it->first) ? theirs.erase(it) : std::next(it);
    stored_ = theirs;
    for (const auto& [name, value] : TabsOwn(values_)) theirs[name] = value;
    values_ = std::move(theirs);
}

void WebPreferenceStore::Changed() {
    SaveTabsOwn();
    // What other tabs stored since, with this tab's own changes on top.
    std::map<std::string, PreferenceValue> merged;
    const std::string text = Loaded(key_);
    std::string error;
    if (text.empty() || !Read(text, merged, error, false)) merged = stored_;
    for (const auto& [name, value] : values_) {
        if (IsTabsOwn(name)) continue;
        auto before = stored_.find(name);
        if (before == stored_.end() || before->second != value) merged[name] = value;
    }
    for (auto it = merged.begin(); it != merged.end();)
        it = IsTabsOwn(it->first) ? merged.erase(it) : std::next(it);
    const std::map<std::string, PreferenceValue> own = TabsOwn(values_);
    values_ = merged;
    for (const auto& [name, value] : own) values_[name] = value;
    if (PageSave(key_.c_str(), FilePreferenceStore::Encode(merged).c_str())) {
        stored_ = std::move(merged);
        saveFailed_ = false;
    } else if (!saveFailed_) {
        saveFailed_ = true;
        log_.LogError("The browser refused to store the preferences; they last for this visit");
        PageStorageRefused();
    }
}

}  // namespace bv
