// The steps of waveplot: its arguments, then each file read and drawn.
#include "plotter/waveplot.hpp"

#include "plotter/picture.hpp"
#include "textrecord/fixed_write.hpp"
#include "textrecord/units.hpp"
#include "textrecord/version.hpp"

namespace waveplot {
namespace {

// No connection or request of waveplot has a status variable: a failure
// ends the run with its diagnostic, so what the calls return is always 0.
constexpr textrecord::UnitNumber wave_file = 40;
constexpr textrecord::UnitNumber picture_file = 41;
constexpr textrecord::UnitNumber console_error = 0;

// One line of the picture, as it stands.
constexpr auto picture_line_layout = textrecord::make_layout(textrecord::TextField());
// A line of the program's own on standard error, starting with a blank as
// the other tools' lines do.
constexpr auto notice_layout =
    textrecord::make_layout(textrecord::Skip(1), textrecord::TextField());

// The statuses 2 and 65 are written out here by hand and have to stay equal to refused_arguments
// and foreign_input. Only the closing lines differ between platforms, so an option added above the
// split shows on both.
constexpr std::string_view usage =
    "Usage: waveplot [OPTION]... FILE...\n"
    "Draws each one-line wave file (the 53-column lines that cellseries and\n"
    "cellsplit write) as a picture, FILE.svg beside it: significant height,\n"
    "period and direction over time, and a wave rose of the directions by\n"
    "height class.\n"
    "\n"
    "Options, in any order with the files:\n"
    "  -o, --output=PICTURE  write the picture to PICTURE (one FILE only)\n"
    "  -h, --help            show this text and exit\n"
    "      --version         show the version and exit\n"
    "  --                    what follows are files, even if they start with -\n"
    "\n"
    "Exit status: 0 when every picture was written; 2 arguments refused; 65 a\n"
    "file holds a line that is not a one-line wave record, or no record (the\n"
    "pictures before it are kept, none is written for it or after it);\n"
#ifdef _WIN32
    "otherwise 3221225472 plus the number of the diagnostic that ended the run.\n"
    "See waveplot.txt, the manual, beside waveplot.exe.\n";
#else
    "otherwise the number of the diagnostic that ended the run. See waveplot(1).\n";
#endif

// Every refusal passes through here, so each leaves the request empty and carries status 2 and its
// text for standard error, with nothing for standard output.
Arguments refused(std::string_view why) {
    return {std::nullopt, refused_arguments, "",
            "waveplot: " + std::string(why) + " (see waveplot --help)\r\n"};
}

void notice(std::string_view text) {
    (void)textrecord::begin_fixed_write(console_error, notice_layout);
    (void)textrecord::fixed_write_item(text);
    (void)textrecord::end_fixed_write();
}

// Turns the finished picture text into records, one write for each line of it. The newline
// characters only mark where to cut and are not handed to the write.
void write_picture(std::string_view name, std::string_view picture) {
    (void)textrecord::connect_unit(picture_file, name, {.status = "replace"});
    // "a\n\nb\n" gives three writes, "a", an empty line and "b": a closing newline adds no fourth,
    // and an empty picture writes none.
    while (!picture.empty()) {
        const std::size_t end = picture.find('\n');
        (void)textrecord::begin_fixed_write(picture_file, picture_line_layout);
        (void)textrecord::fixed_write_item(picture.substr(0, end));
        (void)textrecord::end_fixed_write();
        // Without a newline left, substr above took the whole rest and all of it is removed here;
        // otherwise the newline goes too, or the loop would find it again at position 0 and never
        // end.
        picture.remove_prefix(end == std::string_view::npos ? picture.size() : end + 1);
    }
    textrecord::disconnect_unit(picture_file);
}

}  // namespace

// One pass collects files and options, and refusals inside it return at once. Help and version are
// answered only after the pass, so {"--help", "-x"} is refused, while {"--help"} needs no file.
Arguments read_arguments(const std::vector<std::string_view>& arguments) {
    Request request;
    bool files_only = false;
    bool help = false;
    bool version = false;
    for (std::size_t k = 0; k < arguments.size(); ++k) {
        const std::string_view argument = arguments[k];
        // The test for an empty argument must stand before argument[0], which an empty view does
        // not have. An empty argument and a lone "-" both count as file names.
        if (files_only || argument.empty() || argument[0] != '-' || argument == "-") {
            request.files.emplace_back(argument);
            continue;
        }
        std::optional<std::string_view> output;
        if (argument == "--") {
            files_only = true;
        } else if (argument == "--help" || argument == "-h") {
            help = true;
        } else if (argument == "--version") {
            version = true;
        } else if (argument == "--output" || argument == "-o") {
            if (k + 1 == arguments.size()) {
                return refused("option \"" + std::string(argument) + "\" needs a file name");
            }
            // The next argument is taken whatever it looks like, and advancing k keeps the loop
            // from reading it again: {"-o", "--version"} names a picture "--version".
            output = arguments[++k];
        } else if (argument.starts_with("--output=")) {
            output = argument.substr(9);
        } else if (argument.starts_with("-o")) {
            // Reached only when something follows the letter, as the exact "-o" is matched above:
            // "-oa.svg" gives "a.svg".
            output = argument.substr(2);
        } else {
            return refused("unknown option \"" + std::string(argument) + "\"");
        }
        if (output) {
            if (request.output) return refused("--output given twice");
            if (output->empty()) return refused("--output needs a file name");
            request.output = std::string(*output);
        }
    }
    if (help) return {std::nullopt, 0, std::string(usage), ""};
    if (version) {
        return {std::nullopt, 0, "waveplot " + std::string(textrecord::version) + "\n", ""};
    }
    if (request.files.empty()) return refused("no FILE to draw");
    if (request.output && request.files.size() > 1) {
        return refused("--output names one picture, but " + std::to_string(request.files.size()) +
                       " files are given");
    }
    return {request, 0, "", ""};
}

// The extension is kept, so "a.dat" becomes "a.dat.svg" and "a.txt" beside it gets a picture of
// its own.
std::string picture_name(std::string_view file) {
    return std::string(file) + ".svg";
}

// The result is a view into the characters of `file` and must not outlive them. Both kinds of
// slash end a directory on every platform.
std::string_view shown_name(std::string_view file) noexcept {
    const std::size_t slash = file.find_last_of("/\\");
    return slash == std::string_view::npos ? file : file.substr(slash + 1);
}

std::string foreign_line_message(std::string_view file, const ForeignLine& foreign) {
    std::string held = foreign.text;
    // When the columns hold only blanks the search returns npos, and adding 1 wraps it to 0, so
    // the whole text is erased and the message quotes "".
    held.erase(held.find_last_not_of(' ') + 1);
    const std::string where = foreign.first_column == foreign.last_column
                                  ? "column " + std::to_string(foreign.first_column)
                                  : "columns " + std::to_string(foreign.first_column) + "-" +
                                        std::to_string(foreign.last_column);
    return std::string(file) + " line " + std::to_string(foreign.line) +
           " is not a one-line wave record (" + where + ": \"" + held + "\")";
}

std::optional<std::string> draw_file(std::string_view file, std::string_view picture) {
    (void)textrecord::connect_unit(wave_file, file, {.status = "old"});
    const WaveSeries series = read_wave_series(wave_file);
    textrecord::disconnect_unit(wave_file);
    // Must come before the test for no records: a foreign line leaves the records dropped, and the
    // file would otherwise be reported as merely empty.
    if (series.foreign) return foreign_line_message(file, *series.foreign);
    if (series.records.empty()) return std::string(file) + " holds no one-line wave record";
    write_picture(picture, draw_picture(shown_name(file), series.records));
    return std::nullopt;
}

int draw_files(const Request& request) {
    for (const std::string& file : request.files) {
        // The conditional yields a temporary string that lives until draw_file has returned, long
        // enough for the view it receives. With --output, read_arguments has made sure there is
        // only one file to use the name.
        if (const auto refusal =
                draw_file(file, request.output ? *request.output : picture_name(file))) {
            notice("waveplot: " + *refusal);
            // Does not return, so the loop never goes on to the files after a refused one.
            textrecord::abandon_run(foreign_input);
        }
    }
    return 0;
}

}  // namespace waveplot
