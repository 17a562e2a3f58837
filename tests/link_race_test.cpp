// std.dat is a link that a second process keeps swapping, as fast as it
// can, between a parameter file in the run's directory and a file of
// someone else's outside it, while flipstd runs again and again for a
// bounded time (TEXTRECORD_RACE_SECONDS, 30 by default). Whatever the
// moment of a swap, the outside file and its directory are never written:
// no byte, no permission, no temporary file. The file inside is always
// either as it was or a complete rewrite of itself.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

const std::string inside_file = "1 0 1 1 1 0 0 1 0 0 0.1 0.25 0.05 0.5 0\n5 6\n";
const std::string outside_file = "not a parameter file: the neighbour's notes\n";

// The inside file after `advances` runs rewrote it.
std::string advanced(int advances) {
    return "1  0  1  1     1  0  0  1  0  0  0.100  .2500  .0500  .5000  " +
           std::to_string(advances < 3 ? advances : 3) + "\r\n   5    6\r\n";
}

int race_seconds() {
    const char* set = std::getenv("TEXTRECORD_RACE_SECONDS");
    return set != nullptr && std::atoi(set) > 0 ? std::atoi(set) : 30;
}

// The second process: swaps std.dat between the two links for ever, each
// swap one rename over the name, so the name is never missing.
pid_t start_swapping(const fs::path& dir) {
    const pid_t swapper = fork();
    if (swapper != 0) return swapper;
    const std::string name = (dir / "std.dat").string();
    const std::string swapped = (dir / "std.dat.swap").string();
    for (bool outside = true;; outside = !outside) {
        unlink(swapped.c_str());
        if (symlink(outside ? "protected/victim.txt" : "inside.dat", swapped.c_str()) == 0) {
            rename(swapped.c_str(), name.c_str());
        }
    }
}

TEST(LinkRace, SwappedLinkNeverWritesOutsideTheDirectory) {
    TempDir dir;
    write_file(dir / "inside.dat", inside_file);
    fs::create_symlink("inside.dat", dir / "std.dat");
    fs::create_directory(dir / "protected");
    write_file(dir / "protected" / "victim.txt", outside_file);
    fs::permissions(dir / "protected" / "victim.txt",
                    fs::perms::owner_read | fs::perms::owner_write);
    auto victim_written = fs::last_write_time(dir / "protected" / "victim.txt");

    const pid_t swapper = start_swapping(dir.path());
    ASSERT_GT(swapper, 0);
    std::map<int, int> statuses;  // exit status -> runs
    int runs = 0;
    int written_outside = 0;
    int rewrites = 0;
    std::string first_wrong;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(race_seconds());
    while (std::chrono::steady_clock::now() < end) {
        const Outcome outcome =
            test_support::run(test_support::flipstd_path,
                              {.directory = dir.path(), .time_limit = std::chrono::seconds(30)});
        ++runs;
        ++statuses[outcome.status];
        const bool outside_kept =
            read_file(dir / "protected" / "victim.txt") == outside_file &&
            fs::status(dir / "protected" / "victim.txt").permissions() ==
                (fs::perms::owner_read | fs::perms::owner_write) &&
            fs::last_write_time(dir / "protected" / "victim.txt") == victim_written &&
            std::distance(fs::directory_iterator(dir / "protected"), fs::directory_iterator()) == 1;
        if (!outside_kept) {
            ++written_outside;
            // Put back, so that each later run is counted on its own.
            for (const auto& entry : fs::directory_iterator(dir / "protected")) {
                fs::remove(entry.path());
            }
            write_file(dir / "protected" / "victim.txt", outside_file);
            fs::permissions(dir / "protected" / "victim.txt",
                            fs::perms::owner_read | fs::perms::owner_write);
            victim_written = fs::last_write_time(dir / "protected" / "victim.txt");
        }
        const std::string inside = read_file(dir / "inside.dat");
        if (outcome.status == 0 && inside == advanced(rewrites + 1)) ++rewrites;
        if (inside != (rewrites == 0 ? inside_file : advanced(rewrites)) && first_wrong.empty()) {
            first_wrong = "run " + std::to_string(runs) + ": inside.dat holds " + inside;
        }
    }
    kill(swapper, SIGKILL);
    waitpid(swapper, nullptr, 0);

    std::string summary;
    for (const auto& [status, count] : statuses) {
        summary += " status " + std::to_string(status) + ": " + std::to_string(count) + ";";
    }
    std::printf("link race: %d runs in %d s,%s files outside written: %d\n", runs, race_seconds(),
                summary.c_str(), written_outside);
    EXPECT_EQ(written_outside, 0);
    EXPECT_EQ(first_wrong, "");
    // Nothing of a run is left in the directory either.
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        // The swapper's own link, left when it was stopped.
        if (entry.path().filename() == "std.dat.swap") continue;
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"inside.dat", "protected", "std.dat"}));
    EXPECT_GT(runs, 100) << "too few runs to race";
}

}  // namespace
