#pragma once
// A preference store kept in the browser's local storage under one key, as the same JSON text
// as the preference file, so that a reload (or the next visit) finds the name and the settings.
// Unreadable text is reported by one error line, kept aside under the key with ".corrupt"
// added, and the store starts empty. A browser that refuses storage (a private window with no
// room left) keeps the values for this visit only; the log and the page say so once.
//
// Several tabs of the game share the one key. Each write takes in what the others wrote since
// this tab last read it and puts back only the values this tab changed, and a write by another
// tab (the browser's storage event) is taken in at once, so no tab undoes another's change.
//
// The seat of this tab's live match is the tab's alone: it is kept in the tab's session storage
// (under the key with ".tab" added), which a reload keeps and another tab never sees, so that
// a second tab does not take the first one's seat.

#include <map>
#include <string>

#include "platform/MemoryPreferenceStore.h"

namespace bv {

class DebugLog;

class WebPreferenceStore : public MemoryPreferenceStore {
  public:
    WebPreferenceStore(std::string key, DebugLog& log);
    ~WebPreferenceStore() override;

    // Another tab stored `text` under the key.
    void StoredElsewhere(const std::string& text);

  protected:
    void Changed() override;

  private:
    // Decodes stored text; false with `error` set when it is unreadable. Values refused one by
    // one are logged when `report` is set.
    bool Read(const std::string& text, std::map<std::string, PreferenceValue>& values,
              std::string& error, bool report);

    // The values of this tab alone, among `values`.
    static std::map<std::string, PreferenceValue> TabsOwn(
        const std::map<std::string, PreferenceValue>& values);
    void SaveTabsOwn();

    std::string key_;
    std::string tabKey_;
    DebugLog& log_;
    std::map<std::string, PreferenceValue> stored_;  // as this tab last read or wrote them
    bool saveFailed_ = false;
};

}  // namespace bv
