#include "platform/FilePreferenceStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>

#include "platform/DebugLog.h"

namespace bv {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kFormat = "brimvale-preferences";
constexpr int kVersion = 1;

fs::path WithSuffix(const fs::path& path, const char* suffix) {
    fs::path p = path;
    p += suffix;
    return p;
}

// Writes all of `text` to `fd` and forces it to the disk; closes `fd`.
bool WriteDurably(int fd, const std::string& text, std::string& error) {
    size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            ::close(fd);
            return false;
        }
        done += static_cast<size_t>(n);
    }
    if (::fsync(fd) != 0) {
        error = std::strerror(errno);
        ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

void SyncDirectory(const fs::path& dir) {
    int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Reads at most `limit` + 1 bytes, so that a larger file shows as one. Never waits: the file was
// opened without blocking and is known to be a regular file.
bool ReadUpTo(int fd, std::size_t limit, std::string& out, std::string& error) {
    out.clear();
    char buf[16384];
    while (out.size() <= limit) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            error = std::strerror(errno);
            return false;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return true;
}

// One typed value of the file, or why it cannot be used.
bool DecodeEntry(const json& entry, PreferenceValue& out, std::string& why) {
    if (!entry.is_object() || entry.size() != 1) {
        why = "not one typed value";
        return false;
    }
    auto first = entry.begin();
    const std::string& type = first.key();
    const json& v = first.value();
    if (type == "int") {
        // An unsigned number would wrap when read as a signed one.
        const bool fits = v.is_number_unsigned() ? v.get<uint64_t>() <= INT32_MAX
                          : v.is_number_integer()
                              ? v.get<int64_t>() >= INT32_MIN && v.get<int64_t>() <= INT32_MAX
                              : false;
        if (fits) {
            out = static_cast<int32_t>(v.get<int64_t>());
            return true;
        }
        why = "not a 32-bit integer";
    } else if (type == "float") {
        // Past the float range the value would come back as infinity and go out as null.
        if (v.is_number() && std::isfinite(v.get<double>()) &&
            std::fabs(v.get<double>()) <= FLT_MAX) {
            out = static_cast<float>(v.get<double>());
            return true;
        }
        why = "not a finite 32-bit float";
    } else if (type == "string") {
        if (v.is_string()) {
            out = v.get<std::string>();
            return true;
        }
        why = "not a string";
    } else {
        why = "of no known type";
    }
    return false;
}

}  // namespace

FilePreferenceStore::FilePreferenceStore(fs::path path, DebugLog& log)
    : path_(std::move(path)), log_(log) {
    Load();
}

FilePreferenceStore::~FilePreferenceStore() {
    if (lockFd_ >= 0) ::close(lockFd_);
}

std::string FilePreferenceStore::Encode(const std::map<std::string, PreferenceValue>& values) {
    json entries = json::object();
    for (const auto& [key, value] : values) {
        if (auto* i = std::get_if<int32_t>(&value)) {
            entries[key] = {{"int", *i}};
        } else if (auto* f = std::get_if<float>(&value)) {
            // Written as null it would not load again.
            if (std::isfinite(*f)) entries[key] = {{"float", *f}};
        } else {
            entries[key] = {{"string", std::get<std::string>(value)}};
        }
    }
    json doc = {{"format", kFormat}, {"version", kVersion}, {"values", entries}};
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool FilePreferenceStore::Decode(const std::string& text,
                                 std::map<std::string, PreferenceValue>& values, std::string& error,
                                 std::vector<std::string>& refused) {
    // Nothing in a file may escape as an exception: whatever the checks below miss is a file
    // that is not a store.
    try {
        json doc = json::parse(text, nullptr, false);
        if (doc.is_discarded()) {
            error = "not valid JSON";
            return false;
        }
        auto format = doc.is_object() ? doc.find("format") : doc.end();
        if (!doc.is_object() || format == doc.end() || !format->is_string() ||
            format->get<std::string>() != kFormat) {
            error = "not a preference file";
            return false;
        }
        auto version = doc.find("version");
        if (version == doc.end() || !version->is_number_integer() ||
            version->get<int64_t>() != kVersion) {
            error = "unsupported version";
            return false;
        }
        auto entries = doc.find("values");
        if (entries == doc.end() || !entries->is_object()) {
            error = "no values";
            return false;
        }
        std::map<std::string, PreferenceValue> out;
        for (const auto& [key, entry] : entries->items()) {
            PreferenceValue v;
            std::string why;
            if (DecodeEntry(entry, v, why)) {
                out[key] = std::move(v);
            } else {
                refused.push_back("\"" + key + "\" is " + why);
            }
        }
        values = std::move(out);
        return true;
    } catch (const json::exception& e) {
        error = std::string("not a preference file (") + e.what() + ")";
        return false;
    }
}

void FilePreferenceStore::InMemoryOnly(const std::string& reason) {
    savesToFile_ = false;
    log_.LogError("Preference file " + path_.string() + " " + reason +
                  "; this run keeps its preferences in memory only");
}

bool FilePreferenceStore::TakeLock() {
    // The lock lives on a file of its own: the store itself is replaced by every save, and a
    // lock on it would go with the old file.
    lockFd_ = ::open(WithSuffix(path_, ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    // No lock file (a missing or read-only folder): the saves fail there as well, and say so.
    if (lockFd_ < 0) return true;
    if (::flock(lockFd_, LOCK_EX | LOCK_NB) == 0) return true;
    ::close(lockFd_);
    lockFd_ = -1;
    return false;
}

void FilePreferenceStore::Load() {
    struct stat st {};
    if (::stat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
        InMemoryOnly("is not a regular file");
        return;
    }
    const bool owner = TakeLock();
    if (owner) {
        // Leftover temporary files are saves that never reached their rename: the main file
        // still holds the last complete store. Only the lock holder saves, so none is live.
        std::error_code ec;
        const std::string prefix = path_.filename().string() + ".tmp";
        fs::path dir = path_.parent_path().empty() ? fs::path(".") : path_.parent_path();
        for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().filename().string().rfind(prefix, 0) == 0) fs::remove(it->path(), ec);
        }
    }

    std::string error, text;
    std::vector<std::string> refused;
    int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    bool usable = true;
    if (fd < 0) {
        if (errno != ENOENT) {
            usable = false;
            error = std::string("it cannot be read: ") + std::strerror(errno);
        }
    } else {
        // Whatever took the file's place since the first look is still never read.
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            InMemoryOnly("is not a regular file");
            return;
        }
        if (!ReadUpTo(fd, kMaxFileBytes, text, error)) {
            usable = false;
            error = "it cannot be read: " + error;
        } else if (text.size() > kMaxFileBytes) {
            usable = false;
            error = "larger than " + std::to_string(kMaxFileBytes) + " bytes";
        } else {
            usable = Decode(text, values_, error, refused);
        }
        ::close(fd);
    }
    for (const std::string& why : refused)
        log_.LogError("Preference " + why + " in " + path_.string() + "; it keeps its default");
    if (!owner) {
        heldElsewhere_ = true;
        if (!usable) values_.clear();
        InMemoryOnly("is in use by another copy of the game");
        return;
    }
    if (!usable) SetAside(error);
}

void FilePreferenceStore::SetAside(const std::string& reason) {
    fs::path aside = WithSuffix(path_, ".corrupt");
    std::error_code ec;
    for (int n = 1; fs::exists(aside, ec); ++n)
        aside = WithSuffix(path_, (".corrupt" + std::to_string(n)).c_str());
    fs::rename(path_, aside, ec);
    values_.clear();
    log_.LogError("Preference file " + path_.string() + " is unusable (" + reason + "); " +
                  (ec ? "it could not be moved aside" : "kept it as " + aside.string()) +
                  " and starting with no saved preferences");
}

void FilePreferenceStore::Changed() {
    if (!savesToFile_) return;
    std::string error;
    // A name of its own for every save: nothing else ever writes to it.
    std::string tmp = WithSuffix(path_, ".tmp-XXXXXX").string();
    int fd = ::mkostemp(tmp.data(), O_CLOEXEC);
    bool ok = false;
    if (fd < 0) {
        error = std::strerror(errno);
    } else if (WriteDurably(fd, Encode(values_), error)) {
        std::error_code ec;
        fs::rename(tmp, path_, ec);
        if (ec) {
            error = ec.message();
        } else {
            ok = true;
            SyncDirectory(path_.parent_path());
        }
    }
    if (!ok && fd >= 0) {
        std::error_code ec;
        fs::remove(tmp, ec);
    }
    // One line per failing stretch, not per write.
    if (!ok && lastSaveOk_)
        log_.LogError("Could not save preferences to " + path_.string() + ": " + error);
    lastSaveOk_ = ok;
}

}  // namespace bv
