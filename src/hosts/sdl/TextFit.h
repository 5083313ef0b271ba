#pragma once
// How a text sits in its box: the lines it is drawn as and the pixel size, the largest up to the
// size asked for at which every line fits the box's width and, when there is more than one line,
// all of them its height. A label's font size is thus what it is drawn at when it fits, and a
// longer text (a long name, a code made from one) is drawn smaller rather than past its box.
//
// Lines break at the text's line feeds, and in a wrapping text between words as well, never
// inside a word: a word that does not fit makes the text smaller instead. The spaces round a
// line feed are not drawn, so that a centred line is centred on its words.

#include <map>
#include <string>
#include <vector>

namespace bv {

class TextCache;

class TextFit {
  public:
    explicit TextFit(TextCache& text) : text_(text) {}

    struct Result {
        int pixels = 0;
        std::vector<std::string> lines;
        int lineHeight = 0;  // of one drawn line
        int lineSkip = 0;    // from one line's top to the next one's
    };
    // The fit of `text` asked at `pixels` in a box of `boxW` by `boxH` pixels (a width under 2
    // leaves the text as it comes: no box to fit).
    const Result& Fit(const std::string& text, int pixels, int boxW, int boxH, bool wrap);

    // The size a text is never made smaller than, for one asked at `pixels`.
    static int Smallest(int pixels);

  private:
    Result Compute(const std::string& text, int pixels, int boxW, int boxH, bool wrap);
    // The largest size up to `pixels` at which the lines fit, broken between words or not.
    Result Shrink(const std::string& text, int pixels, int boxW, int boxH, bool wrap);
    std::vector<std::string> Lines(const std::string& text, int pixels, int boxW, bool wrap);

    TextCache& text_;
    std::map<std::string, Result> fits_;
};

}  // namespace bv
