/*
 * Checks what a preference store keeps, refuses and reports when its JSON file is good, damaged,
 * locked or not a file at all. Most tests open a store in an inner block, change it, let it go and
 * open another on the same path to see what reached the disk. The blocks matter: a store holds a
 * lock on its file while it lives, and a second one opened beside it would not save. The stores of
 * a test share one log, and Take empties it, so a later check sees only newer lines. Decode is
 * called directly where only the rules for the text are in question.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

#include "platform/DebugLog.h"
#include "platform/FilePreferenceStore.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

struct FileStore : ::testing::Test {
    fs::path dir;
    fs::path file;
    DebugLog log;

    void SetUp() override {
        // Process id and test name together keep runs that go on side by side out of each other's
        // folder.
        dir = fs::temp_directory_path() /
              ("brimvale-prefs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // A folder left by an earlier run with the same process id would otherwise bring old files
        // into the test.
        fs::remove_all(dir);
        fs::create_directories(dir);
        // Only the path is set; no file exists until a test writes one or a store saves.
        file = dir / "preferences.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const fs::path& path, const std::string& text) {
        // The temporary stream closes at the end of the statement, so the text is in the file
        // before a store opens it.
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Read(const fs::path& path) {
        // A file that cannot be opened reads as an empty string, so comparing with non-empty text
        // also shows that the file exists.
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(FileStore, KeepsEveryKeyWithItsTypeAcrossARestart) {
    {
        FilePreferenceStore store(file, log);
        EXPECT_FALSE(store.HasKey("playerName"));
        store.SetString("playerName", "");  // an empty name is a present key
        store.SetInt("musicVolume", -80);
        store.SetFloat("matchesPlayed", 3.0f);
        // 0.1f has no exact binary value, so it comes back equal only if enough digits were
        // written.
        store.SetFloat("odd", 0.1f);
    }
    FilePreferenceStore again(file, log);
    EXPECT_TRUE(again.HasKey("playerName"));
    EXPECT_EQ(again.GetString("playerName", "fallback"), "");
    EXPECT_EQ(again.GetInt("musicVolume"), -80);
    EXPECT_EQ(again.GetFloat("matchesPlayed"), 3.0f);
    EXPECT_EQ(again.GetFloat("odd"), 0.1f) << "floats come back bit for bit";
    // The key holds the float 3, yet asking for an int gives the fallback 7: values are not
    // converted between types.
    EXPECT_EQ(again.GetInt("matchesPlayed", 7), 7)
        << "a key read with another type gives the fallback";
    // Covers both stores, so a first start with no file is not reported either.
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, ACorruptFileIsReportedOnceKeptAsideAndTheStoreStartsEmpty) {
    // The text breaks off with two braces still open, so parsing fails before the format can be
    // judged.
    const std::string bad = "{\"format\": \"brimvale-preferences\", \"version\": 1, \"values\": {";
    Write(file, bad);
    {
        FilePreferenceStore store(file, log);
        auto lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].error);
        EXPECT_NE(lines[0].text.find("not valid JSON"), std::string::npos) << lines[0].text;
        EXPECT_TRUE(store.All().empty());
        fs::path aside = file;
        // Appends to the whole name, giving preferences.json.corrupt.
        aside += ".corrupt";
        EXPECT_EQ(Read(aside), bad) << "the bad file is kept, byte for byte";

        // This save puts a good file at the path again, so the reopening below finds nothing to
        // report.
        store.SetInt("sfxVolume", 0);
    }
    FilePreferenceStore again(file, log);
    // The fallback 5 tells a stored 0 from a lost key.
    EXPECT_EQ(again.GetInt("sfxVolume", 5), 0);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, RejectsFilesThatAreNotAStoreWithoutThrowing) {
    struct Case {
        const char* text;
        const char* reason;
    };
    // The format is judged first: "{\"format\":0}" lacks a version and values too, but the reason
    // given is the format. A version must be the number 1; the string "1" is refused.
    const Case cases[] = {
        {"[]", "not a preference file"},
        {"{\"format\":0}", "not a preference file"},
        {"{\"format\":null,\"version\":1,\"values\":{}}", "not a preference file"},
        {"{\"format\":\"other\",\"version\":1,\"values\":{}}", "not a preference file"},
        {"{\"format\":\"brimvale-preferences\",\"version\":2,\"values\":{}}",
         "unsupported version"},
        {"{\"format\":\"brimvale-preferences\",\"version\":\"1\",\"values\":{}}",
         "unsupported version"},
        {"{\"format\":\"brimvale-preferences\",\"version\":1,\"values\":[]}", "no values"},
        {"{\"format\":\"brimvale-preferences\",\"version\":1}", "no values"},
    };
    for (const Case& c : cases) {
        // Fresh outputs for each case, so a reason left by the one before cannot satisfy the
        // check.
        std::map<std::string, PreferenceValue> values;
        std::string error;
        std::vector<std::string> refused;
        EXPECT_FALSE(FilePreferenceStore::Decode(c.text, values, error, refused)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
    }
}

TEST_F(FileStore, AnUnusableEntryCostsOnlyItsKey) {
    struct Case {
        const char* entry;
        const char* why;
    };
    // The numbers are picked to catch careless narrowing: 4294967296 is 2^32 and would wrap to 0,
    // 18446744073709551615 is 2^64 - 1 and would become -1, and 1e39 is past the largest float,
    // about 3.4e38, and would become infinity.
    const Case cases[] = {
        {"{\"int\":\"x\"}", "not a 32-bit integer"},
        {"{\"int\":4294967296}", "not a 32-bit integer"},
        {"{\"int\":1.5}", "not a 32-bit integer"},
        {"{\"int\":18446744073709551615}", "not a 32-bit integer"},
        {"{\"float\":1e39}", "not a finite 32-bit float"},
        {"{\"float\":-1e39}", "not a finite 32-bit float"},
        {"{\"float\":null}", "not a finite 32-bit float"},
        {"{\"string\":5}", "not a string"},
        {"{\"double\":5}", "of no known type"},
        {"5", "not one typed value"},
        {"{\"int\":1,\"float\":1}", "not one typed value"},
        {"{}", "not one typed value"},
    };
    for (const Case& c : cases) {
        // The bad entry stands before two good ones, so a decoder that stopped at the first
        // problem would lose them.
        std::string text =
            std::string("{\"format\":\"brimvale-preferences\",\"version\":1,\"values\":{") +
            "\"bad\":" + c.entry + ",\"matchesWon\":{\"float\":2},\"sfxVolume\":{\"int\":-80}}}";
        std::map<std::string, PreferenceValue> values;
        std::string error;
        std::vector<std::string> refused;
        ASSERT_TRUE(FilePreferenceStore::Decode(text, values, error, refused)) << c.entry;
        // One message per refused key, matched whole; the case with "x" gives: "bad" is not a
        // 32-bit integer.
        EXPECT_EQ(refused, std::vector<std::string>{std::string("\"bad\" is ") + c.why}) << c.entry;
        EXPECT_EQ(values.count("bad"), 0u) << c.entry;
        // The comparison covers the type as well as the number: the JSON 2 must come back as a
        // float, and -80 below as a 32-bit int.
        EXPECT_EQ(values.at("matchesWon"), PreferenceValue(2.0f)) << c.entry;
        EXPECT_EQ(values.at("sfxVolume"), PreferenceValue(int32_t{-80})) << c.entry;
    }
}

TEST_F(FileStore, AFloatPastTheRangeFallsBackAloneAndTheFileStays) {
    // 3.5e38 lies just past the largest float. The file is otherwise sound, so it must not be set
    // aside for one entry.
    const std::string text =
        "{\"format\":\"brimvale-preferences\",\"version\":1,\"values\":{"
        "\"matchesPlayed\":{\"float\":3.5e38},\"matchesWon\":{\"float\":2},"
        "\"playerName\":{\"string\":\"Ada\"}}}";
    Write(file, text);
    {
        FilePreferenceStore store(file, log);
        auto lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find("\"matchesPlayed\""), std::string::npos) << lines[0].text;
        EXPECT_FALSE(store.HasKey("matchesPlayed"));
        EXPECT_EQ(store.GetFloat("matchesWon"), 2.0f);
        EXPECT_EQ(store.GetString("playerName"), "Ada");
        // Must be checked before the SetFloat below, as that save rewrites the file.
        EXPECT_EQ(Read(file), text) << "loading writes nothing back";
        EXPECT_FALSE(fs::exists(fs::path(file.string() + ".corrupt")));

        // Saving a usable value replaces the refused entry, so the next start has nothing to
        // report.
        store.SetFloat("matchesPlayed", 3);
    }
    FilePreferenceStore again(file, log);
    EXPECT_EQ(again.GetFloat("matchesPlayed"), 3.0f);
    EXPECT_EQ(again.GetFloat("matchesWon"), 2.0f);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, AStoreThatIsNoFormatAtAllIsSetAsideAtStart) {
    // Valid JSON of the wrong shape, unlike the cut-off text above, and it is set aside in the
    // same way.
    Write(file, "{\"format\":0}");
    {
        FilePreferenceStore store(file, log);
        auto lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find("not a preference file"), std::string::npos) << lines[0].text;
        EXPECT_EQ(Read(fs::path(file.string() + ".corrupt")), "{\"format\":0}");
        store.SetInt("sfxVolume", -80);
    }
    // This store lives to the end of the statement, and its lock goes with it.
    EXPECT_EQ(FilePreferenceStore(file, log).GetInt("sfxVolume"), -80);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, ACrashBetweenWriteAndRenameLosesNothingThatWasSaved) {
    {
        FilePreferenceStore store(file, log);
        store.SetFloat("matchesPlayed", 4);
        store.SetFloat("matchesWon", 1);
    }
    // What a crash in the middle of the next save leaves behind: a half-written temporary file
    // beside the intact store.
    fs::path tmp = file;
    tmp += ".tmp-Q3xk9a";
    Write(tmp, "{\"format\":\"brimvale-prefe");
    FilePreferenceStore store(file, log);
    EXPECT_EQ(store.GetFloat("matchesPlayed"), 4);
    EXPECT_EQ(store.GetFloat("matchesWon"), 1);
    // Opening the store is what removed the leftover; nothing has been saved since.
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, EverySaveReplacesTheFileWhole) {
    FilePreferenceStore store(file, log);
    store.SetString("playerName", "Ada");
    std::map<std::string, PreferenceValue> values;
    std::string error;
    std::vector<std::string> refused;
    // The store is still open here, so the value must have been written by SetString itself and
    // not on destruction.
    ASSERT_TRUE(FilePreferenceStore::Decode(Read(file), values, error, refused)) << error;
    EXPECT_EQ(std::get<std::string>(values.at("playerName")), "Ada");
    store.SetString("playerName", "Bea");
    // Two saves have run by now, and neither may leave its temporary file in the folder.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_EQ(entry.path().string().find(".tmp"), std::string::npos)
            << "left behind: " << entry.path();
}

TEST_F(FileStore, AFailedSaveIsReportedOnceAndTheValuesStayInMemory) {
    // The parent folder does not exist and the store does not create it, so both saves below fail.
    FilePreferenceStore store(dir / "missing-folder" / "preferences.json", log);
    store.SetInt("musicVolume", 0);
    store.SetInt("sfxVolume", 0);
    auto lines = log.Take();
    // One line in all for the opening and two failed saves, so a lasting fault does not flood the
    // log.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].error);
    EXPECT_FALSE(store.LastSaveSucceeded());
    EXPECT_EQ(store.All().size(), 2u);
}

// What stands at the path is not a file the store may read or replace: one line, and the run
// goes on with its preferences in memory, leaving the thing where it is as it was.
TEST_F(FileStore, WhatIsNotARegularFileIsNeitherReadNorReplaced) {
    // make puts the thing at the given path and returns the path to open, which for the device
    // case is the device itself. type is what must still be there afterwards.
    struct Case {
        const char* what;
        std::function<fs::path(const fs::path&)> make;
        fs::file_type type;
    };
    const Case cases[] = {
        {"a folder",
         [](const fs::path& p) {
             fs::create_directories(p / "inside");
             return p;
         },
         fs::file_type::directory},
        {"a named pipe nobody writes to",
         [](const fs::path& p) {
             // Opening a pipe to read blocks until somebody writes, so a store that opened it
             // before looking at its type would hang here.
             EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
             return p;
         },
         fs::file_type::fifo},
        {"a device that never ends", [](const fs::path&) { return fs::path("/dev/full"); },
         fs::file_type::character},
        {"a link to a device",
         [](const fs::path& p) {
             // The link is in the test folder but leads to a device whose reads do not end, so the
             // store has to judge the target and not the link.
             fs::create_symlink("/dev/zero", p);
             return p;
         },
         fs::file_type::character},
    };
    for (const Case& c : cases) {
        fs::path path = c.make(dir / "preferences.json");
        if (!fs::exists(path)) continue;  // a machine without that device
        {
            FilePreferenceStore store(path, log);
            auto lines = log.Take();
            ASSERT_EQ(lines.size(), 1u) << c.what;
            EXPECT_TRUE(lines[0].error);
            EXPECT_NE(lines[0].text.find("not a regular file"), std::string::npos)
                << c.what << ": " << lines[0].text;
            EXPECT_FALSE(store.SavesToFile()) << c.what;
            // The value is held in memory, and the missing save adds no second line to the log.
            store.SetInt("musicVolume", -80);
            EXPECT_EQ(store.GetInt("musicVolume"), -80) << c.what;
            EXPECT_TRUE(log.Take().empty()) << c.what;
        }
        // status follows links, so the link case reports the character device behind it.
        EXPECT_EQ(fs::status(path).type(), c.type) << c.what << " is left as it was";
        // No temporary, set-aside or other extra file may appear beside the path. For the device
        // case the folder is simply empty.
        for (const auto& entry : fs::directory_iterator(dir))
            EXPECT_EQ(entry.path().filename(), "preferences.json")
                << c.what << " left " << entry.path();
        // Clears the path for the next case. The comparison keeps a real device path from being
        // removed, and for a link remove_all deletes the link and not its target.
        if (path == dir / "preferences.json") fs::remove_all(path);
    }
}

TEST_F(FileStore, AFileOverTheSizeLimitIsSetAsideUnread) {
    // A valid store behind a mile of white space: reading it whole would be the fault.
    const std::string text = std::string(FilePreferenceStore::kMaxFileBytes + 1, ' ') +
                             "{\"format\":\"brimvale-preferences\",\"version\":1,\"values\":{"
                             "\"sfxVolume\":{\"int\":-80}}}";
    Write(file, text);
    {
        FilePreferenceStore store(file, log);
        auto lines = log.Take();
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NE(lines[0].text.find("larger than"), std::string::npos) << lines[0].text;
        EXPECT_TRUE(store.All().empty());
        // The sizes match, so the file was set aside whole and not cut at the limit.
        EXPECT_EQ(fs::file_size(file.string() + ".corrupt"), text.size());
        store.SetInt("sfxVolume", 0);
    }
    EXPECT_EQ(FilePreferenceStore(file, log).GetInt("sfxVolume", 5), 0);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, ASecondCopyOnTheSameFileNeverWritesIt) {
    FilePreferenceStore first(file, log);
    first.SetString("playerName", "Ada");
    // The first store is still alive and holds the lock, so this one can read the file but not
    // save to it.
    FilePreferenceStore second(file, log);
    auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].text.find("in use by another copy"), std::string::npos) << lines[0].text;
    EXPECT_EQ(second.GetString("playerName"), "Ada") << "the second copy reads what is there";
    EXPECT_TRUE(first.SavesToFile());
    EXPECT_FALSE(second.SavesToFile());

    // The second copy changes values both before and after the first one saves, so a write by it
    // at either point would show in the comparison below.
    second.SetFloat("matchesPlayed", 9);
    first.SetFloat("matchesWon", 1);
    second.SetInt("musicVolume", -80);
    EXPECT_EQ(second.GetFloat("matchesPlayed"), 9.0f) << "its changes stay in its memory";
    std::map<std::string, PreferenceValue> onDisk;
    std::string error;
    std::vector<std::string> refused;
    ASSERT_TRUE(FilePreferenceStore::Decode(Read(file), onDisk, error, refused)) << error;
    // The file must hold playerName and matchesWon, and neither of the keys set on the second
    // copy.
    EXPECT_EQ(onDisk, first.All()) << "the file is the first copy's, whole";
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, TheLockGoesWithTheCopyThatHeldIt) {
    {
        FilePreferenceStore first(file, log);
        first.SetFloat("matchesPlayed", 2);
    }
    FilePreferenceStore next(file, log);
    EXPECT_TRUE(next.SavesToFile());
    next.SetFloat("matchesPlayed", 3);
    // A third copy opened while next holds the lock still reads the 3 already saved, and logs the
    // one line counted below.
    EXPECT_EQ(FilePreferenceStore(file, log).GetFloat("matchesPlayed"), 3.0f);
    EXPECT_EQ(log.Take().size(), 1u) << "only the copy opened beside `next` says anything";
}

}  // namespace
}  // namespace bv
