#pragma once
// A persisted key-value store of 32-bit ints, 32-bit floats and strings. A key keeps the type it
// was last written with; reading it with another type gives the fallback.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace bv {

using PreferenceValue = std::variant<int32_t, float, std::string>;

class PreferenceStore {
  public:
    virtual ~PreferenceStore() = default;

    virtual bool HasKey(const std::string& key) const = 0;
    virtual int32_t GetInt(const std::string& key, int32_t fallback = 0) const = 0;
    virtual float GetFloat(const std::string& key, float fallback = 0) const = 0;
    virtual std::string GetString(const std::string& key,
                                  const std::string& fallback = {}) const = 0;
    virtual void SetInt(const std::string& key, int32_t value) = 0;
    virtual void SetFloat(const std::string& key, float value) = 0;
    virtual void SetString(const std::string& key, const std::string& value) = 0;

    // Every key present with its value, in key order.
    virtual std::map<std::string, PreferenceValue> All() const = 0;

    // Another copy of the game runs on the same stored values: what they hold of a match under
    // way belongs to that copy, not to this one.
    virtual bool InUseByAnotherCopy() const { return false; }

    // Where several copies of the game keep matches under way in the same stored values at
    // once (the tabs of a browser), each goes by a name of its own, and keeps what is its own
    // under it: this copy's name ("" where only one copy at a time may, the one that is not
    // InUseByAnotherCopy). The copies that are gone and may have left a match behind come to
    // one copy alone, each held for it until LetGoOfCopy, so that what one of them left is
    // settled once.
    virtual std::string CopyName() const { return ""; }
    virtual std::vector<std::string> GoneCopies() const { return {}; }
    virtual void LetGoOfCopy(const std::string& name) { (void)name; }
};

}  // namespace bv
