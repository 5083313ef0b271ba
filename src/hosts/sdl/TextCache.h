#pragma once
// Text through SDL2_ttf: finds the font once, opens it at each pixel size asked for, and keeps
// each rendered line as a white texture (tinted when copied) until it has gone unused for a while.

#include <SDL.h>
#include <SDL_ttf.h>

#include <map>
#include <string>
#include <vector>

namespace bv {

class DebugLog;

class TextCache {
  public:
    // Finds the font (fontconfig first, then known paths); when there is none, writes one error
    // line on the log and draws no text from then on.
    TextCache(SDL_Renderer* renderer, DebugLog& log);
    ~TextCache();
    TextCache(const TextCache&) = delete;
    TextCache& operator=(const TextCache&) = delete;

    bool HasFont() const { return !fontPath_.empty(); }
    const std::string& fontPath() const { return fontPath_; }

    struct Line {
        SDL_Texture* texture = nullptr;
        int w = 0;
        int h = 0;
    };
    // The texture of `text` at `pixelSize`, wrapped at `wrapPixels` (0: only at newlines).
    // Empty when there is no font or the text is empty.
    Line Get(const std::string& text, int pixelSize, int wrapPixels);
    // Width in pixels of the text at that size (0 without a font).
    int Measure(const std::string& text, int pixelSize);
    // The height of one drawn line, and the distance from one line to the next, at that size
    // (the size itself without a font).
    int LineHeight(int pixelSize);
    int LineSkip(int pixelSize);
    // How many rendered lines are kept.
    size_t lines() const { return lines_.size(); }
    // Releases what went unused for many frames; call once per drawn frame.
    void EndFrame();

    // The path of DejaVu Sans on this machine, or empty.
    static std::string FindFont();

  private:
    TTF_Font* Font(int pixelSize);

    struct Entry {
        Line line;
        uint64_t lastUsed = 0;
    };
    SDL_Renderer* renderer_;
    std::string fontPath_;
    std::map<int, TTF_Font*> fonts_;
    std::map<std::string, Entry> lines_;
    uint64_t frame_ = 0;
};

}  // namespace bv
