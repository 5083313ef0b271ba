#pragma once
// A preference store kept in one JSON file. Every write saves the whole store to a temporary
// file of its own beside the old one and renames it over the old one, so the file on disk is
// always either the previous or the new complete store, whatever moment a crash comes at.
//
// An unreadable or corrupt file is reported by one error line on the log, moved aside (to the
// same name with ".corrupt" added, numbered when that exists) and the store starts empty; the
// next write creates a fresh file. A single unusable entry costs only that key. Anything at the
// path that is not a regular file (a device, a pipe, a folder) is never read nor replaced, and
// a second copy of the program on the same file (an advisory lock on a file beside it) reads it
// but never writes it: both run on their values in memory, after one line on the log.

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/MemoryPreferenceStore.h"

namespace bv {

class DebugLog;

class FilePreferenceStore : public MemoryPreferenceStore {
  public:
    FilePreferenceStore(std::filesystem::path path, DebugLog& log);
    ~FilePreferenceStore() override;
    FilePreferenceStore(const FilePreferenceStore&) = delete;
    FilePreferenceStore& operator=(const FilePreferenceStore&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Whether the last save reached the disk.
    bool LastSaveSucceeded() const { return lastSaveOk_; }
    // Whether changes are written to the file at all (false for a path that is not a regular
    // file and for a file another copy holds).
    bool SavesToFile() const { return savesToFile_; }
    bool InUseByAnotherCopy() const override { return heldElsewhere_; }

    // Far above any real store, far below memory.
    static constexpr std::size_t kMaxFileBytes = 1 << 20;

    // The text of the file for a set of values, and the values read back from such a text
    // (false when the text is not a store at all). An entry that is unusable on its own is left
    // out, with one line for it in `refused`.
    static std::string Encode(const std::map<std::string, PreferenceValue>& values);
    static bool Decode(const std::string& text, std::map<std::string, PreferenceValue>& values,
                       std::string& error, std::vector<std::string>& refused);

  protected:
    void Changed() override;

  private:
    void Load();
    void SetAside(const std::string& reason);
    void InMemoryOnly(const std::string& reason);
    bool TakeLock();

    std::filesystem::path path_;
    DebugLog& log_;
    int lockFd_ = -1;
    bool savesToFile_ = true;
    bool lastSaveOk_ = true;
    bool heldElsewhere_ = false;
};

}  // namespace bv
