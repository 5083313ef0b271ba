/*
 * Turns a match into one line of text and back, and replays it to check it. Encode writes eight
 * fields separated by single spaces; Decode checks the form of each field, and Rebuild then plays
 * the moves on a BoardModel to see that they are legal and lead to the recorded result. A record
 * that passes Decode can therefore still fail Rebuild. Both return an empty string on success and
 * otherwise a text saying what is wrong, and they write their output only on success.
 */
#include "match/MatchRecord.h"

#include <cstdio>

namespace bv {

namespace {

// Space is excluded because it separates the fields, % because it starts an escape, and ~ because
// alone it stands for an empty name.
bool IsPlain(unsigned char c) { return c > 0x20 && c < 0x7f && c != '%' && c != '~'; }

std::string EncodeName(const std::string& name) {
    if (name.empty()) return "~";
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    // The bytes are taken as unsigned so that c >> 4 stays within 0 to 15 for bytes above 0x7f
    // too. A space, 0x20, becomes %20, so "A b" is written "A%20b"; a name that is just "~"
    // becomes "%7E" and cannot be mistaken for an empty one.
    for (unsigned char c : name) {
        if (IsPlain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 15]);
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Empty when `text` held a name, else what is wrong.
std::string DecodeName(const std::string& text, std::string& out) {
    out.clear();
    if (text == "~") return "";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must lie inside the text: "%4" has size 2, and 0 + 2 >= 2 rejects it,
            // while "%41" has size 3 and decodes to "A".
            if (i + 2 >= text.size()) return "a name ends in % without two hex digits";
            const int hi = HexValue(text[i + 1]), lo = HexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return "a name holds % without two hex digits";
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (IsPlain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            return "a name holds a character that should have been written as %XX";
        }
    }
    return "";
}

// Column first, then row, both counted from zero: x 2, y 3 gives "c4". ReadPoint is the reverse
// and limits both to the six columns and rows.
std::string PointText(BoardPoint p) {
    return std::string{static_cast<char>('a' + p.x), static_cast<char>('1' + p.y)};
}

std::string MoveText(const MatchRecord::Move& m) { return PointText(m.from) + PointText(m.to); }

bool ReadPoint(const char* at, BoardPoint& p) {
    if (at[0] < 'a' || at[0] > 'f' || at[1] < '1' || at[1] > '6') return false;
    p = {at[0] - 'a', at[1] - '1'};
    return true;
}

bool IsDate(const std::string& d) {
    // YYYY-MM-DDTHH:MM:SSZ
    static const char* shape = "dddd-dd-ddTdd:dd:ddZ";
    // The length is checked first because the loop indexes the 20-character shape by the same
    // position.
    if (d.size() != 20) return false;
    for (std::size_t i = 0; i < d.size(); ++i) {
        if (shape[i] == 'd' ? (d[i] < '0' || d[i] > '9') : d[i] != shape[i]) return false;
    }
    // The shape check has already proved that these places hold digits, so the arithmetic needs no
    // further test. A second of 60 is let through for a leap second.
    const int month = (d[5] - '0') * 10 + (d[6] - '0');
    const int day = (d[8] - '0') * 10 + (d[9] - '0');
    const int hour = (d[11] - '0') * 10 + (d[12] - '0');
    const int minute = (d[14] - '0') * 10 + (d[15] - '0');
    const int second = (d[17] - '0') * 10 + (d[18] - '0');
    return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour < 24 && minute < 60 &&
           second < 61;
}

bool OneOf(const std::string& v, std::initializer_list<const char*> words) {
    for (const char* w : words)
        if (v == w) return true;
    return false;
}

}  // namespace

std::string MatchRecord::Encode() const {
    std::string line = std::string(kVersion) + " " + date + " " + mode + " " +
                       EncodeName(opponent) + " " + colour + " " + result + " " + reason + " ";
    // A match without moves gets "-", so that the last field is not empty.
    if (moves.empty()) return line + "-";
    for (const Move& m : moves) line += MoveText(m);
    return line;
}

std::string MatchRecord::Decode(const std::string& line, MatchRecord& out) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t space = line.find(' ', start);
        // For the last field space is npos, and substr cuts the over-long count at the end of the
        // line.
        fields.push_back(line.substr(start, space - start));
        if (space == std::string::npos) break;
        start = space + 1;
        // Stops at nine fields, enough to know the count is wrong, so a very long line is not
        // split to its end. The message then says 9 however many there are.
        if (fields.size() > 8) break;
    }
    if (fields.empty() || fields[0] != kVersion) {
        const std::string v = fields.empty() ? "" : fields[0].substr(0, 16);
        return "it is not a replay of version " + std::string(kVersion) + " (it begins \"" + v +
               "\")";
    }
    if (fields.size() != 8) return "it has " + std::to_string(fields.size()) + " fields, not 8";
    // Filled apart from the caller's record, so that out keeps its old value when a later field
    // fails.
    MatchRecord r;
    r.date = fields[1];
    if (!IsDate(r.date))
        return "the date \"" + r.date.substr(0, 24) + "\" is not YYYY-MM-DDTHH:MM:SSZ";
    r.mode = fields[2];
    if (!OneOf(r.mode, {"quick", "online"}))
        return "the mode \"" + r.mode.substr(0, 16) + "\" is neither quick nor online";
    if (std::string e = DecodeName(fields[3], r.opponent); !e.empty()) return e;
    // In quick play the opponent field holds the computer's level, so only the two known levels
    // pass; an online name is free text.
    if (r.mode == "quick" && !OneOf(r.opponent, {"beginner", "expert"}))
        return "the computer's level \"" + fields[3].substr(0, 16) +
               "\" is neither beginner nor expert";
    r.colour = fields[4];
    if (!OneOf(r.colour, {"white", "black"}))
        return "the colour \"" + r.colour.substr(0, 16) + "\" is neither white nor black";
    r.result = fields[5];
    if (!OneOf(r.result, {"win", "loss"}))
        return "the result \"" + r.result.substr(0, 16) + "\" is neither win nor loss";
    r.reason = fields[6];
    if (!OneOf(r.reason, {"six", "nomove", "conceded", "left", "lost"}))
        return "the reason \"" + r.reason.substr(0, 16) +
               "\" is not six, nomove, conceded, left or lost";
    // The result is seen from the side named in colour. An opponent who left can only mean a win,
    // a lost connection only a loss, and a concession only a win in quick play; "six" and "nomove"
    // go with either result.
    if ((r.reason == "left" && r.result != "win") || (r.reason == "lost" && r.result != "loss") ||
        (r.reason == "conceded" && (r.result != "win" || r.mode != "quick")))
        return "the reason " + r.reason + " does not go with a " + r.result;
    const std::string& moves = fields[7];
    if (moves != "-") {
        // Each move is two points of two characters, so "a2a3b5b4" is 8 / 4 = 2 moves. This also
        // keeps the reads at i + 2 and i + 3 below inside the string.
        if (moves.size() % 4 != 0)
            return "the moves are " + std::to_string(moves.size()) +
                   " characters, not four for each move";
        if (moves.size() / 4 > kMaxMoves)
            return "it has more than " + std::to_string(kMaxMoves) + " moves";
        for (std::size_t i = 0; i < moves.size(); i += 4) {
            Move m;
            if (!ReadPoint(&moves[i], m.from) || !ReadPoint(&moves[i + 2], m.to))
                return "move " + std::to_string(i / 4 + 1) + " \"" + moves.substr(i, 4) +
                       "\" is not two points a1 to f6";
            r.moves.push_back(m);
        }
    }
    out = std::move(r);
    return "";
}

// The record does not store who began: the colour is read from the seed that stands on the first
// move's starting point. The sides then alternate, so moves 0, 2 and 4 belong to that colour.
SeedColour MatchRecord::MoverOf(std::size_t index) const {
    if (moves.empty()) return SeedColour::none;
    const SeedColour first = BoardModel::Start().At(moves.front().from).colour;
    return index % 2 == 0 ? first : Opposite(first);
}

std::string MatchRecord::Rebuild(std::vector<BoardModel>& positions) const {
    // Holds the start and then one position after each move, so entry i is the board before move
    // i, and n moves give n + 1 entries.
    std::vector<BoardModel> out{BoardModel::Start()};
    const SeedColour own = ColourFromName(colour);
    for (std::size_t i = 0; i < moves.size(); ++i) {
        // This reference points into out and must not be used after the push_back below, which may
        // move the elements.
        const BoardModel& now = out.back();
        const std::string which = "move " + std::to_string(i + 1) + " (" + MoveText(moves[i]) + ")";
        // A decided position may stand only at the end, so it is tested before each further move
        // is accepted.
        if (now.ScanFor(own).outcome != BoardModel::Outcome::none)
            return which + " comes after the match was decided";
        const SeedColour side = MoverOf(i);
        if (!now.IsLegalMove(side, moves[i].from, moves[i].to))
            return which + " is not a legal move for " + std::string(ColourName(side));
        out.push_back(now.AfterMove(moves[i].from, moves[i].to));
    }
    const BoardModel::Scan end = out.back().ScanFor(own);
    // These endings come from outside the board, so the final position must still be undecided.
    if (reason == "left" || reason == "lost" || reason == "conceded") {
        if (end.outcome != BoardModel::Outcome::none)
            return "the moves end in a decided match, not in a match that was " +
                   std::string(reason == "conceded" ? "conceded" : "left");
    } else {
        const auto want =
            result == "win" ? BoardModel::Outcome::win : BoardModel::Outcome::gameover;
        const auto why =
            reason == "six" ? BoardModel::EndReason::heightSix : BoardModel::EndReason::noMove;
        // Both the winner and the way of winning must agree: a record of "win" by "six" fails if
        // the board shows a win because no move was left.
        if (end.outcome != want || end.reason != why) {
            std::string got = end.outcome == BoardModel::Outcome::none
                                  ? "an undecided match"
                                  : BoardModel::ReasonLine(end) + " and a " +
                                        (end.outcome == BoardModel::Outcome::win ? "win" : "loss");
            return "the moves end in " + got + ", not the recorded " + result + " (" + reason + ")";
        }
    }
    positions = std::move(out);
    return "";
}

// Of the record's reasons only "six" and "nomove" are read off the board, so end should be the
// last position from Rebuild; for the others it is not looked at.
std::string MatchRecord::ResultLine(const BoardModel& end) const {
    if (reason == "left") return kOpponentLeftLine;
    if (reason == "lost") return kConnectionLostLine;
    if (reason == "conceded") return "";
    return BoardModel::ReasonLine(end.ScanFor(ColourFromName(colour)));
}

std::string MatchRecord::DateOf(std::int64_t unixSeconds) {
    // Division is rounded down, not towards zero, so times before 1970 work: -1 gives day -1 and
    // second 86399, which is 1969-12-31T23:59:59Z.
    std::int64_t days = unixSeconds >= 0 ? unixSeconds / 86400 : (unixSeconds - 86399) / 86400;
    std::int64_t secs = unixSeconds - days * 86400;
    // Days since 1970-01-01 to a civil date (the proleptic Gregorian calendar).
    days += 719468;
    // The shift makes the count start at 1 March of year 0, which puts the leap day at the end of
    // each counted year. The calendar repeats every 400 years, or 146097 days, and the era is
    // again rounded down.
    const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const std::int64_t doe = days - era * 146097;
    // Traced for 1970-01-01: day 719468 is era 4 and doe 135080, which gives yoe 369, doy 306 and
    // mp 10, hence day 1 and month 1.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February close a year counted from March, so they take the next year's number:
    // 369 + 4 * 400 + 1 = 1970.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    char buf[32];
    // Years 0 to 9999 give the 20 characters that IsDate accepts.
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02dZ", static_cast<int>(year),
                  static_cast<int>(month), static_cast<int>(day), static_cast<int>(secs / 3600),
                  static_cast<int>(secs / 60 % 60), static_cast<int>(secs % 60));
    return buf;
}

}  // namespace bv
