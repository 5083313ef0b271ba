// brimvale-web: the game in a browser page. The page (index.html) loads it; it plays online
// through the room service at the page's own address, the one brimvale-rooms --web-root
// serves it from (wss:// when the page came over https).

#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "hosts/web/WebPage.h"

namespace {

bv::WebPage* page = nullptr;  // lives as long as the page: the browser runs the frames
std::string answer;           // what the last call from the page answered

// clang-format off
EM_JS(char*, PageRoomServer, (), {
    const secure = window.location.protocol === "https:";
    const host = window.location.host || "127.0.0.1:7350";
    const address = (secure ? "wss://" : "ws://") + host;
    const size = lengthBytesUTF8(address) + 1;
    const out = _malloc(size);
    stringToUTF8(address, out, size);
    return out;
});
// clang-format on

void Frame() { page->Frame(); }

}  // namespace

extern "C" {

// For the page's tests: the state as one line of JSON.
EMSCRIPTEN_KEEPALIVE const char* brimvale_state() {
    answer = page ? page->State() : "{}";
    return answer.c_str();
}

// The page's text field changed; answers the game field's text.
EMSCRIPTEN_KEEPALIVE const char* brimvale_field_changed(const char* text) {
    answer = page ? page->FieldChanged(text) : std::string(text);
    return answer.c_str();
}

// A key on the page's text field: "Enter" submits the game's field, "Escape" goes back.
EMSCRIPTEN_KEEPALIVE void brimvale_field_key(const char* key) {
    if (page) page->FieldKey(key);
}

// The page's address changed to a match link ("#join=CODE") while the game runs.
EMSCRIPTEN_KEEPALIVE void brimvale_join_link(const char* link) {
    if (page) page->JoinFromLink(link);
}
}

int main() {
    char* server = PageRoomServer();
    page = new bv::WebPage(server);
    std::free(server);
    if (!page->ok()) {
        std::fprintf(stderr, "brimvale: %s\n", page->error().c_str());
        return 1;
    }
    emscripten_set_main_loop(Frame, 0, 1);
    return 0;
}
