// brimvale-web-icons: writes the browser page's icons into a folder, drawn by the game's own
// picture code as the window's icon is: icon-192.png and icon-512.png, icon-maskable-512.png
// for launchers that cut their own shape, and favicon.ico (one 32-pixel PNG inside). The web
// build runs it under node as it assembles the page.
//   brimvale-web-icons FOLDER

#include <SDL.h>
#include <SDL_image.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hosts/sdl/AppIcon.h"

namespace {

bool Save(SDL_Surface* icon, const std::string& path) {
    if (!icon) {
        std::fprintf(stderr, "brimvale-web-icons: cannot draw %s: %s\n", path.c_str(),
                     SDL_GetError());
        return false;
    }
    const bool saved = IMG_SavePNG(icon, path.c_str()) == 0;
    SDL_FreeSurface(icon);
    if (!saved)
        std::fprintf(stderr, "brimvale-web-icons: cannot write %s: %s\n", path.c_str(),
                     SDL_GetError());
    return saved;
}

void Little(std::vector<char>& out, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xff));
}

// An icon file holding one PNG image, as every browser reads it.
bool SaveIco(const std::string& pngPath, const std::string& icoPath, int size) {
    std::ifstream in(pngPath, std::ios::binary);
    const std::vector<char> png((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof()) return false;
    std::vector<char> out;
    Little(out, 0, 2);  // reserved
    Little(out, 1, 2);  // an icon
    Little(out, 1, 2);  // one image
    out.push_back(static_cast<char>(size));
    out.push_back(static_cast<char>(size));
    Little(out, 0, 2);   // no palette, reserved
    Little(out, 1, 2);   // colour planes
    Little(out, 32, 2);  // bits a pixel
    Little(out, static_cast<std::uint32_t>(png.size()), 4);
    Little(out, 6 + 16, 4);  // where the image starts
    out.insert(out.end(), png.begin(), png.end());
    std::ofstream file(icoPath, std::ios::binary | std::ios::trunc);
    file.write(out.data(), static_cast<std::streamsize>(out.size()));
    return static_cast<bool>(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: brimvale-web-icons FOLDER\n");
        return 2;
    }
    const std::string dir = std::string(argv[1]) + "/";
    constexpr int kFavicon = 32;
    const std::string faviconPng = dir + "favicon-32.png";
    bool ok = Save(bv::AppIcon::Make(192), dir + "icon-192.png") &&
              Save(bv::AppIcon::Make(512), dir + "icon-512.png") &&
              Save(bv::AppIcon::MakeMaskable(512), dir + "icon-maskable-512.png") &&
              Save(bv::AppIcon::Make(kFavicon), faviconPng);
    if (ok && !SaveIco(faviconPng, dir + "favicon.ico", kFavicon)) {
        std::fprintf(stderr, "brimvale-web-icons: cannot write %sfavicon.ico\n", dir.c_str());
        ok = false;
    }
    std::remove(faviconPng.c_str());
    return ok ? 0 : 1;
}
