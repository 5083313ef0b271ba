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
//
// Each tab goes by a number of its own (CopyName), which the page holds as a lock for as long
// as the tab lives and keeps in the tab's session, so that the tabs tell a tab that is gone
// (closed, or the browser killed) from one that still plays, and a reload is the same tab. The
// numbers of tabs that are gone with a live match still marked come to one tab alone, held for
// it until it lets go of them (the page's window.brimvaleTab, see index.html).

#include <map>
#include <string>
#include <vector>

#include "platform/MemoryPreferenceStore.h"

namespace bv {

class DebugLog;

class WebPreferenceStore : public MemoryPreferenceStore {
  public:
    WebPreferenceStore(std::string key, DebugLog& log);
    ~WebPreferenceStore() override;

    // Another tab stored `text` under the key.
    void StoredElsewhere(const std::string& text);

    std::string CopyName() const override { return copy_; }
    std::vector<std::string> GoneCopies() const override;
    void LetGoOfCopy(const std::string& name) override;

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
    std::string copy_;
    DebugLog& log_;
    std::map<std::string, PreferenceValue> stored_;  // as this tab last read or wrote them
    bool saveFailed_ = false;
};

}  // namespace bv
