#pragma once
// A preference store held in memory only.

#include "platform/PreferenceStore.h"

namespace bv {

class MemoryPreferenceStore : public PreferenceStore {
  public:
    bool HasKey(const std::string& key) const override;
    int32_t GetInt(const std::string& key, int32_t fallback = 0) const override;
    float GetFloat(const std::string& key, float fallback = 0) const override;
    std::string GetString(const std::string& key, const std::string& fallback = {}) const override;
    void SetInt(const std::string& key, int32_t value) override;
    void SetFloat(const std::string& key, float value) override;
    void SetString(const std::string& key, const std::string& value) override;
    std::map<std::string, PreferenceValue> All() const override { return values_; }

  protected:
    // Called after every write; the file store saves here.
    virtual void Changed() {}
    std::map<std::string, PreferenceValue> values_;
};

}  // namespace bv
