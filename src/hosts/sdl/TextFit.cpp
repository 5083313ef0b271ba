/*
 * Finds the font size and line breaks at which a text fits a box. Fit looks for a kept result and
 * otherwise calls Compute, which weighs one or two runs of Shrink; Shrink lowers the size step by
 * step, breaking the text with Lines and measuring it through text_ each time. A text that fits at
 * no size still gets a result, at the smallest size tried.
 */
#include "hosts/sdl/TextFit.h"

#include <algorithm>

#include "hosts/sdl/TextCache.h"

namespace bv {

namespace {
// Fits are kept between frames; a long run that shows many texts starts afresh past this.
constexpr size_t kKeptFits = 4096;

std::string Trimmed(const std::string& line) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return line.substr(first, line.find_last_not_of(' ') - first + 1);
}

// Blank lines stay as empty strings: "a\n\nb" gives three entries, and an empty text gives one.
std::vector<std::string> Paragraphs(const std::string& text) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        out.push_back(Trimmed(text.substr(start, end == std::string::npos ? end : end - start)));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return out;
}
}  // namespace

// Two fifths of the asked size but at least 6: 40 may shrink to 16, and 10 only to 6.
int TextFit::Smallest(int pixels) { return std::max(6, pixels * 2 / 5); }

std::vector<std::string> TextFit::Lines(const std::string& text, int pixels, int boxW, bool wrap) {
    std::vector<std::string> lines;
    for (const std::string& paragraph : Paragraphs(text)) {
        if (!wrap || paragraph.empty()) {
            lines.push_back(paragraph);
            continue;
        }
        // Word by word, as many on a line as its width takes.
        std::string line;
        size_t start = 0;
        while (start < paragraph.size()) {
            size_t end = paragraph.find(' ', start);
            if (end == std::string::npos) end = paragraph.size();
            const std::string word = paragraph.substr(start, end - start);
            start = end + 1;
            if (word.empty()) continue;
            const std::string longer = line.empty() ? word : line + ' ' + word;
            // A line's first word is taken unmeasured, so a word wider than the box still gets a
            // line; Shrink then finds that line too wide and tries a smaller size.
            if (line.empty() || text_.Measure(longer, pixels) <= boxW) {
                line = longer;
            } else {
                lines.push_back(line);
                line = word;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

TextFit::Result TextFit::Compute(const std::string& text, int pixels, int boxW, int boxH,
                                 bool wrap) {
    // A wrapping text takes whichever is larger: its lines broken between words to fit, or
    // kept whole and made smaller (more lines in a low box can make it smaller still).
    Result whole = Shrink(text, pixels, boxW, boxH, false);
    if (!wrap) return whole;
    Result broken = Shrink(text, pixels, boxW, boxH, true);
    // On a tie the unbroken text wins.
    return broken.pixels > whole.pixels ? broken : whole;
}

TextFit::Result TextFit::Shrink(const std::string& text, int pixels, int boxW, int boxH,
                                bool wrap) {
    Result r;
    const int smallest = Smallest(pixels);
    // Each step takes off a sixteenth, rounded down: 40, 37, 34 and so on, until the smallest size
    // ends the loop.
    for (int px = pixels;; px = std::max(smallest, std::min(px - 1, px * 15 / 16))) {
        r.pixels = px;
        r.lines = Lines(text, px, boxW, wrap);
        r.lineHeight = text_.LineHeight(px);
        r.lineSkip = text_.LineSkip(px);
        if (px <= smallest || boxW < 2) break;
        bool fits = true;
        for (const std::string& line : r.lines)
            if (text_.Measure(line, px) > boxW) fits = false;
        const int n = static_cast<int>(r.lines.size());
        // Height counts only for several lines: three with a skip of 20 and a height of 18 need 2
        // * 20 + 18 = 58.
        if (n > 1 && (n - 1) * r.lineSkip + r.lineHeight > boxH) fits = false;
        if (fits) break;
    }
    return r;
}

const TextFit::Result& TextFit::Fit(const std::string& text, int pixels, int boxW, int boxH,
                                    bool wrap) {
    std::string key = std::to_string(pixels) + '|' + std::to_string(boxW) + '|' +
                      std::to_string(boxH) + (wrap ? "|w|" : "|l|") + text;
    auto it = fits_.find(key);
    if (it != fits_.end()) return it->second;
    // Clearing destroys the results handed out before, so a caller must not hold a returned
    // reference across another Fit.
    if (fits_.size() >= kKeptFits) fits_.clear();
    return fits_.emplace(std::move(key), Compute(text, pixels, boxW, boxH, wrap)).first->second;
}

}  // namespace bv
