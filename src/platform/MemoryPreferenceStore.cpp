/*
 * Typed reads and writes over one in-memory map: getters share a lookup that falls back to the
 * caller's default, and setters store first, then call Changed(), where a derived store can save.
 */
#include "platform/MemoryPreferenceStore.h"

namespace bv {

namespace {
template <class T>
T Read(const std::map<std::string, PreferenceValue>& values, const std::string& key, T fallback) {
    auto it = values.find(key);
    if (it == values.end()) return fallback;
    // No conversion between types: after SetInt("k", 5), GetFloat("k", 1.5f) gives 1.5, not 5.
    const T* v = std::get_if<T>(&it->second);
    return v ? *v : fallback;
}
}  // namespace

// True whatever the stored type, so a getter of another type may still return its fallback.
bool MemoryPreferenceStore::HasKey(const std::string& key) const { return values_.count(key) > 0; }

int32_t MemoryPreferenceStore::GetInt(const std::string& key, int32_t fallback) const {
    return Read<int32_t>(values_, key, fallback);
}
float MemoryPreferenceStore::GetFloat(const std::string& key, float fallback) const {
    return Read<float>(values_, key, fallback);
}
std::string MemoryPreferenceStore::GetString(const std::string& key,
                                             const std::string& fallback) const {
    return Read<std::string>(values_, key, fallback);
}

void MemoryPreferenceStore::SetInt(const std::string& key, int32_t value) {
    values_[key] = value;
    // Must follow the assignment: the file store's override encodes values_ as it stands. Runs
    // even when the value is unchanged.
    Changed();
}
void MemoryPreferenceStore::SetFloat(const std::string& key, float value) {
    values_[key] = value;
    Changed();
}
void MemoryPreferenceStore::SetString(const std::string& key, const std::string& value) {
    values_[key] = value;
    Changed();
}

}  // namespace bv
