#pragma once
// A preference store kept in the browser's local storage under one key, as the same JSON text
// as the preference file, so that a reload (or the next visit) finds the name and the settings.
// Unreadable text is reported by one error line, kept aside under the key with ".corrupt"
// added, and the store starts empty. A browser that refuses storage (a private window with no
// room left) keeps the values for this visit only, and the log says so once.

#include <string>

#include "platform/MemoryPreferenceStore.h"

namespace bv {

class DebugLog;

class WebPreferenceStore : public MemoryPreferenceStore {
  public:
    WebPreferenceStore(std::string key, DebugLog& log);

  protected:
    void Changed() override;

  private:
    std::string key_;
    DebugLog& log_;
    bool saveFailed_ = false;
};

}  // namespace bv
