#include "hosts/web/WebDevice.h"

#include <emscripten.h>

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

}  // namespace

void WebDevice::Vibrate() { PageVibrate(); }

bool WebDevice::IsNetworkReachable() const { return PageOnline() != 0; }

void WebDevice::OpenURL(const std::string& uri) { PageOpen(uri.c_str()); }

}  // namespace bv
