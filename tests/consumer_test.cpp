// The library as another program uses it: installed into a scratch prefix
// and found with find_package or with pkg-config, or added as a
// subdirectory of the other program's project. Each builds the README's
// library example (examples/consumer) as a child process and runs it on a
// std.dat of its own, comparing the exact bytes it writes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.hpp"

namespace {

namespace fs = std::filesystem;
using test_support::Outcome;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

// This build's own CMake, generator and compiler settings, so that the
// example is compiled as the library was (the sanitizers of an asan build
// included).
const std::vector<std::string> build_settings = {"-G",
                                                 TEXTRECORD_GENERATOR,
                                                 "-DCMAKE_MAKE_PROGRAM=" TEXTRECORD_MAKE_PROGRAM,
                                                 "-DCMAKE_CXX_COMPILER=" TEXTRECORD_CXX_COMPILER,
                                                 "-DCMAKE_CXX_FLAGS=" TEXTRECORD_CXX_FLAGS,
                                                 "-DCMAKE_BUILD_TYPE=" TEXTRECORD_BUILD_TYPE};

Outcome cmake(std::vector<std::string> arguments) {
    return test_support::run(TEXTRECORD_CMAKE, {.arguments = std::move(arguments)});
}

// Configures the project in `source` (of the source tree) in `build` with
// the extra `settings`, and builds it.
void configure_and_build(const std::string& source, const fs::path& build,
                         const std::vector<std::string>& settings) {
    std::vector<std::string> configure = {"-S", TEXTRECORD_SOURCE_DIR "/" + source, "-B",
                                          build.string()};
    configure.insert(configure.end(), build_settings.begin(), build_settings.end());
    configure.insert(configure.end(), settings.begin(), settings.end());
    const Outcome configured = cmake(configure);
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    const Outcome built = cmake({"--build", build.string(), "--parallel", "2"});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
}

// Builds the examples in `build` with the extra `settings`, runs each and
// checks what it wrote.
void build_and_run_example(const fs::path& build, const std::vector<std::string>& settings) {
    ASSERT_NO_FATAL_FAILURE(configure_and_build("examples/consumer", build, settings));

    TempDir run_dir;
    write_file(run_dir / "std.dat", "12 34 56\n");
    const Outcome outcome =
        test_support::run((build / "pair_copy").string(), {.directory = run_dir.path()});
    EXPECT_EQ(outcome.out, " done\r\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(run_dir / "pairs.dat"), "  12   34\r\n");

    // The other examples: the reader object, a record loop with status
    // variables, two threads.
    const Outcome columns =
        test_support::run((build / "to_columns").string(), {.input = "12 0.125\n3 x\n7,2.5\n"});
    EXPECT_EQ(columns.out, "  12   0.12\n   7   2.50\n");
    EXPECT_EQ(columns.err, "to_columns: line 2: \"x\" is not a number (column 3)\n");
    EXPECT_EQ(columns.status, 0);
    write_file(run_dir / "selhts.out",
               "10010100 1 1 1.5 8 45\n10010101 1 1 x 8 45\n"
               "10010102 1 1 2.25 8 45\n");
    const Outcome loop =
        test_support::run((build / "record_loop").string(), {.directory = run_dir.path()});
    EXPECT_EQ(loop.out, " records         2 sum      3.75\n");
    EXPECT_EQ(loop.err, "record_loop: selhts.out line 2: \"x\" is not a number\n");
    EXPECT_EQ(loop.status, 0);
    write_file(run_dir / "a.dat", "1\n2\n3\n");
    write_file(run_dir / "b.dat", "0.5 9\n0.25\n");
    const Outcome threads =
        test_support::run((build / "two_threads").string(),
                          {.directory = run_dir.path(), .arguments = {"a.dat", "b.dat"}});
    EXPECT_EQ(threads.out, "a.dat: 3 values, sum 6\nb.dat: 2 values, sum 0.75\n");
    EXPECT_EQ(threads.status, 0);
}

// What the library gives a program of another project (tests/consumer),
// with the two files it reads on two threads: must_show.expected, which
// the packages stage of CI compares too.
void run_must_show(const fs::path& program) {
    TempDir run_dir;
    write_file(run_dir / "first.dat", "1.5\n2.5\n");
    write_file(run_dir / "second.dat", "4\n");
    const Outcome outcome = test_support::run(
        program.string(), {.directory = run_dir.path(),
                           .arguments = {"first.dat", "second.dat"},
                           .environment = {"LD_LIBRARY_PATH=" + program.parent_path().string()}});
    EXPECT_EQ(outcome.out, read_file(TEXTRECORD_SOURCE_DIR "/tests/consumer/must_show.expected"));
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
}

void build_and_run_must_show(const fs::path& build, const std::vector<std::string>& settings) {
    ASSERT_NO_FATAL_FAILURE(configure_and_build("tests/consumer", build, settings));
    run_must_show(build / "must_show");
}

std::vector<std::string> names_in(const fs::path& directory) {
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(directory)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST(Consumer, FindPackageInAnInstalledPrefix) {
    TempDir scratch;
    const fs::path prefix = scratch / "prefix";
    const Outcome installed =
        cmake({"--install", TEXTRECORD_BINARY_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;

    // The include root holds the library's headers only: a consumer cannot
    // reach the programs' own headers by accident.
    EXPECT_EQ(names_in(prefix / "include"), std::vector<std::string>{"textrecord"});
    for (const char* file :
         {"bin/flipstd", "bin/cellseries", "share/man/man1/flipstd.1.gz",
          "share/man/man1/cellseries.1.gz", "include/textrecord/textrecord.hpp",
          "include/textrecord/version.hpp", TEXTRECORD_LIBDIR "/" TEXTRECORD_LIBRARY_FILE,
          TEXTRECORD_LIBDIR "/cmake/textrecord/textrecordConfig.cmake",
          TEXTRECORD_LIBDIR "/cmake/textrecord/textrecordConfigVersion.cmake",
          TEXTRECORD_LIBDIR "/pkgconfig/textrecord.pc"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / file)) << file;
    }
    // Each package's documents in the directory named after it.
    for (const char* file : {"textrecord-tools/README.md", "textrecord-tools/copyright",
                             "textrecord-tools/changelog.gz", "textrecord-dev/copyright",
                             "textrecord-dev/changelog.gz"}) {
        EXPECT_TRUE(fs::is_regular_file(prefix / "share/doc" / file)) << file;
    }

    build_and_run_example(scratch / "build", {"-DCMAKE_PREFIX_PATH=" + prefix.string()});
    build_and_run_must_show(scratch / "must_show", {"-DCMAKE_PREFIX_PATH=" + prefix.string()});
}

// A program built without CMake: the compiler given what
// `pkg-config --cflags --libs textrecord` says of the installed prefix.
TEST(Consumer, PkgConfigInAnInstalledPrefix) {
    ASSERT_STRNE(TEXTRECORD_PKG_CONFIG, "") << "pkg-config was not found: install pkg-config";
    TempDir scratch;
    const fs::path prefix = scratch / "prefix";
    const Outcome installed =
        cmake({"--install", TEXTRECORD_BINARY_DIR, "--prefix", prefix.string()});
    ASSERT_EQ(installed.status, 0) << installed.out << installed.err;
    const std::vector<std::string> search = {"PKG_CONFIG_PATH=" +
                                             (prefix / TEXTRECORD_LIBDIR / "pkgconfig").string()};

    const Outcome version =
        test_support::run(TEXTRECORD_PKG_CONFIG,
                          {.arguments = {"--modversion", "textrecord"}, .environment = search});
    EXPECT_EQ(version.out, TEXTRECORD_PROJECT_VERSION "\n") << version.err;

    // The shell splits the flags, as in a makefile; this build's own
    // compiler flags (the sanitizers of an asan build) come first.
    const fs::path program = scratch / "pair_copy";
    const Outcome built = test_support::run(
        "/bin/sh",
        {.arguments = {"-c", "\"$0\" $1 \"$2\" -o \"$3\" $(\"$4\" --cflags --libs textrecord)",
                       TEXTRECORD_CXX_COMPILER, TEXTRECORD_CXX_FLAGS,
                       TEXTRECORD_SOURCE_DIR "/examples/consumer/pair_copy.cpp", program.string(),
                       TEXTRECORD_PKG_CONFIG},
         .environment = search});
    ASSERT_EQ(built.status, 0) << built.out << built.err;

    TempDir run_dir;
    write_file(run_dir / "std.dat", "12 34 56\n");
    // A shared library in a prefix of its own is found where pkg-config
    // said it is.
    const Outcome outcome = test_support::run(
        program.string(),
        {.directory = run_dir.path(),
         .environment = {"LD_LIBRARY_PATH=" + (prefix / TEXTRECORD_LIBDIR).string()}});
    EXPECT_EQ(outcome.out, " done\r\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(read_file(run_dir / "pairs.dat"), "  12   34\r\n");

    const fs::path must_show = scratch / "must_show";
    const Outcome built_must_show = test_support::run(
        "/bin/sh",
        {.arguments = {"-c", "\"$0\" $1 \"$2\" -o \"$3\" $(\"$4\" --cflags --libs textrecord)",
                       TEXTRECORD_CXX_COMPILER, TEXTRECORD_CXX_FLAGS,
                       TEXTRECORD_SOURCE_DIR "/tests/consumer/must_show.cpp", must_show.string(),
                       TEXTRECORD_PKG_CONFIG},
         .environment = search});
    ASSERT_EQ(built_must_show.status, 0) << built_must_show.out << built_must_show.err;
    // The shared library of a shared build, where pkg-config found it.
    fs::copy(must_show, prefix / TEXTRECORD_LIBDIR / "must_show");
    run_must_show(prefix / TEXTRECORD_LIBDIR / "must_show");
}

TEST(Consumer, AddSubdirectoryWithTheTestsOff) {
    TempDir scratch;
    build_and_run_example(scratch / "build", {"-DTEXTRECORD_SOURCE_DIR=" TEXTRECORD_SOURCE_DIR});
    build_and_run_must_show(scratch / "must_show",
                            {"-DTEXTRECORD_SOURCE_DIR=" TEXTRECORD_SOURCE_DIR});
    // Not the top-level project: no tests (no GoogleTest needed) and no
    // install rules of its own.
    const std::string cache = read_file(scratch / "build/CMakeCache.txt");
    EXPECT_NE(cache.find("TEXTRECORD_TESTS:BOOL=OFF\n"), std::string::npos);
    EXPECT_NE(cache.find("TEXTRECORD_INSTALL:BOOL=OFF\n"), std::string::npos);
}

// The README's library example is the program built above, word for word.
TEST(Consumer, ReadmeShowsTheExampleAsBuilt) {
    const std::string program = read_file(TEXTRECORD_SOURCE_DIR "/examples/consumer/pair_copy.cpp");
    std::string shown;
    std::size_t line_start = program.find("#include <cstdint>");
    ASSERT_NE(line_start, std::string::npos);
    while (line_start < program.size()) {
        const std::size_t line_end = program.find('\n', line_start) + 1;
        const std::string line = program.substr(line_start, line_end - line_start);
        shown += line == "\n" ? line : "    " + line;
        line_start = line_end;
    }
    const std::string readme = read_file(TEXTRECORD_SOURCE_DIR "/README.md");
    EXPECT_NE(readme.find(shown), std::string::npos) << shown;
}

}  // namespace
