// The reader object and the unitless line: records read from memory and
// from files with every failure given back with its place, numbers read
// from fixed columns, and lines rendered without a unit.
#include "textrecord/record_reader.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>

#include <cerrno>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <thread>

#include "support/fault_platform.hpp"
#include "support/test_support.hpp"
#include "textrecord/field.hpp"
#include "textrecord/fixed_read.hpp"
#include "textrecord/fixed_write.hpp"
#include "textrecord/free_read.hpp"
#include "textrecord/number.hpp"

namespace {

using namespace textrecord;
using test_support::TempDir;
using test_support::write_file;

// Columns 1 to 4 hold an integer, column 5 is passed over and columns 6 to 11 hold a real with two
// implied decimals. The line "  12  1234" thus gives 12 and, from " 1234" with no written point,
// 12.34.
constexpr auto number_layout = make_layout(IntField(4), Skip(1), FixedField(6, 2));

// Gives the exact value as hexadecimal text, so equal strings mean equal doubles. Unlike ==, this
// also tells -0.0 from 0.0, which the tests of signed zeros rely on.
std::string bits(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%a", value);
    return text;
}

// One reader runs through the whole text, and each read call takes the next record. The calls must
// therefore stay in the order of the lines.
TEST(RecordReader, FreeFormRecordsFromMemory) {
    // The first record fills four targets from two tokens: 3*2.5 stands for three values of 2.5,
    // and the D exponent makes 1000.
    RecordReader reader = RecordReader::from_text("3*2.5 1.0D+03\n1,,3\n5 / 7\n0.1 -0\n2.5e9 t\n",
                                                  cellseries_profile);
    float a = 0, b = 0, c = 0;
    double d = 0;
    ASSERT_TRUE(reader.read(a, b, c, d).ok());
    EXPECT_EQ(a, 2.5f);
    EXPECT_EQ(c, 2.5f);
    EXPECT_EQ(d, 1000.0);

    std::int32_t i = 0, j = 77, k = 0;
    ASSERT_TRUE(reader.read(i, j, k).ok());
    EXPECT_EQ(i, 1);
    EXPECT_EQ(j, 77);  // a null leaves the target as it was
    EXPECT_EQ(k, 3);

    std::int32_t m = 0, n = 88, o = 99;
    ASSERT_TRUE(reader.read(m, n, o).ok());
    EXPECT_EQ(m, 5);
    EXPECT_EQ(n, 88);  // after the slash, every target keeps its value
    EXPECT_EQ(o, 99);

    // A double target keeps the double the number rules build.
    double tenth = 0, zero = 1;
    ASSERT_TRUE(reader.read(tenth, zero).ok());
    EXPECT_EQ(bits(tenth), bits(0.1));
    EXPECT_EQ(bits(zero), bits(-0.0));  // cellseries keeps the sign of zero

    // A value written with an exponent wraps into 32 bits instead of failing: 2500000000 -
    // 4294967296 = -1794967296. Plain digits beyond the range are refused, as the case of
    // 2147483648 in the next test shows.
    std::int32_t wrapped = 0;
    double truth = 0;
    ASSERT_TRUE(reader.read(wrapped, truth).ok());
    EXPECT_EQ(wrapped, -1794967296);
    // The logical token t arrives in a numeric target as -1, not 1.
    EXPECT_EQ(truth, -1.0);

    // The end of the text is a third outcome beside success and failure: ok() is false, yet there
    // is no failure to look at.
    const ReadResult end = reader.read(i);
    EXPECT_TRUE(end.end_of_file());
    EXPECT_FALSE(end.ok());
    EXPECT_EQ(end.failure(), nullptr);
}

// Every case fails at the first or second item of its record, so the second target must still hold
// its starting value whichever item it was.
TEST(RecordReader, FailuresComeBackWithTheirPlace) {
    struct Case {
        const char* text;
        Diagnostic diagnostic;
        std::int64_t line;
        std::int32_t column;
        const char* token;
        const char* message;
    };
    const Case cases[] = {
        {"1.5\n2 O.5 3\n", Diagnostic::syntax, 2, 3, "O.5", R"(line 2: "O.5" is not a number)"},
        {"1 2147483648\n", Diagnostic::conversion, 1, 3, "2147483648",
         R"(line 1: "2147483648" cannot be read as an integer)"},
        {"\n\n  '12'\n", Diagnostic::conversion, 3, 3, "12",
         R"(line 3: the quoted text "12" cannot be read as an integer)"},
        {"7 *5\n", Diagnostic::syntax, 1, 3, "*5", R"(line 1: "*5" is not a number)"},
        {"7 12345678901234567890123456789012345678901234567890x\n", Diagnostic::syntax, 1, 3,
         "1234567890123456789012345678901234567890",
         R"(line 1: "1234567890123456789012345678901234567890..." is not a number)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        RecordReader reader = RecordReader::from_text(c.text, cellseries_profile);
        float first = 0;
        if (c.text[0] == '1' && c.text[1] == '.') {
            ASSERT_TRUE(reader.read(first).ok());
        }
        // The value 4444 occurs in no record, so finding it afterwards shows that nothing was
        // stored. Only the second target is checked, since most cases store a good first item in
        // the other.
        std::int32_t kept = 4444, second = 4444;
        const ReadResult result = reader.read(kept, second);
        ASSERT_NE(result.failure(), nullptr);
        EXPECT_FALSE(result.ok());
        EXPECT_FALSE(result.end_of_file());
        const Failure& failure = *result.failure();
        EXPECT_EQ(failure.diagnostic, c.diagnostic);
        EXPECT_EQ(failure.line, c.line);
        EXPECT_EQ(failure.column, c.column);
        EXPECT_EQ(failure.token, c.token);
        EXPECT_EQ(failure.message(), c.message);
        EXPECT_EQ(second, 4444);
    }

    // After a failure the reader goes on with the next line.
    RecordReader reader = RecordReader::from_text("1 x\n2 3\n", flipstd_profile);
    std::int32_t a = 0, b = 0;
    EXPECT_NE(reader.read(a, b).failure(), nullptr);
    // Items ahead of the failing one stay stored. The rest of the failed line is dropped, so the
    // next read begins at "2 3" and not at "x".
    EXPECT_EQ(a, 1);
    ASSERT_TRUE(reader.read(a, b).ok());
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 3);
}

TEST(RecordReader, ProfilesDecideTheLastLineAndTheTokens) {
    std::int32_t value = 4444;
    // flipstd's profile holds back a last line without a line feed.
    EXPECT_TRUE(RecordReader::from_text("12", flipstd_profile).read(value).end_of_file());
    EXPECT_TRUE(RecordReader::from_text("12", cellseries_profile).read(value).ok());
    EXPECT_EQ(value, 12);
    // A lone minus sign: 0 in flipstd, a syntax error in cellseries.
    EXPECT_TRUE(RecordReader::from_text("-\n", flipstd_profile).read(value).ok());
    // The target held 12 from the read before, so the 0 must have been stored by this one.
    EXPECT_EQ(value, 0);
    // The reader is a temporary that is gone at the end of this statement, while the result is
    // looked at afterwards. A result must therefore not depend on its reader still being there.
    const ReadResult strict = RecordReader::from_text("-\n", cellseries_profile).read(value);
    ASSERT_NE(strict.failure(), nullptr);
    EXPECT_EQ(strict.failure()->diagnostic, Diagnostic::syntax);
}

// Fixed and free reads share one position in the file: the first line is taken by columns, the
// second as free-form tokens, and the third request meets the end. The lines end in CR LF, which
// must not become part of a value.
TEST(RecordReader, FilesAreReadWholeOrTheFailureIsKept) {
    TempDir dir;
    const std::string path = (dir / "heights.dat").string();
    write_file(path, "  12  1234\r\n4 5\r\n");
    RecordReader reader = RecordReader::open(path, cellseries_profile);
    ASSERT_EQ(reader.open_failure(), nullptr);
    std::int32_t count = 0;
    float height = 0;
    ASSERT_TRUE(reader.read_fixed(number_layout, count, height).ok());
    EXPECT_EQ(count, 12);
    EXPECT_EQ(height, 12.34f);
    std::int32_t a = 0, b = 0;
    ASSERT_TRUE(reader.read(a, b).ok());
    EXPECT_EQ(b, 5);
    const ReadResult after = reader.read(a);
    const Failure* failure = after.failure();
    ASSERT_EQ(failure, nullptr);
    EXPECT_TRUE(after.end_of_file());

    // A failure in a file names it, as a unit's context line does.
    write_file(path, "1\n2 2147483648\n");
    RecordReader named = RecordReader::open(path, cellseries_profile);
    ASSERT_TRUE(named.read(a).ok());
    const ReadResult bad = named.read(a, b);
    ASSERT_NE(bad.failure(), nullptr);
    EXPECT_EQ(bad.failure()->message(),
              path + R"( line 2: "2147483648" cannot be read as an integer)");

    const std::string missing = (dir / "missing.dat").string();
    // Opening a missing file still returns a reader. It carries the failure, and later reads, free
    // or fixed, give the same diagnostic back instead of an end of file.
    RecordReader absent = RecordReader::open(missing, cellseries_profile);
    ASSERT_NE(absent.open_failure(), nullptr);
    EXPECT_EQ(absent.open_failure()->diagnostic, Diagnostic::file_not_found);
    // A search with rfind at position 0 tests for a prefix. What follows the parenthesis is the
    // system's own wording, which differs between platforms, so it is left out of the comparison.
    EXPECT_EQ(absent.open_failure()->message().rfind(missing + ": file not found (", 0), 0u);
    const ReadResult none = absent.read(a);
    ASSERT_NE(none.failure(), nullptr);
    EXPECT_EQ(none.failure()->diagnostic, Diagnostic::file_not_found);
    EXPECT_EQ(absent.read_fixed(number_layout, a, height).failure()->diagnostic,
              Diagnostic::file_not_found);
}

// The system's refusal of a read, as the platform reports it.
#ifdef _WIN32
constexpr int read_refused = ERROR_READ_FAULT;
#else
// The write test further down uses the same number for a refused write. Only the system's text for
// it is compared there, so one constant serves both.
constexpr int read_refused = EIO;
#endif

// The fault platform in place for one scope.
class ScopedFaults {
  public:
    // The constructor swaps in the platform made from faults_ and keeps the one that was in place,
    // so that scopes can nest.
    ScopedFaults() : previous_(set_platform(faults_.as_platform())) {}
    // The body of a destructor runs before the members are destroyed, so the former platform is
    // back while faults_ still exists.
    ~ScopedFaults() { set_platform(previous_); }
    // A copy would put the former platform back a second time, at the end of its own scope, and so
    // could undo a platform set in between.
    ScopedFaults(const ScopedFaults&) = delete;
    ScopedFaults& operator=(const ScopedFaults&) = delete;
    test_support::FaultPlatform& operator*() { return faults_; }

  private:
    // This member must stay declared before previous_. Members are initialised in the order of
    // declaration, and the initialiser of previous_ already calls as_platform() on this one.
    test_support::FaultPlatform faults_{system_platform()};
    Platform previous_;
};

TEST(RecordReader, ARefusedReadOfTheFileIsKept) {
    TempDir dir;
    const std::string path = (dir / "heights.dat").string();
    write_file(path, "1 2\n");
    ScopedFaults faults;
    (*faults).fail(test_support::Call::read, 1, read_refused);
    // The file exists, so the refusal comes from reading it. It shows at open_failure() before any
    // record is asked for, because open already reads the content.
    RecordReader reader = RecordReader::open(path, cellseries_profile);
    ASSERT_NE(reader.open_failure(), nullptr);
    EXPECT_EQ(reader.open_failure()->diagnostic, Diagnostic::read_error);
    EXPECT_EQ(
        reader.open_failure()->message(),
        path + ": error during read (" + system_platform().process.error_text(read_refused) + ")");
}

// A request with a status variable keeps its failure for the thread.
TEST(LastFailure, StatusVariablesKeepThePlace) {
    // Unit requests take no profile argument; they follow the profile in use, which this object
    // sets for the scope.
    const test_support::ScopedProfile profile_in_use(cellseries_profile);
    TempDir dir;
    const std::string file = (dir / "records.dat").string();
    write_file(file, "1.5 2.5\n1 O.5\n");
    ASSERT_EQ(connect_unit(10, file, {.status = "old"}), 0);
    // With this option a failing request returns its number to the caller. Without it the process
    // ends, as the child in the UnitRequests test shows.
    const RequestOptions status{.status_variable = true};
    float a = 0, b = 0;
    ASSERT_EQ(begin_free_read(10, status), 0);
    EXPECT_EQ(free_read_item(a), 0);
    EXPECT_EQ(free_read_item(b), 0);
    end_free_read();
    ASSERT_EQ(begin_free_read(10, status), 0);
    EXPECT_EQ(free_read_item(a), 0);
    EXPECT_EQ(free_read_item(b), 59);
    // The request is ended after a failed item too, before the next begins on the same unit. The
    // failure is fetched only afterwards, so it has to outlast the request.
    end_free_read();
    std::optional<Failure> failure = last_failure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->diagnostic, Diagnostic::syntax);
    EXPECT_EQ(failure->line, 2);
    EXPECT_EQ(failure->column, 3);
    EXPECT_EQ(failure->token, "O.5");
    EXPECT_EQ(failure->message(), file + R"( line 2: "O.5" is not a number)");
    // The end of the file is -1, no failure: the last one stays.
    ASSERT_EQ(begin_free_read(10, status), -1);
    EXPECT_EQ(last_failure()->token, "O.5");
    disconnect_unit(10);

    // Another thread has failures of its own, and none yet.
    bool other_has_one = true;
    // The thread is joined before the flag is read, so the two do not race. The flag starts as
    // true, so a false can only come from the thread itself.
    std::thread([&] { other_has_one = last_failure().has_value(); }).join();
    EXPECT_FALSE(other_has_one);

    // A connection and a write: the diagnostic's words with the unit and file.
    const std::string missing = (dir / "missing.dat").string();
    // Connecting reports in the same way: 29 is the number returned for file_not_found, and
    // last_failure() now holds this failure in place of the syntax error.
    EXPECT_EQ(connect_unit(11, missing, {.status = "old", .status_variable = true}), 29);
    EXPECT_EQ(last_failure()->diagnostic, Diagnostic::file_not_found);
    EXPECT_EQ(last_failure()->message(), "file not found, unit 11, file " + missing);
    const std::string out = (dir / "out.dat").string();
    ASSERT_EQ(connect_unit(12, out, {.status = "replace"}), 0);
    {
        // The faults are in place only from after the connection until after the request, so
        // opening and disconnecting unit 12 go through the platform that was there before.
        ScopedFaults faults;
        (*faults).fail(test_support::Call::write, 1, read_refused);
        ASSERT_EQ(begin_fixed_write(12, number_layout, status), 0);
        EXPECT_EQ(fixed_write_item(12), 0);
        // The item itself succeeds, and the refused write first shows here. A caller that checks
        // only fixed_write_item would miss it.
        EXPECT_EQ(end_fixed_write(), 38);
    }
    EXPECT_EQ(last_failure()->diagnostic, Diagnostic::write_error);
    EXPECT_EQ(last_failure()->message(), "error during write, unit 12, file " + out + " (" +
                                             system_platform().process.error_text(read_refused) +
                                             ")");
    disconnect_unit(12);
}

// A fixed field through each profile: the value or the failure.
TEST(FixedColumns, NumbersFromFields) {
    static constexpr auto int_layout = make_layout(IntField(6));
    static constexpr auto real_layout = make_layout(FixedField(6, 2));
    struct Case {
        const char* field;
        const Profile& profile;
        const char* real;  // through FixedField(6,2): the token with its point
        int real_status;
        std::int32_t integer;  // through IntField(6)
        int integer_status;
    };
    // With (6,2) a token without a point gets two decimals, so "  1234" is 12.34, but a written
    // point wins, as in " 12.5 ". Blanks inside a field are dropped: "- 1 2" is -12, or -.12 as a
    // real. An integer field cuts the fraction off, so 12.5 gives 12, and applies the exponent, so
    // 1234e1 gives 12340.
    const Case cases[] = {
        {"  1234", cellseries_profile, "12.34", 0, 1234, 0},
        {" 12.5 ", cellseries_profile, "12.5", 0, 12, 0},
        {"      ", cellseries_profile, "0", 0, 0, 0},
        {"", cellseries_profile, "0", 0, 0, 0},  // past the end of the line
        {"- 1 2", cellseries_profile, "-.12", 0, -12, 0},
        {"\t12 ", cellseries_profile, ".12", 0, 12, 0},
        {"  5", cellseries_profile, ".05", 0, 5, 0},
        // Implied decimals stand before the exponent.
        {"1234e1", cellseries_profile, "12.34e1", 0, 12340, 0},
        {"1.5D+2", cellseries_profile, "150", 0, 150, 0},
        {"  12a", cellseries_profile, "", 59, 0, 59},
        {"1,2", cellseries_profile, "", 59, 0, 59},
        {"T", cellseries_profile, "", 59, 0, 59},
        {"'1'", cellseries_profile, "", 59, 0, 59},
        {"3*1", cellseries_profile, "", 59, 0, 59},
        {"  -", cellseries_profile, "", 59, 0, 59},
        {"  -", flipstd_profile, "0", 0, 0, 0},
        {"1+-1", flipstd_profile, "", 64, 0, 64},
        {"999999", cellseries_profile, "9999.99", 0, 999999, 0},
        {"1e311", cellseries_profile, "", 64, 0, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("\"") + c.field + "\"");
        // The line feed is needed for the flipstd cases, since that profile holds back a last line
        // without one and the read would meet the end of the file.
        const std::string line = std::string(c.field) + "\n";
        double real = 4444;
        const ReadResult as_real =
            RecordReader::from_text(line, c.profile).read_fixed(real_layout, real);
        EXPECT_EQ(as_real.failure() ? number_of(as_real.failure()->diagnostic) : 0, c.real_status);
        if (c.real_status == 0) {
            // The expected token goes through decimal_value and is compared bit for bit, so the
            // field must give the same double as the token with its point written out.
            EXPECT_EQ(bits(real), bits(decimal_value(c.real).value));
        }
        std::int32_t integer = 4444;
        const ReadResult as_int =
            RecordReader::from_text(line, c.profile).read_fixed(int_layout, integer);
        EXPECT_EQ(as_int.failure() ? number_of(as_int.failure()->diagnostic) : 0, c.integer_status);
        if (c.integer_status == 0) {
            EXPECT_EQ(integer, c.integer);
        }
        if (c.integer_status != 0) {
            EXPECT_EQ(as_int.failure()->line, 1);
            // The column is that of the first character that is neither blank nor tab, not of the
            // character that spoils the number: for "  12a" strspn gives 2, so the column is 3
            // although the a stands in column 5.
            EXPECT_EQ(as_int.failure()->column,
                      static_cast<std::int32_t>(std::strspn(c.field, " \t") + 1));
        }
    }
}

TEST(FixedColumns, FieldsThatAreNoNumberAndLayoutsThatRestart) {
    static constexpr auto layout = make_layout(IntField(4), Skip(1), FixedField(6, 2));
    std::int32_t count = 0;
    float value = 0;
    const ReadResult bad = RecordReader::from_text("  12   O.25\n", cellseries_profile)
                               .read_fixed(layout, count, value);
    ASSERT_NE(bad.failure(), nullptr);
    EXPECT_EQ(bad.failure()->diagnostic, Diagnostic::syntax);
    // The column counts from the start of the line, not of the field: the real field begins at
    // column 6, two blanks follow, and the O stands at 8.
    EXPECT_EQ(bad.failure()->column, 8);
    EXPECT_EQ(bad.failure()->token, "O.25");
    EXPECT_EQ(bad.failure()->message(), R"(line 1: "O.25" is not a number)");
    EXPECT_EQ(count, 12);

    // A float target meets an IntField: the field does not take it.
    const ReadResult mismatch =
        RecordReader::from_text("12\n", cellseries_profile).read_fixed(layout, value);
    ASSERT_NE(mismatch.failure(), nullptr);
    EXPECT_EQ(mismatch.failure()->diagnostic, Diagnostic::type_mismatch);

    // Values past the layout go on through it on the next line; text fields too.
    static constexpr auto pairs = make_layout(Group(2)(IntField(3)));
    // Two fields of three columns serve three targets, so the third value comes from the second
    // line and the 4 after it is dropped. The text read then gets the third line, and the last
    // read finds nothing left.
    RecordReader reader = RecordReader::from_text("  1  2\n  3  4\n  5\n", flipstd_profile);
    std::int32_t a = 0, b = 0, c = 0;
    ASSERT_TRUE(reader.read_fixed(pairs, a, b, c).ok());
    EXPECT_EQ(c, 3);
    // The question marks show what the read overwrites: columns 1 and 2 of "  5" are blank, and
    // the two characters beyond the field's width are filled with blanks as well.
    std::string name(4, '?');
    static constexpr auto text = make_layout(TextField(2));
    ASSERT_TRUE(reader.read_fixed(text, name).ok());
    EXPECT_EQ(name, "    ");
    EXPECT_TRUE(reader.read_fixed(pairs, a).end_of_file());
}

// The unit path of the same fields: one request over a file, and the line a
// failed field puts before its diagnostic.
TEST(FixedColumns, UnitRequests) {
    const test_support::ScopedProfile profile_in_use(cellseries_profile);
    TempDir dir;
    const std::string file = (dir / "columns.dat").string();
    write_file(file, "  12  1234\r\n  -3   O.5\r\n");
    ASSERT_EQ(connect_unit(10, file, {.status = "old"}), 0);
    std::int32_t count = 0;
    double value = 0;
    ASSERT_EQ(begin_fixed_read(10, number_layout), 0);
    EXPECT_EQ(fixed_read_item(count), 0);
    EXPECT_EQ(fixed_read_item(value), 0);
    EXPECT_EQ(end_fixed_read(), 0);
    EXPECT_EQ(count, 12);
    // Compared with the double 12.34, which a value that had passed through single precision would
    // not equal.
    EXPECT_EQ(value, 12.34);
    disconnect_unit(10);

    // A double goes out by its exact value, as render_line gives it.
    const std::string written = (dir / "written.dat").string();
    ASSERT_EQ(connect_unit(12, written, {.status = "replace"}), 0);
    ASSERT_EQ(begin_fixed_write(12, number_layout), 0);
    EXPECT_EQ(fixed_write_item(12), 0);
    EXPECT_EQ(fixed_write_item(0.125), 0);
    EXPECT_EQ(end_fixed_write(), 0);
    disconnect_unit(12);
    // 12 fills four columns, one is skipped, and 0.12 is set to the right in six. The tie 0.125
    // goes down to 0.12 in this profile, and the line ends in CR LF.
    EXPECT_EQ(test_support::read_file(written), "  12   0.12\r\n");

    // A failure without a status variable ends the process, so this part runs in a child whose
    // error output and exit status are then compared.
    const test_support::Outcome outcome = test_support::run_in_child([&] {
        use_profile(cellseries_profile);
        (void)connect_unit(10, file, {.status = "old"});
        std::int32_t n = 0;
        float x = 0;
        for (int k = 0; k < 2; ++k) {
            (void)begin_fixed_read(10, number_layout);
            (void)fixed_read_item(n);
            (void)fixed_read_item(x);
            (void)end_fixed_read();
        }
        // Reached only if no request ended the process. The status 0 then differs from the
        // expected 59, so the test notices.
        _exit(0);
    });
    EXPECT_EQ(outcome.err, "textrec: " + file +
                               R"( line 2: "O.5" is not a number)"
                               "\r\n" +
                               "textrec: severe (59): free-form I/O syntax error, unit 10, file " +
                               file + "\r\n");
    EXPECT_EQ(outcome.status, 59);
}

TEST(RenderLine, TheLineOfAWriteRequestWithoutAUnit) {
    struct Case {
        const Profile& profile;
        std::int32_t count;
        float value;
        const char* line;
    };
    // The tie 0.125 becomes 0.12 in cellseries and 0.13 in flipstd. A number too wide for its
    // field fills it with asterisks: 12345 needs five columns of four, and 1000000.00 needs ten of
    // six. In flipstd -0.001 rounds to zero and loses its minus sign.
    const Case cases[] = {
        {cellseries_profile, 12, 0.125f, "  12   0.12"},
        {flipstd_profile, 12, 0.125f, "  12   0.13"},
        {flipstd_profile, 12345, -0.001f, "****   0.00"},
        {cellseries_profile, -3, 1.0e6f, "  -3 ******"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(render_line(c.profile, number_layout, c.count, c.value), c.line);
    }
    // A double by its exact value: 0.1 lies just above a tenth.
    static constexpr auto wide = make_layout(FixedField(20, 17), FixedField(5, 2));
    // The double nearest 0.1 is about 0.10000000000000000555, which rounds to a final 1 at 17
    // decimals. These 19 characters leave one blank in a field of 20.
    EXPECT_EQ(render_line(cellseries_profile, wide, 0.1, 0.125), " 0.10000000000000001 0.12");
    {
        // The call without a profile argument takes the profile in use, hence the scope around it.
        const test_support::ScopedProfile profile_in_use(cellseries_profile);
        EXPECT_EQ(render_line(number_layout, 12, 0.125f), "  12   0.12");
    }
    // Skips after the last field add nothing; values past the layout
    // start a new line.
    static constexpr auto pair = make_layout(IntField(4), Skip(1), IntField(4), Skip(1));
    EXPECT_EQ(render_line(flipstd_profile, pair, 12, -3), "  12   -3");
    // The third value finds both integer fields used and starts the layout again. CR LF stands
    // only between lines; the last has none, unlike a line written to a unit.
    EXPECT_EQ(render_line(flipstd_profile, pair, 1, 2, 3), "   1    2\r\n   3");
    EXPECT_EQ(render_line(flipstd_profile, pair), "");
    // A real value for an integer field throws here, whereas read_fixed gives the same kind of
    // mismatch back as a failure in its result.
    EXPECT_THROW((void)render_line(flipstd_profile, pair, 2.5f), std::invalid_argument);
    static constexpr auto skips = make_layout(IntField(2), Skip(3));
    // Each value uses the only field, so the layout restarts after the skip. Its three columns
    // leave no blanks at the end of the first line.
    EXPECT_EQ(render_line(flipstd_profile, skips, 1, 2), " 1\r\n 2");
}

}  // namespace
