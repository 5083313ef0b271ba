#pragma once
// A preference store kept in one JSON file. Every write saves the whole store to a new file
// beside the old one and renames it over the old one, so the file on disk is always either the
// previous or the new complete store, whatever moment a crash comes at.
//
// An unreadable or corrupt file is reported by one error line on the log, moved aside (to the
// same name with ".corrupt" added, numbered when that exists) and the store starts empty; the
// next write creates a fresh file.

#include <filesystem>
#include <string>

#include "platform/MemoryPreferenceStore.h"

namespace bv {

class DebugLog;

class FilePreferenceStore : public MemoryPreferenceStore {
  public:
    FilePreferenceStore(std::filesystem::path path, DebugLog& log);

    const std::filesystem::path& path() const { return path_; }
    // Whether the last save reached the disk.
    bool LastSaveSucceeded() const { return lastSaveOk_; }

    // The text of the file for a set of values, and the values read back from such a text
    // (false when the text is not a valid store).
    static std::string Encode(const std::map<std::string, PreferenceValue>& values);
    static bool Decode(const std::string& text, std::map<std::string, PreferenceValue>& values,
                       std::string& error);

  protected:
    void Changed() override;

  private:
    void Load();
    void SetAside(const std::string& reason);

    std::filesystem::path path_;
    DebugLog& log_;
    bool lastSaveOk_ = true;
};

}  // namespace bv
