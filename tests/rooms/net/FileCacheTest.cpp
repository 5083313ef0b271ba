#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "rooms/net/FileCache.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using Status = FileCache::Status;

class FileCacheFolder : public ::testing::Test {
  protected:
    void SetUp() override {
        dir = fs::temp_directory_path() / ("brimvale-filecache-" + std::to_string(::getpid()));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }
    fs::path Write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << text;
        return dir / name;
    }
    fs::path dir;
};

TEST_F(FileCacheFolder, EveryAskerSharesOneCopyUntilTheFileChanges) {
    FileCache cache(1000);
    const fs::path file = Write("a.js", "first");
    Status status = Status::Unreadable;
    auto one = cache.Get(file, status);
    ASSERT_EQ(status, Status::Ok);
    auto two = cache.Get(file, status);
    EXPECT_EQ(one.get(), two.get()) << "a second asker got a copy of its own";
    EXPECT_EQ(cache.HeldBytes(), 5u);

    // A new build, of another size and then of the same size: read again each time, while
    // the old bytes stay whole for whoever still sends them.
    Write("a.js", "second!");
    auto three = cache.Get(file, status);
    ASSERT_TRUE(three);
    EXPECT_EQ(three->bytes, "second!");
    EXPECT_EQ(one->bytes, "first");
    fs::last_write_time(file, fs::last_write_time(file) - std::chrono::seconds(5));
    std::ofstream(file, std::ios::binary | std::ios::in) << "SECOND!";
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(10));
    EXPECT_EQ(cache.Get(file, status)->bytes, "SECOND!");
    EXPECT_EQ(cache.HeldBytes(), 7u);

    EXPECT_FALSE(cache.Get(dir / "missing.js", status));
    EXPECT_EQ(status, Status::Unreadable);
}

TEST_F(FileCacheFolder, AFileBeingSentIsNeverDroppedToMakeRoom) {
    FileCache cache(10);
    Status status = Status::Ok;
    auto a = cache.Get(Write("a", "123456"), status);
    ASSERT_TRUE(a);
    const fs::path b = Write("b", "abcdef");
    // `a` is still being sent: nothing can make room for `b`.
    EXPECT_FALSE(cache.Get(b, status));
    EXPECT_EQ(status, Status::Full);
    a.reset();
    EXPECT_EQ(cache.Get(b, status)->bytes, "abcdef");
    EXPECT_EQ(cache.HeldBytes(), 6u);
    // Larger than the whole cache: never held.
    EXPECT_FALSE(cache.Get(Write("c", "01234567890"), status));
    EXPECT_EQ(status, Status::Full);
}

}  // namespace
}  // namespace bv
