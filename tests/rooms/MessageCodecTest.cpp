/*
 * Checks the JSON text that clients and the service exchange, by encoding messages, decoding the
 * text and comparing the results. Decoding yields either a message or an error text, and the tests
 * look at both outcomes. Round trips cover the message types broadly, while the other tests fix
 * exact texts for optional fields, strings and floats. Client text can also be read by a quick
 * path that answers nothing for any form it does not take; where it does answer, it must agree
 * with the general path.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rooms/MessageCodec.h"

namespace bv {
namespace {

// Equality through the wire form: encode(decode(encode(m))) must equal encode(m).
template <class Variant, class DecodeFn>
void ExpectRoundTrip(const Variant& m, DecodeFn decode) {
    std::string text = codec::Encode(m);
    auto d = decode(text);
    // A failed ASSERT returns from this helper alone, so the caller's loop goes on to the next
    // message.
    ASSERT_TRUE(d.message.has_value()) << "expected to decode " << text << ", got " << d.error;
    // Catches text that was read as another message type, before the texts are compared.
    EXPECT_EQ(d.message->index(), m.index()) << text;
    EXPECT_EQ(codec::Encode(*d.message), text);
}

// Types with optional parts appear more than once, with the part left out and filled in. Rejoin
// has its last field absent, 0 and 17, so a 0 that was sent is tried as well as a larger number.
TEST(MessageCodec, EveryClientMessageRoundTrips) {
    RoomOptions o;
    o.maxPlayers = 2;
    o.customProperties = {{"random_room", 1}, {"mode", std::string("fast")}};
    o.lobbyProperties = {"random_room"};
    std::vector<msg::ClientMessage> all = {
        msg::Hello{1, "1.0.0"},
        msg::CreateRoom{"ann1234", o},
        msg::CreateRoom{"", RoomOptions{}},
        msg::JoinRoom{"ann1234"},
        msg::JoinRoom{"ann1234", "5f3a9c"},
        msg::JoinRandom{{{"random_room", 1}}, 2},
        msg::Rejoin{"ann1234", "00ff"},
        msg::Rejoin{"ann1234", "00ff", 0},
        msg::Rejoin{"ann1234", "00ff", 17},
        msg::LeaveRoom{},
        msg::SetProperties{{{"name", std::string("Ann \xc3\xa9")}, {"team", -1}}},
        msg::RaiseEvent{10, {std::string("white")}, Receivers::Others},
        msg::RaiseEvent{255, {1, 2.5f, std::string(""), Vec2{1, 2}, Vec3{1, 2, 3}}, Receivers::All},
        msg::CreateObject{1001, "MultiplayerGrid", {0, 0.32f, 0}},
        msg::RemoteCall{1001, "RPC_OnSelectSeed", {Vec2{5, 0}}},
        msg::Ping{},
        msg::Watch{"ann1234"},
    };
    // A copy that differs from o in this one flag, so a failure of the last message points to the
    // flag.
    RoomOptions watched = o;
    watched.allowWatchers = true;
    all.push_back(msg::CreateRoom{"ann1234", watched});
    for (const auto& m : all) ExpectRoundTrip(m, codec::DecodeClient);
}

TEST(MessageCodec, EveryServiceMessageRoundTrips) {
    RoomState room;
    room.name = "r";
    room.maxPlayers = 2;
    room.masterActor = 1;
    room.localActor = 2;
    // The two players differ in both respects: one has a property and a false flag, the other an
    // empty table and a true flag.
    room.players = {RoomPlayer{1, {{"name", std::string("A")}}, false}, RoomPlayer{2, {}, true}};
    const std::vector<msg::ServerMessage> all = {
        msg::Welcome{},
        msg::Welcome{1, 12, {}, "", 0},
        msg::Welcome{1, 30, {"ws://10.0.0.1:7350", "ws://10.0.0.2:7350"}, "", 0},
        msg::Welcome{1, 30, {}, msg::kServiceName, 0},
        msg::Welcome{1, 30, {}, "", 15},
        msg::Refused{11, "update the game"},
        msg::Joined{room, "tok", true},
        msg::Joined{room, "tok", true, 0},
        msg::Joined{room, "tok", true, 9},
        msg::JoinFailed{msg::JoinKind::Random, 5, "no open room matches"},
        msg::JoinFailed{msg::JoinKind::Rejoin, 6, "no"},
        msg::JoinFailed{msg::JoinKind::Random, 12, "matchmaking is unavailable"},
        msg::Redirect{msg::JoinKind::Random, "ws://10.0.0.2:7350", "room-1", "9e0f"},
        msg::Redirect{msg::JoinKind::Rejoin, "wss://b.example:7350", "ann1234", ""},
        msg::LeftRoom{},
        msg::PlayerEntered{RoomPlayer{3, {{"team", 1}}, false}},
        msg::PlayerLeft{2},
        msg::PlayerConnection{2, true, 30},
        msg::PropertiesChanged{1, {{"team", 0}}},
        msg::MasterChanged{2},
        msg::Event{32, {}, 1},
        msg::ObjectCreated{RoomObject{1001, "MultiplayerGrid", {0, 0.32f, 0}, 1}},
        msg::Call{1001, "RPC_TranslateSeedBetweenPoint", {Vec2{-1.5f, 2.25f}}, 2},
        msg::Error{9, "the room has no view 4"},
        msg::Pong{},
        msg::Watchers{3},
        msg::Redirect{msg::JoinKind::Watch, "ws://10.0.0.2:7350", "ann1234", ""},
    };
    for (const auto& m : all) ExpectRoundTrip(m, codec::DecodeServer);
    // The same room as seen by a watcher, who has no actor number of its own: localActor is 0, and
    // the watching fields are filled in.
    RoomState seen = room;
    seen.localActor = 0;
    seen.watching = true;
    seen.watchers = 2;
    // Wrapped in ServerMessage because the helper deduces its type from the argument and calls
    // index() on it, which the variant has and a plain Joined does not.
    ExpectRoundTrip(msg::ServerMessage{msg::Joined{seen, "", false}}, codec::DecodeServer);
}

// A join from a client that knows nothing of reservations, and one that carries one, read as
// they were meant; a join without one is written as the older clients write it.
TEST(MessageCodec, AJoinsReservationMayBeAbsent) {
    struct Case {
        const char* text;
        const char* reservation;
    };
    // Each element is written as Case{...} since the loop deduces the list's type from them; bare
    // braces would give it nothing to deduce from. The first two rows must read alike: a missing
    // key and an empty one both mean no reservation.
    for (const Case& c :
         {Case{"{\"t\":\"join\",\"name\":\"ann1234\"}", ""},
          Case{"{\"t\":\"join\",\"name\":\"ann1234\",\"reservation\":\"\"}", ""},
          Case{"{\"t\":\"join\",\"name\":\"ann1234\",\"reservation\":\"ab12\"}", "ab12"}}) {
        auto d = codec::DecodeClient(c.text);
        ASSERT_TRUE(d.message) << c.text << ": " << d.error;
        const auto& join = std::get<msg::JoinRoom>(*d.message);
        EXPECT_EQ(join.name, "ann1234") << c.text;
        EXPECT_EQ(join.reservation, c.reservation) << c.text;
    }
    // Compared as whole text, so an added key, even an empty reservation, fails here.
    EXPECT_EQ(codec::Encode(msg::ClientMessage{msg::JoinRoom{"ann1234"}}),
              "{\"t\":\"join\",\"name\":\"ann1234\"}");
    // Being optional covers absence, not a wrong type: a number under this key refuses the whole
    // message.
    auto bad = codec::DecodeClient("{\"t\":\"join\",\"name\":\"a\",\"reservation\":7}");
    EXPECT_FALSE(bad.message) << "expected a reservation that is not a string to be refused";
}

// The opposite rule to a join: here the reservation key must be present. Its value may still be
// empty, as one redirect among the round trips shows.
TEST(MessageCodec, ARedirectNeedsEveryField) {
    const char* full =
        "{\"t\":\"redirect\",\"kind\":\"join\",\"address\":\"ws://h:1\",\"room\":\"r\","
        "\"reservation\":\"x\"}";
    auto d = codec::DecodeServer(full);
    ASSERT_TRUE(d.message) << d.error;
    const auto& r = std::get<msg::Redirect>(*d.message);
    EXPECT_EQ(r.kind, msg::JoinKind::Join);
    EXPECT_EQ(r.address, "ws://h:1");
    EXPECT_EQ(r.room, "r");
    EXPECT_EQ(r.reservation, "x");
    // The same text as above without the last key, so nothing else can be the cause of the
    // refusal.
    auto partial = codec::DecodeServer(
        "{\"t\":\"redirect\",\"kind\":\"join\",\"address\":\"ws://h:1\",\"room\":\"r\"}");
    EXPECT_FALSE(partial.message) << "expected a redirect without its reservation to be refused";
    // The reason has to name the field that is missing.
    EXPECT_NE(partial.error.find("reservation"), std::string::npos) << partial.error;
}

// 3.0f and 3 have the same digits on the wire, so the type has to survive through the element's
// tag, "f" or "i". Without it the second argument would come back as an int.
TEST(MessageCodec, FloatsKeepTheirValueAndIntsStayInts) {
    auto d = codec::DecodeClient(
        codec::Encode(msg::ClientMessage{msg::RemoteCall{1001, "M", {Vec2{0.1f, 3.0f}, 3.0f, 3}}}));
    ASSERT_TRUE(d.message);
    const auto& args = std::get<msg::RemoteCall>(*d.message).args;
    ASSERT_EQ(args.size(), 3u);
    EXPECT_EQ(std::get<Vec2>(args[0]), (Vec2{0.1f, 3.0f}));
    EXPECT_TRUE(std::holds_alternative<float>(args[1])) << "expected a float element";
    EXPECT_TRUE(std::holds_alternative<std::int32_t>(args[2])) << "expected an int element";
}

TEST(MessageCodec, StringsAreEscapedAndTextThatIsNotUtf8IsReplaced) {
    struct Case {
        std::string sent;
        std::string read;  // what the other side reads
    };
    // Valid text, escapes and control characters come back unchanged. Where the bytes are not
    // UTF-8, each bad byte becomes one replacement character (EF BF BD): the lone C3 gives one, FF
    // FE gives two, and the three bytes of the surrogate give three.
    const std::vector<Case> cases = {
        {"plain", "plain"},
        {"quote \" and backslash \\", "quote \" and backslash \\"},
        {"line\nbreak\ttab\x01\x1f", "line\nbreak\ttab\x01\x1f"},
        {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x8e\xb2"},
        {"cut \xc3", "cut \xef\xbf\xbd"},
        {"\xff\xfe", "\xef\xbf\xbd\xef\xbf\xbd"},
        {"overlong \xc0\xaf", "overlong \xef\xbf\xbd\xef\xbf\xbd"},
        {"surrogate \xed\xa0\x80", "surrogate \xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd"},
    };
    for (const Case& c : cases) {
        std::string text = codec::Encode(msg::ClientMessage{msg::JoinRoom{c.sent}});
        auto d = codec::DecodeClient(text);
        ASSERT_TRUE(d.message) << "expected " << text << " to decode, got " << d.error;
        // The text always decodes, even when the string sent was not valid UTF-8, because the
        // replacement is made before the text is written.
        EXPECT_EQ(std::get<msg::JoinRoom>(*d.message).name, c.read) << text;
    }
}

TEST(MessageCodec, FloatsAreWrittenInTheShortestFormThatReadsBack) {
    // Shortest means as few digits as still read back to the same float: 0.1f is "0.1" and not its
    // longer exact value, while a third needs the eight digits of 0.33333334. Whole numbers carry
    // no decimal point.
    const std::vector<std::pair<float, std::string>> cases = {
        {0.1f, "0.1"},     {3.0f, "3"},
        {-1.5f, "-1.5"},   {16777216.0f, "16777216"},
        {1e-30f, "1e-30"}, {1.0f / 3, "0.33333334"},
        {-0.0f, "0"},  // a reader takes "-0" for the integer 0
    };
    for (const auto& [f, written] : cases) {
        std::string text =
            codec::Encode(msg::ClientMessage{msg::RaiseEvent{1, {f}, Receivers::All}});
        // The search includes the tag and the closing brace, so a longer number that merely begins
        // with the expected digits does not match.
        EXPECT_NE(text.find("{\"f\":" + written + "}"), std::string::npos)
            << "expected " << written << " in " << text;
        auto d = codec::DecodeClient(text);
        ASSERT_TRUE(d.message) << text;
        // This also holds for -0.0f, which is written as "0": the two zeros compare equal as
        // floats, though the sign is not kept.
        EXPECT_EQ(std::get<float>(std::get<msg::RaiseEvent>(*d.message).content[0]), f) << text;
    }
}

// The quick path answers with a message or with nothing, and nothing is no verdict on the text. It
// means that the general path has to decide, so the quick path may be strict but must not read a
// text differently.
TEST(MessageCodec, QuickPathTakesOnlyTheWrittenFormAndAgreesWithTheGeneralPath) {
    struct Case {
        const char* what;
        std::string text;
        bool quick;  // the quick path reads it (else it is left to the general path)
    };
    const std::vector<Case> cases = {
        {"an event as written", R"({"t":"event","code":11,"content":[],"to":"others"})", true},
        {"every element type",
         R"({"t":"event","code":255,"content":[{"i":-2147483648},{"f":-1.5e-3},)"
         R"({"s":"a\"\\\/\b\f\n\r\t é"},{"v2":[0.1,2]},{"v3":[1E3,-0,3]}],"to":"all"})",
         true},
        {"a ping", R"({"t":"ping"})", true},
        {"spaces", R"({"t": "event","code":1,"content":[],"to":"all"})", false},
        {"other key order", R"({"code":1,"t":"event","content":[],"to":"all"})", false},
        {"an extra key", R"({"t":"event","code":1,"content":[],"to":"all","x":1})", false},
        {"a unicode escape", R"({"t":"event","code":1,"content":[{"s":"\u00e9"}],"to":"all"})",
         false},
        {"code over a byte", R"({"t":"event","code":256,"content":[],"to":"all"})", false},
        {"code with a leading zero", R"({"t":"event","code":01,"content":[],"to":"all"})", false},
        {"code as a float", R"({"t":"event","code":1.0,"content":[],"to":"all"})", false},
        {"int over 32 bits", R"({"t":"event","code":1,"content":[{"i":2147483648}],"to":"all"})",
         false},
        {"float over 32 bits", R"({"t":"event","code":1,"content":[{"f":1e39}],"to":"all"})",
         false},
        {"a control character in a string",
         "{\"t\":\"event\",\"code\":1,\"content\":[{\"s\":\"\x01\"}],\"to\":\"all\"}", false},
        {"bad UTF-8", "{\"t\":\"event\",\"code\":1,\"content\":[{\"s\":\"\xc3\"}],\"to\":\"all\"}",
         false},
        {"unknown receivers", R"({"t":"event","code":1,"content":[],"to":"me"})", false},
        {"text after the end", R"({"t":"ping"} )", false},
        {"a cut message", R"({"t":"event","code":1,"content":[)", false},
    };
    for (const Case& c : cases) {
        auto quick = codec::DecodeClientQuick(c.text);
        // Run for each row, but its answer is checked just where the quick path gave one.
        auto general = codec::DecodeClientGeneral(c.text);
        // A surprise in either direction fails: giving up on the written form as well as taking a
        // form meant for the general path.
        EXPECT_EQ(quick.has_value(), c.quick) << c.what;
        if (!quick) continue;
        ASSERT_TRUE(general.message) << c.what << ": the general path refused: " << general.error;
        // Compared in written form, so numbers spelled differently from the encoder's style, such
        // as 1E3 and -0, must end up as the same values on both paths.
        EXPECT_EQ(codec::Encode(*quick), codec::Encode(*general.message)) << c.what;
    }
}

// One refused text. The reason is looked for inside the error, so the wording around it may change
// without breaking the test.
struct BadText {
    const char* what;
    std::string text;
    std::string reason;  // a part of the expected reason
};

// Besides broken JSON, this covers valid JSON that is no client message. A welcome is refused as
// unknown because the client decoder does not know the service's message types, so the two
// directions cannot be mixed up.
TEST(MessageCodec, MalformedAndUnknownMessagesAreRefusedWithAReason) {
    // Numbers must fit the type they are read into: 256 and -1 lie on either side of a byte,
    // 4294967296 is 2 to the 32nd, and 1e300 is finite as a double but not as a float. Bad UTF-8
    // is refused on reading, though the encoder replaces it when writing.
    const std::vector<BadText> cases = {
        {"not JSON", "{\"t\":", "not JSON"},
        {"empty", "", "not JSON"},
        {"an array", "[1,2]", "JSON object"},
        {"no type", "{\"name\":\"x\"}", "missing field \"t\""},
        {"type not a string", "{\"t\":5}", "not a string"},
        {"unknown type", "{\"t\":\"explode\"}", "unknown message type"},
        {"a service message sent by a client", "{\"t\":\"welcome\",\"v\":1}", "unknown"},
        {"missing field", "{\"t\":\"join\"}", "missing field \"name\""},
        {"wrong field type", "{\"t\":\"join\",\"name\":7}", "not a string"},
        {"code over a byte", "{\"t\":\"event\",\"code\":256,\"content\":[],\"to\":\"all\"}",
         "out of range"},
        {"negative code", "{\"t\":\"event\",\"code\":-1,\"content\":[],\"to\":\"all\"}",
         "out of range"},
        {"unknown receivers", "{\"t\":\"event\",\"code\":1,\"content\":[],\"to\":\"me\"}",
         "\"to\""},
        {"element without tag", "{\"t\":\"event\",\"code\":1,\"content\":[5],\"to\":\"all\"}",
         "one key"},
        {"element of unknown type",
         "{\"t\":\"event\",\"code\":1,\"content\":[{\"b\":true}],\"to\":\"all\"}",
         "unknown element"},
        {"int over 32 bits",
         "{\"t\":\"event\",\"code\":1,\"content\":[{\"i\":4294967296}],\"to\":\"all\"}",
         "out of range"},
        {"float over 32 bits",
         "{\"t\":\"event\",\"code\":1,\"content\":[{\"f\":1e300}],\"to\":\"all\"}", "finite"},
        {"short vector", "{\"t\":\"call\",\"view\":1,\"method\":\"M\",\"args\":[{\"v2\":[1]}]}",
         "2 numbers"},
        {"property of a float", "{\"t\":\"set_props\",\"props\":{\"a\":{\"f\":1.5}}}",
         "property value"},
        {"view id over 32 bits",
         "{\"t\":\"call\",\"view\":99999999999,\"method\":\"M\",\"args\":[]}", "out of range"},
        {"bad UTF-8", "{\"t\":\"join\",\"name\":\"\xff\"}", "not JSON"},
    };
    for (const BadText& c : cases) {
        auto d = codec::DecodeClient(c.text);
        EXPECT_FALSE(d.message.has_value()) << c.what << ": expected a refusal";
        // A refusal for another cause than the one the row is about fails too, so a row cannot
        // pass by way of an unrelated mistake in its text.
        EXPECT_NE(d.error.find(c.reason), std::string::npos)
            << c.what << ": expected a reason with \"" << c.reason << "\", got \"" << d.error
            << "\"";
    }
}

}  // namespace
}  // namespace bv
