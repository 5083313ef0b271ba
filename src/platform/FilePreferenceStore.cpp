#include "platform/FilePreferenceStore.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "platform/DebugLog.h"

namespace bv {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr const char* kFormat = "brimvale-preferences";
constexpr int kVersion = 1;

std::filesystem::path TempPath(const fs::path& path) {
    fs::path tmp = path;
    tmp += ".tmp";
    return tmp;
}

// Writes all of `text` to `path` and forces it to the disk.
bool WriteDurably(const fs::path& path, const std::string& text, std::string& error) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = std::strerror(errno);
        return false;
    }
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

}  // namespace

FilePreferenceStore::FilePreferenceStore(fs::path path, DebugLog& log)
    : path_(std::move(path)), log_(log) {
    Load();
}

std::string FilePreferenceStore::Encode(const std::map<std::string, PreferenceValue>& values) {
    json entries = json::object();
    for (const auto& [key, value] : values) {
        if (auto* i = std::get_if<int32_t>(&value))
            entries[key] = {{"int", *i}};
        else if (auto* f = std::get_if<float>(&value))
            entries[key] = {{"float", *f}};
        else
            entries[key] = {{"string", std::get<std::string>(value)}};
    }
    json doc = {{"format", kFormat}, {"version", kVersion}, {"values", entries}};
    return doc.dump(2, ' ', false, json::error_handler_t::replace) + "\n";
}

bool FilePreferenceStore::Decode(const std::string& text,
                                 std::map<std::string, PreferenceValue>& values,
                                 std::string& error) {
    json doc = json::parse(text, nullptr, false);
    if (doc.is_discarded()) {
        error = "not valid JSON";
        return false;
    }
    if (!doc.is_object() || doc.value("format", "") != kFormat) {
        error = "not a preference file";
        return false;
    }
    if (!doc.contains("version") || !doc["version"].is_number_integer() ||
        doc["version"].get<int64_t>() != kVersion) {
        error = "unsupported version";
        return false;
    }
    if (!doc.contains("values") || !doc["values"].is_object()) {
        error = "no values";
        return false;
    }
    std::map<std::string, PreferenceValue> out;
    for (const auto& [key, entry] : doc["values"].items()) {
        if (!entry.is_object() || entry.size() != 1) {
            error = "bad entry for \"" + key + "\"";
            return false;
        }
        auto first = entry.begin();
        const std::string& type = first.key();
        const json& v = first.value();
        if (type == "int" && v.is_number_integer() && v.get<int64_t>() >= INT32_MIN &&
            v.get<int64_t>() <= INT32_MAX) {
            out[key] = static_cast<int32_t>(v.get<int64_t>());
        } else if (type == "float" && v.is_number() && std::isfinite(v.get<double>())) {
            out[key] = static_cast<float>(v.get<double>());
        } else if (type == "string" && v.is_string()) {
            out[key] = v.get<std::string>();
        } else {
            error = "bad value for \"" + key + "\"";
            return false;
        }
    }
    values = std::move(out);
    return true;
}

void FilePreferenceStore::Load() {
    // A leftover temporary file is a save that never reached its rename: the main file still
    // holds the last complete store.
    std::error_code ec;
    fs::remove(TempPath(path_), ec);

    if (!fs::exists(path_, ec)) return;
    std::ifstream in(path_, std::ios::binary);
    if (!in) {
        SetAside("it cannot be read");
        return;
    }
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string error;
    if (!Decode(buffer.str(), values_, error)) SetAside(error);
}

void FilePreferenceStore::SetAside(const std::string& reason) {
    fs::path aside = path_;
    aside += ".corrupt";
    std::error_code ec;
    for (int n = 1; fs::exists(aside, ec); ++n) {
        aside = path_;
        aside += ".corrupt" + std::to_string(n);
    }
    fs::rename(path_, aside, ec);
    values_.clear();
    log_.LogError("Preference file " + path_.string() + " is unusable (" + reason + "); " +
                  (ec ? "it could not be moved aside" : "kept it as " + aside.string()) +
                  " and starting with no saved preferences");
}

void FilePreferenceStore::Changed() {
    std::string error;
    fs::path tmp = TempPath(path_);
    bool ok = WriteDurably(tmp, Encode(values_), error);
    if (ok) {
        std::error_code ec;
        fs::rename(tmp, path_, ec);
        if (ec) {
            ok = false;
            error = ec.message();
        } else {
            SyncDirectory(path_.parent_path());
        }
    }
    // One line per failing stretch, not per write.
    if (!ok && lastSaveOk_)
        log_.LogError("Could not save preferences to " + path_.string() + ": " + error);
    lastSaveOk_ = ok;
}

}  // namespace bv
