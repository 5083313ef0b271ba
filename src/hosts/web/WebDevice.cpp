#include "hosts/web/WebDevice.h"

#include <emscripten.h>

#include <cstdlib>

namespace bv {

namespace {

// The same pulse as the desktop's rumble.
// clang-format off
EM_JS(void, PageVibrate, (), {
    if (navigator.vibrate) navigator.vibrate(250);
});
// clang-format on

// clang-format off
EM_JS(int, PageOnline, (), { return navigator.onLine ? 1 : 0; });
// clang-format on

// clang-format off
EM_JS(void, PageOpen, (const char* uri), { window.open(UTF8ToString(uri), "_blank", "noopener"); });
// clang-format on

// clang-format off
EM_JS(char*, PageAddress, (), {
    const address = window.location.origin + window.location.pathname;
    const size = lengthBytesUTF8(address) + 1;
    const out = _malloc(size);
    stringToUTF8(address, out, size);
    return out;
});
// clang-format on

}  // namespace

void WebDevice::Vibrate() { PageVibrate(); }

bool WebDevice::IsNetworkReachable() const { return PageOnline() != 0; }

void WebDevice::OpenURL(const std::string& uri) { PageOpen(uri.c_str()); }

std::string WebDevice::MatchLinkBase() const {
    char* address = PageAddress();
    std::string base(address);
    std::free(address);
    return base;
}

}  // namespace bv
