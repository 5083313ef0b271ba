/*
 * Turns strings into textures and keeps them for reuse. The constructor settles on one font file;
 * Get, Measure and the line metrics reach it through Font, which opens it once per pixel size. An
 * empty fontPath_ is the shared sign that no text can be drawn: Font then returns null, and its
 * callers fall back to an empty line, zero or the size itself. EndFrame advances the frame count
 * that Get stamps on each line it returns, so old textures go only if it keeps being called.
 */
#include "hosts/sdl/TextCache.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>

#include "platform/DebugLog.h"

namespace bv {

namespace {
constexpr uint64_t kKeepFrames = 240;
constexpr int kMinPixels = 4;
constexpr int kMaxPixels = 400;
}  // namespace

std::string TextCache::FindFont() {
    std::string found;
    // The format ends without a newline, so the output is usable as a path just as read.
    if (FILE* pipe = popen("fc-match -f '%{file}' 'DejaVu Sans' 2>/dev/null", "r")) {
        std::array<char, 512> buffer{};
        while (size_t n = fread(buffer.data(), 1, buffer.size(), pipe))
            found.append(buffer.data(), n);
        pclose(pipe);
    }
    std::error_code ec;
    // fontconfig answers with its best substitute when DejaVu Sans is missing; only take a
    // TrueType file.
    if (!found.empty() && std::filesystem::is_regular_file(found, ec) &&
        (found.ends_with(".ttf") || found.ends_with(".otf")))
        return found;
    static constexpr std::array kKnown{
        "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
        "/usr/share/fonts/TTF/DejaVuSans.ttf",
        "/usr/share/fonts/dejavu/DejaVuSans.ttf",
        "/usr/local/share/fonts/DejaVuSans.ttf",
    };
    for (const char* path : kKnown)
        if (std::filesystem::is_regular_file(path, ec)) return path;
    return {};
}

TextCache::TextCache(SDL_Renderer* renderer, DebugLog& log) : renderer_(renderer) {
    if (!TTF_WasInit() && TTF_Init() != 0) {
        log.LogError(std::string("Text is not drawn: SDL_ttf did not start (") + TTF_GetError() +
                     ")");
        return;
    }
    fontPath_ = FindFont();
    if (fontPath_.empty())
        log.LogError("Text is not drawn: no DejaVu Sans font found (install fonts-dejavu-core)");
}

// Has to run while the renderer and SDL_ttf are still up, since textures and fonts are handed back
// to them.
TextCache::~TextCache() {
    for (auto& [key, entry] : lines_) SDL_DestroyTexture(entry.line.texture);
    for (auto& [size, font] : fonts_) TTF_CloseFont(font);
}

TTF_Font* TextCache::Font(int pixelSize) {
    if (fontPath_.empty()) return nullptr;
    // Sizes outside 4 to 400 share the font at the nearer limit: a request for 2 opens size 4.
    pixelSize = std::clamp(pixelSize, kMinPixels, kMaxPixels);
    auto it = fonts_.find(pixelSize);
    if (it != fonts_.end()) return it->second;
    TTF_Font* font = TTF_OpenFont(fontPath_.c_str(), pixelSize);
    if (!font) {
        Log(std::string("Font ") + fontPath_ + " did not open: " + TTF_GetError());
        // With the path forgotten, later calls return null at the top, so the failure is logged
        // once and not on each frame.
        fontPath_.clear();
        return nullptr;
    }
    TTF_SetFontHinting(font, TTF_HINTING_LIGHT);
    fonts_[pixelSize] = font;
    return font;
}

TextCache::Line TextCache::Get(const std::string& text, int pixelSize, int wrapPixels) {
    if (text.empty()) return {};
    // The text comes last, so a '|' inside it cannot make two different requests share a key.
    std::string key = std::to_string(pixelSize) + '|' + std::to_string(wrapPixels) + '|' + text;
    auto it = lines_.find(key);
    if (it != lines_.end()) {
        it->second.lastUsed = frame_;
        return it->second.line;
    }
    TTF_Font* font = Font(pixelSize);
    if (!font) return {};
    const SDL_Color white{255, 255, 255, 255};
    bool multiline = wrapPixels > 0 || text.find('\n') != std::string::npos;
    SDL_Surface* surface =
        multiline ? TTF_RenderUTF8_Blended_Wrapped(font, text.c_str(), white,
                                                   static_cast<Uint32>(std::max(0, wrapPixels)))
                  : TTF_RenderUTF8_Blended(font, text.c_str(), white);
    if (!surface) return {};
    Line line;
    line.texture = SDL_CreateTextureFromSurface(renderer_, surface);
    line.w = surface->w;
    line.h = surface->h;
    SDL_FreeSurface(surface);
    if (!line.texture) return {};
    SDL_SetTextureBlendMode(line.texture, SDL_BLENDMODE_BLEND);
    lines_[key] = Entry{line, frame_};
    // The cache still owns the texture; a caller must not destroy it or hold it past the EndFrame
    // that drops it.
    return line;
}

int TextCache::Measure(const std::string& text, int pixelSize) {
    TTF_Font* font = Font(pixelSize);
    int w = 0, h = 0;
    if (!font || text.empty() || TTF_SizeUTF8(font, text.c_str(), &w, &h) != 0) return 0;
    return w;
}

int TextCache::LineHeight(int pixelSize) {
    TTF_Font* font = Font(pixelSize);
    return font ? TTF_FontHeight(font) : pixelSize;
}

int TextCache::LineSkip(int pixelSize) {
    TTF_Font* font = Font(pixelSize);
    return font ? TTF_FontLineSkip(font) : pixelSize;
}

void TextCache::EndFrame() {
    ++frame_;
    for (auto it = lines_.begin(); it != lines_.end();) {
        // A line last used at frame 10 is kept through frame 250 and destroyed at 251.
        if (frame_ - it->second.lastUsed > kKeepFrames) {
            SDL_DestroyTexture(it->second.line.texture);
            it = lines_.erase(it);
        } else {
            ++it;
        }
    }
}

}  // namespace bv
