// Fuzz target for the preference file's loader: any text either is refused as a whole, with a
// reason, or loads; what loaded saves to a text that loads to the same values, with nothing
// refused, and saves again to the same text. No input may throw.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/FilePreferenceStore.h"

namespace {

// Floats compared bit for bit: a value must come back exactly.
bool Same(const std::map<std::string, bv::PreferenceValue>& a,
          const std::map<std::string, bv::PreferenceValue>& b) {
    if (a.size() != b.size()) return false;
    for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib) {
        if (ia->first != ib->first || ia->second.index() != ib->second.index()) return false;
        if (auto* fa = std::get_if<float>(&ia->second)) {
            float fb = std::get<float>(ib->second);
            if (std::memcmp(fa, &fb, sizeof fb) != 0) return false;
        } else if (ia->second != ib->second) {
            return false;
        }
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::map<std::string, bv::PreferenceValue> values;
    std::string error;
    std::vector<std::string> refused;
    if (!bv::FilePreferenceStore::Decode(text, values, error, refused)) {
        if (error.empty()) std::abort();
        return 0;
    }
    std::string saved = bv::FilePreferenceStore::Encode(values);
    std::map<std::string, bv::PreferenceValue> again;
    std::vector<std::string> refusedAgain;
    if (!bv::FilePreferenceStore::Decode(saved, again, error, refusedAgain)) std::abort();
    if (!refusedAgain.empty() || !Same(values, again)) std::abort();
    if (bv::FilePreferenceStore::Encode(again) != saved) std::abort();
    return 0;
}
