#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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
        dir = fs::temp_directory_path() /
              ("brimvale-prefs-" + std::to_string(::getpid()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        file = dir / "preferences.json";
    }
    void TearDown() override { fs::remove_all(dir); }

    void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    std::string Read(const fs::path& path) {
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
        store.SetFloat("odd", 0.1f);
    }
    FilePreferenceStore again(file, log);
    EXPECT_TRUE(again.HasKey("playerName"));
    EXPECT_EQ(again.GetString("playerName", "fallback"), "");
    EXPECT_EQ(again.GetInt("musicVolume"), -80);
    EXPECT_EQ(again.GetFloat("matchesPlayed"), 3.0f);
    EXPECT_EQ(again.GetFloat("odd"), 0.1f) << "floats come back bit for bit";
    EXPECT_EQ(again.GetInt("matchesPlayed", 7), 7)
        << "a key read with another type gives the fallback";
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, ACorruptFileIsReportedOnceKeptAsideAndTheStoreStartsEmpty) {
    const std::string bad = "{\"format\": \"brimvale-preferences\", \"version\": 1, \"values\": {";
    Write(file, bad);
    FilePreferenceStore store(file, log);
    auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].error);
    EXPECT_NE(lines[0].text.find("not valid JSON"), std::string::npos) << lines[0].text;
    EXPECT_TRUE(store.All().empty());
    fs::path aside = file;
    aside += ".corrupt";
    EXPECT_EQ(Read(aside), bad) << "the bad file is kept, byte for byte";

    store.SetInt("sfxVolume", 0);
    FilePreferenceStore again(file, log);
    EXPECT_EQ(again.GetInt("sfxVolume", 5), 0);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, RejectsFilesThatAreNotAStore) {
    struct Case {
        const char* text;
        const char* reason;
    };
    const Case cases[] = {
        {"[]", "not a preference file"},
        {"{\"format\":\"other\",\"version\":1,\"values\":{}}", "not a preference file"},
        {"{\"format\":\"brimvale-preferences\",\"version\":2,\"values\":{}}",
         "unsupported version"},
        {"{\"format\":\"brimvale-preferences\",\"version\":1,\"values\":{\"a\":{\"int\":\"x\"}}}",
         "bad value for \"a\""},
        {"{\"format\":\"brimvale-preferences\",\"version\":1,\"values\":{\"a\":{\"int\":4294967296}"
         "}}",
         "bad value for \"a\""},
    };
    for (const Case& c : cases) {
        std::map<std::string, PreferenceValue> values;
        std::string error;
        EXPECT_FALSE(FilePreferenceStore::Decode(c.text, values, error)) << c.text;
        EXPECT_EQ(error, c.reason) << c.text;
    }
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
    tmp += ".tmp";
    Write(tmp, "{\"format\":\"brimvale-prefe");
    FilePreferenceStore store(file, log);
    EXPECT_EQ(store.GetFloat("matchesPlayed"), 4);
    EXPECT_EQ(store.GetFloat("matchesWon"), 1);
    EXPECT_FALSE(fs::exists(tmp));
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(FileStore, EverySaveReplacesTheFileWhole) {
    FilePreferenceStore store(file, log);
    store.SetString("playerName", "Ada");
    std::map<std::string, PreferenceValue> values;
    std::string error;
    ASSERT_TRUE(FilePreferenceStore::Decode(Read(file), values, error)) << error;
    EXPECT_EQ(std::get<std::string>(values.at("playerName")), "Ada");
    EXPECT_FALSE(fs::exists(fs::path(file.string() + ".tmp")));
}

TEST_F(FileStore, AFailedSaveIsReportedOnceAndTheValuesStayInMemory) {
    FilePreferenceStore store(dir / "missing-folder" / "preferences.json", log);
    store.SetInt("musicVolume", 0);
    store.SetInt("sfxVolume", 0);
    auto lines = log.Take();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].error);
    EXPECT_FALSE(store.LastSaveSucceeded());
    EXPECT_EQ(store.All().size(), 2u);
}

}  // namespace
}  // namespace bv
