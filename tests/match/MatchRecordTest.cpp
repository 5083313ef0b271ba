/*
 * Checks the text form of a match and its replay. Encode and Decode turn a record into a single
 * line and back, while Rebuild plays its moves by the rules and returns the board after each.
 * Decode and Rebuild answer with an empty string on success and with a description of the problem
 * otherwise. Most tests start from the sample made by Opening and alter one part of it. The last
 * test records real seeded matches and compares their replays with the board and the result line
 * on screen.
 */
#include <gtest/gtest.h>

#include "match/GameScreenFixture.h"
#include "match/MatchRecord.h"
#include "platform/SeededRandom.h"
#include "shell/MatchHistory.h"

namespace bv::testing {
namespace {

// Points are zero-based pairs of column and row, so {0, 1} is a2 and {1, 3} is b4. The opponent's
// name mixes a non-ASCII letter, spaces, a percent sign and a tilde to put the escaping to work.
MatchRecord Opening() {
    MatchRecord r;
    r.date = "2027-01-02T07:30:05Z";
    r.mode = "online";
    r.opponent = "Zoë 100% ~ok";
    r.colour = "black";
    r.result = "win";
    r.reason = "left";
    // White's a2 onto a4, black's b2 onto b4, then white's whole seed of height 2 back to a2.
    r.moves = {{{0, 1}, {0, 3}}, {{1, 1}, {1, 3}}, {{0, 3}, {0, 1}}};
    return r;
}

TEST(MatchRecord, ALineReadsBackAsTheSameMatch) {
    // The empty name is a special case: the line must still show all its fields, and the name must
    // come back empty.
    for (const std::string& name :
         {std::string("Zoë 100% ~ok"), std::string(""), std::string("a\nb;c"), std::string("~")}) {
        MatchRecord r = Opening();
        r.opponent = name;
        const std::string line = r.Encode();
        // The NUL is appended separately because a string literal converted to std::string would
        // end at it.
        EXPECT_EQ(line.find_first_of(std::string("\n\r\t") + '\0'), std::string::npos) << line;
        // Seven spaces separate eight fields, so a space inside a name must not appear as itself.
        EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 7) << line;
        MatchRecord back;
        EXPECT_EQ(MatchRecord::Decode(line, back), "") << line;
        EXPECT_EQ(back, r) << line;
    }
    // Escapes work on UTF-8 bytes: ë is the two bytes C3 AB and becomes %C3%AB. A space becomes
    // %20, the percent sign %25 and the tilde %7E.
    EXPECT_EQ(
        Opening().Encode(),
        "BV1 2027-01-02T07:30:05Z online Zo%C3%AB%20100%25%20%7Eok black win left a2a4b2b4a4a2");
    MatchRecord none = Opening();
    none.moves.clear();
    // A match without moves writes a dash, which keeps the eighth field from being empty.
    EXPECT_EQ(none.Encode().substr(none.Encode().size() - 2), " -");
}

TEST(MatchRecord, BadTextSaysWhatIsWrongAndReadsNothing) {
    const std::string good = Opening().Encode();
    struct Case {
        std::string line;
        std::string says;
    };
    // Returns the good line with one field replaced. Fields count from 0: version, date, mode,
    // opponent, colour, result, reason, moves.
    auto with = [&](int field, const std::string& text) {
        std::vector<std::string> f;
        std::size_t at = 0, space;
        while ((space = good.find(' ', at)) != std::string::npos) {
            f.push_back(good.substr(at, space - at));
            at = space + 1;
        }
        // The loop stops at the last space, so the final field, the moves, is added here.
        f.push_back(good.substr(at));
        f[static_cast<std::size_t>(field)] = text;
        std::string out;
        for (const auto& s : f) out += (out.empty() ? "" : " ") + s;
        return out;
    };
    // Each expected text is a fragment of the message. Some rows break a link between fields:
    // "quick" fails because the opponent is then a computer's level, and "loss" because the reason
    // left goes with a win. The last row has 4 * 4001 letters, a whole number of moves, so it
    // meets the limit and not the length check.
    const std::vector<Case> cases = {
        {"", "not a replay of version BV1"},
        {"hello world", "not a replay of version BV1 (it begins \"hello\")"},
        {with(0, "BV2"), "it begins \"BV2\""},
        {good + " extra", "fields, not 8"},
        {good.substr(0, good.rfind(' ')), "has 7 fields, not 8"},
        {with(1, "2027-13-02T07:30:05Z"), "is not YYYY-MM-DDTHH:MM:SSZ"},
        {with(1, "yesterday"), "is not YYYY-MM-DDTHH:MM:SSZ"},
        {with(2, "hotseat"), "neither quick nor online"},
        {with(2, "quick"), "computer's level"},
        {with(3, "Bo%2"), "without two hex digits"},
        {with(3, "Bo%zz"), "without two hex digits"},
        {with(4, "red"), "neither white nor black"},
        {with(5, "draw"), "neither win nor loss"},
        {with(6, "bored"), "is not six, nomove, conceded, left or lost"},
        {with(5, "loss"), "the reason left does not go with a loss"},
        {with(6, "conceded"), "the reason conceded does not go with a win"},
        {with(7, "a2a4a1"), "not four for each move"},
        {with(7, "a2a4a1a7"), "move 2 \"a1a7\" is not two points a1 to f6"},
        {with(7, "a2a4g1a3"), "move 2 \"g1a3\" is not two points"},
        {with(7, std::string(4 * (MatchRecord::kMaxMoves + 1), 'a')), "more than 4000 moves"},
    };
    for (const Case& c : cases) {
        // Filled in advance, so that a failed Decode can be seen to leave the caller's record
        // alone.
        MatchRecord out = Opening();
        out.opponent = "untouched";
        const std::string e = MatchRecord::Decode(c.line, out);
        EXPECT_NE(e.find(c.says), std::string::npos)
            << "expected \"" << c.says << "\" for " << c.line.substr(0, 80) << ", got \"" << e
            << "\"";
        EXPECT_EQ(out.opponent, "untouched") << c.line.substr(0, 80);
    }
}

TEST(MatchRecord, MovesThatBreakTheRulesDoNotRebuild) {
    struct Case {
        std::vector<MatchRecord::Move> moves;
        std::string says;
    };
    // Sides must alternate. In the first row black's opening is accepted and the error falls on
    // move 2, where white is due.
    const std::vector<Case> cases = {
        // Black's a1 then black's c1: the same side twice.
        {{{{0, 0}, {0, 2}}, {{2, 0}, {2, 2}}}, "move 2 (c1c3) is not a legal move for white"},
        // A seed of height 1 has no empty point to go to.
        {{{{0, 1}, {0, 3}}, {{0, 0}, {0, 1}}}, "move 2 (a1a2) is not a legal move for black"},
        // Onto the other colour.
        {{{{0, 1}, {0, 0}}}, "move 1 (a2a1) is not a legal move for white"},
        // From an empty point.
        {{{{0, 1}, {0, 3}}, {{1, 1}, {1, 3}}, {{0, 1}, {2, 1}}}, "move 3 (a2c2) is not a legal"},
    };
    for (const Case& c : cases) {
        MatchRecord r = Opening();
        r.moves = c.moves;
        // Starts with one board, and must still hold one after the failure: the last row has two
        // legal moves before the bad one, and their boards must not be handed out.
        std::vector<BoardModel> positions(1);
        const std::string e = r.Rebuild(positions);
        EXPECT_NE(e.find(c.says), std::string::npos)
            << "expected \"" << c.says << "\", got \"" << e << "\"";
        EXPECT_EQ(positions.size(), 1u);
    }
    std::vector<BoardModel> positions;
    ASSERT_EQ(Opening().Rebuild(positions), "");
    // Three moves give four boards: the start and one after each move.
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0], BoardModel::Start());
    // White's a2 joined a4 to make height 2, then the whole seed went back to the empty a2, so a4
    // is bare again.
    EXPECT_EQ(positions[3].At(0, 1), (BoardModel::Stack{SeedColour::white, 2}));
    EXPECT_EQ(positions[3].At(1, 3), (BoardModel::Stack{SeedColour::black, 2}));
    EXPECT_TRUE(positions[3].At(0, 3).empty());
    EXPECT_EQ(Opening().ResultLine(positions.back()), MatchRecord::kOpponentLeftLine);
}

TEST(MatchRecord, DatesAreCivilDatesInUtc) {
    EXPECT_EQ(MatchRecord::DateOf(0), "1970-01-01T00:00:00Z");
    EXPECT_EQ(MatchRecord::DateOf(1798761600), "2027-01-01T00:00:00Z");
    // 86399 is the last second of a day. The year 2000 is a leap year because it divides by 400,
    // so 29 February must exist.
    EXPECT_EQ(MatchRecord::DateOf(951782400 + 86399), "2000-02-29T23:59:59Z");
    // This count of seconds does not fit a signed 32-bit integer.
    EXPECT_EQ(MatchRecord::DateOf(4102444800), "2100-01-01T00:00:00Z");
}

// Whole seeded matches against the computer: each goes into the history, and the rules
// rebuild it from its moves alone to the board the match ended on, with its result and line.
class SeededHistoryTest : public GameScreenFixture {};

TEST_F(SeededHistoryTest, EveryReplayOfASeededMatchEndsInItsRecordedResult) {
    std::set<std::string> reasons;
    for (uint32_t seed = 1; seed <= 16; ++seed) {
        const std::string colour = seed % 2 ? "white" : "black";
        PlaySeededMatch(seed, colour, "beginner");
        if (HasFatalFailure()) return;
        PreferenceStore& store = host.engine().preferences();
        const std::vector<MatchRecord> history = MatchHistory::Read(store);
        // Matches are played one after another on the same store, so after seed n there are n
        // records, the newest at the back.
        ASSERT_EQ(history.size(), seed) << "seed " << seed;
        const MatchRecord& r = history.back();
        EXPECT_EQ(r.colour, colour);
        EXPECT_EQ(r.mode, "quick");
        EXPECT_EQ(r.opponent, manager->enemyDifficulty);
        EXPECT_EQ(r.result, manager->gameState == State::win ? "win" : "loss") << "seed " << seed;
        EXPECT_EQ(r.moves.size(), grid().MovesOfMatch().size());
        std::vector<BoardModel> positions;
        ASSERT_EQ(r.Rebuild(positions), "") << "seed " << seed << ": " << r.Encode();
        // The replay uses the recorded moves alone, so equality shows that no move was lost or
        // altered on the way into the history.
        EXPECT_EQ(positions.back(), grid().Model()) << "seed " << seed;
        const bool won = r.result == "win";
        ResultUI* result =
            won ? static_cast<ResultUI*>(manager->WinUIObject->parent()->GetComponent<WinUI>())
                : manager->GameOverUIObject->parent()->GetComponent<GameOverUI>();
        EXPECT_EQ(r.ResultLine(positions.back()),
                  result->reasonText->GetComponent<TextLabel>()->text)
            << "seed " << seed;
        reasons.insert(r.reason);

        // The same moves under another result, or one move more, are not this match.
        MatchRecord other = r;
        other.result = won ? "loss" : "win";
        // Rebuild also compares the recorded result with the board it reaches, so swapping win and
        // loss must be refused.
        EXPECT_NE(other.Rebuild(positions), "") << "seed " << seed;
        // After a concession the board itself is undecided, so a further move would not draw this
        // message.
        if (r.reason != "conceded") {
            MatchRecord longer = r;
            longer.moves.push_back(r.moves.back());
            EXPECT_NE(longer.Rebuild(positions).find("after the match was decided"),
                      std::string::npos)
                << "seed " << seed;
        }
    }
    // Guards the test itself: without such a match, that reason would go unchecked.
    EXPECT_TRUE(reasons.count("nomove")) << "no seeded match ended for want of a move";
}

}  // namespace
}  // namespace bv::testing
