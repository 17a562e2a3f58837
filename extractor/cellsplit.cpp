// cellsplit's steps: the command line, the one pass over the
// selected-heights file, and the cells' files, which appear whole at the
// end of a run that read the file without a failure.
#include "extractor/cellsplit.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <limits>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_set>
#include <vector>

#include "plotter/waveplot.hpp"
#include "textrecord/platform.hpp"
#include "textrecord/textrecord.hpp"
#include "textrecord/version.hpp"

namespace cellseries {

namespace {

using namespace textrecord;
using Clock = std::chrono::steady_clock;

constexpr UnitNumber selected_heights = 10;
// A diagnostic about a cell's file names unit 12, as cellseries' diagnostics
// about its one-line file do.
constexpr UnitNumber one_line_file = 12;

// Lines wait in memory, per cell, until this much is held for the cell; then
// they go to its file with one open, one write and one close, so that any
// number of cells needs one open file at a time.
constexpr std::size_t cell_buffer_limit = 64 * 1024;
// All cells together hold no more than this in memory: past it every
// cell's lines go to its file and the memory is given back.
constexpr std::size_t all_buffers_limit = 4 * 1024 * 1024;

// How often the time is looked at for the progress line, in records.
constexpr std::int64_t progress_every = 4096;
constexpr auto progress_after = std::chrono::milliseconds(500);
constexpr auto progress_redraw = std::chrono::milliseconds(100);

std::string with_thousands(std::int64_t number) {
    std::string digits = std::to_string(number < 0 ? -number : number);
    for (auto at = static_cast<std::ptrdiff_t>(digits.size()) - 3; at > 0; at -= 3) {
        digits.insert(static_cast<std::size_t>(at), 1, ',');
    }
    return number < 0 ? "-" + digits : digits;
}

std::string fixed_decimals(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// Every such line may hold a name or a value from the command line: shown
// escaped, so that a stray byte in it is seen, not obeyed by the terminal.
void say_on_standard_error(std::string_view text) {
    write_standard_error("cellsplit: " + textrecord::shown_text(text) + "\r\n");
}

// ---- The command line ---------------------------------------------------

constexpr std::string_view usage =
    "Usage: cellsplit --year YY --orientation DEG [OPTION]... FILE\n"
    "Reads a selected-heights file of the VORLUND wave model once and writes\n"
    "every cell's wave heights, periods and directions, one line per time step,\n"
    "to a file of the cell's own: the lines cellseries appends to oneline.dat\n"
    "for that cell, with no limit on the records read. Options may stand before\n"
    "or after FILE, as --name=value or --name value; their values are read as\n"
    "cellseries reads its answers.\n"
    "\n"
    "  --year YY            year written into every line (required)\n"
    "  --orientation DEG    grid orientation, as cellseries asks it (required)\n"
    "  --cell I,J           a cell to write; give it once per cell (default:\n"
    "                       every cell with a record inside the window)\n"
    "  --window START,END   time stamps to copy, both ends included (default:\n"
    "                       every stamp); reading stops at the first stamp after\n"
    "  --output PATTERN     each cell's file, {i} and {j} standing for the cell\n"
    "                       (default oneline_{i}_{j}.dat)\n"
    "  --append             append to cells' files that exist, as cellseries\n"
    "                       appends to oneline.dat\n"
    "  --list               write no file; list each cell (i j records\n"
    "                       first-stamp last-stamp) on standard output\n"
    "  --plot               draw each cell's file as a picture beside it,\n"
    "                       FILE.svg, as waveplot draws it\n"
    "  --quiet              no progress line and no summary\n"
    "  --help, -h           show this text and exit\n"
    "  --version            show the version and exit\n"
    "\n"
    "Without --append no cell's file may exist yet, and the files appear whole\n"
    "when the whole file has been read, or not at all. Lines wait in memory,\n"
    "at most 64 KiB a cell and 4 MiB in all, so any number of cells needs one\n"
    "open file at a time.\n"
    "\n"
    "Exit status: 0 when every file was written; 1 when a cell given with\n"
    "--cell, or without --cell the window, had no record; 2 when the command\n"
    "line was refused or a cell's file is in the way; 65 when the stamps go\n"
    "backwards, or --plot meets a line that is not a one-line wave record;"
#ifdef _WIN32
    " otherwise 3221225472 plus the number of the diagnostic that\n"
    "ended the run. See cellsplit.txt, the manual, beside cellsplit.exe.\n";
#else
    " otherwise the number of the diagnostic that ended the run.\n"
    "See cellsplit(1).\n";
#endif

int refuse(std::string_view text) {
    say_on_standard_error(std::string(text) + " (see cellsplit --help)");
    return refused_status;
}

// Reads an option's value as the matching answer is read at cellseries'
// prompt; false, after the refusal, when those rules refuse it.
bool read_value(std::string_view option, std::string_view text,
                std::initializer_list<FreeTarget> targets, std::string_view wanted, int& status) {
    const int read = free_read_text(text, cellseries_profile, targets);
    if (read == 0) return true;
    std::string why;
    switch (read) {
        case number_of(Diagnostic::end_of_file):
            why = "gives too few values";
            break;
        case number_of(Diagnostic::syntax):
            why = "holds something that is not a number";
            break;
        default:
            why = "holds a value that cannot be read";
            break;
    }
    status = refuse(std::string(option) + " \"" + std::string(text) + "\" " + why + " (" +
                    std::string(wanted) + " wanted, read as at the cellseries prompt)");
    return false;
}

bool has_cell_places(std::string_view pattern) {
    return pattern.find("{i}") != std::string_view::npos &&
           pattern.find("{j}") != std::string_view::npos;
}

}  // namespace

ReadCommandLine read_command_line(int argc, const char* const* argv) {
    ReadCommandLine read;
    SplitRequest& request = read.request;
    const std::span<const char* const> arguments(argv + 1, static_cast<std::size_t>(argc - 1));
    // Help and the version are answered wherever they stand.
    for (const std::string_view argument : arguments) {
        if (argument == "--") break;
        if (argument == "--help" || argument == "-h" || argument == "/?") {
            read.status = write_standard_output(usage) ? 0 : 1;
            return read;
        }
        if (argument == "--version") {
            read.status =
                write_standard_output(std::string("cellsplit ") + std::string(version) + "\n") ? 0
                                                                                               : 1;
            return read;
        }
    }
    bool year_given = false;
    bool orientation_given = false;
    bool file_given = false;
    bool options_ended = false;
    for (std::size_t at = 0; at < arguments.size(); ++at) {
        const std::string_view argument = arguments[at];
        if (options_ended || argument.size() < 2 || argument.substr(0, 2) != "--") {
            if (argument.size() > 1 && argument[0] == '-' && !options_ended) {
                read.status = refuse("unknown option \"" + std::string(argument) + "\"");
                return read;
            }
            if (file_given) {
                read.status = refuse("one FILE only, but \"" + std::string(argument) +
                                     "\" follows \"" + request.file + "\"");
                return read;
            }
            request.file = argument;
            file_given = true;
            continue;
        }
        if (argument == "--") {
            options_ended = true;
            continue;
        }
        const std::size_t equals = argument.find('=');
        const std::string_view name = argument.substr(0, equals);
        auto is = [&](std::string_view option) { return name == option; };
        const bool flag = is("--append") || is("--list") || is("--quiet") || is("--plot");
        const bool takes_value =
            is("--year") || is("--orientation") || is("--cell") || is("--window") || is("--output");
        if (!flag && !takes_value) {
            read.status = refuse("unknown option \"" + std::string(argument) + "\"");
            return read;
        }
        if (flag) {
            if (equals != std::string_view::npos) {
                read.status = refuse(std::string(name) + " takes no value");
                return read;
            }
            if (is("--append")) request.append = true;
            if (is("--list")) request.list = true;
            if (is("--quiet")) request.quiet = true;
            if (is("--plot")) request.plot = true;
            continue;
        }
        std::string_view value;
        if (equals != std::string_view::npos) {
            value = argument.substr(equals + 1);
        } else if (at + 1 < arguments.size()) {
            value = arguments[++at];
        } else {
            read.status = refuse(std::string(name) + " needs a value");
            return read;
        }
        int status = 0;
        if (is("--year")) {
            if (!read_value(name, value, {&request.answers.year}, "an integer", status)) {
                read.status = status;
                return read;
            }
            year_given = true;
        } else if (is("--orientation")) {
            if (!read_value(name, value, {&request.answers.orientation}, "a real number", status)) {
                read.status = status;
                return read;
            }
            orientation_given = true;
        } else if (is("--cell")) {
            std::int32_t i = 0;
            std::int32_t j = 0;
            if (!read_value(name, value, {&i, &j}, "two integers I,J", status)) {
                read.status = status;
                return read;
            }
            if (std::find(request.cells.begin(), request.cells.end(), std::pair{i, j}) ==
                request.cells.end()) {
                request.cells.emplace_back(i, j);
            }
        } else if (is("--window")) {
            if (!read_value(name, value, {&request.answers.start_stamp, &request.answers.end_stamp},
                            "two integers START,END", status)) {
                read.status = status;
                return read;
            }
            request.window_given = true;
        } else {
            if (!has_cell_places(value)) {
                read.status = refuse("--output \"" + std::string(value) +
                                     "\" needs both {i} and {j}, one file per cell");
                return read;
            }
            request.pattern = value;
        }
    }
    if (!file_given) {
        read.status = refuse("no FILE given: name the selected-heights file to read");
        return read;
    }
    if (request.list && request.plot) {
        read.status = refuse("--plot draws the cells' files, which --list does not write");
        return read;
    }
    // A list chooses cells; it writes no line, so it needs neither.
    if (!request.list && (!year_given || !orientation_given)) {
        read.status = refuse(std::string(!year_given ? "--year" : "--orientation") +
                             " is required (as cellseries asks for it)");
        return read;
    }
    return read;
}

namespace {

// ---- The cells and their files -----------------------------------------

std::uint64_t cell_key(std::int32_t i, std::int32_t j) noexcept {
    return (std::uint64_t{static_cast<std::uint32_t>(i)} << 32) | static_cast<std::uint32_t>(j);
}

std::string cell_file_name(std::string_view pattern, std::int32_t i, std::int32_t j) {
    std::string name;
    for (std::size_t at = 0; at < pattern.size();) {
        if (pattern.substr(at, 3) == "{i}") {
            name += std::to_string(i);
            at += 3;
        } else if (pattern.substr(at, 3) == "{j}") {
            name += std::to_string(j);
            at += 3;
        } else {
            name += pattern[at++];
        }
    }
    return name;
}

bool file_exists(const std::string& name) {
    return platform().names.info(name).error == 0;
}

struct Cell {
    std::int32_t i = 0;
    std::int32_t j = 0;
    std::string name;                // the cell's file
    std::string temp;                // without --append: the file beside it, once made
    std::string lines;               // lines waiting for the file
    bool opened = false;             // the run has put something in a file for it
    bool created = false;            // with --append: the run made the file
    bool renamed = false;            // without --append: the file has taken its name
    std::int64_t original_size = 0;  // with --append: what the file held before

    // The direction as cellseries, run for this cell alone, would hold it:
    // its fold is stored back only on the cell's own records. Taken afresh
    // from the last direction read when a record has assigned one since.
    float direction = 0.0f;
    std::uint64_t direction_read = std::numeric_limits<std::uint64_t>::max();

    std::int64_t records = 0;  // inside the window
    std::int32_t first_stamp = 0;
    std::int32_t last_stamp = 0;
};

// The cells by their key, looked up once per record: open addressing over
// a table of a power of two, never more than half full.
class CellIndex {
  public:
    Cell* find(std::uint64_t key) const noexcept {
        if (slots_.empty()) return nullptr;
        for (std::size_t at = slot_of(key);; at = (at + 1) & (slots_.size() - 1)) {
            const Slot& slot = slots_[at];
            if (slot.cell == nullptr || slot.key == key) return slot.cell;
        }
    }

    void add(std::uint64_t key, Cell* cell) {
        if ((count_ + 1) * 2 > slots_.size()) {
            std::vector<Slot> old = std::move(slots_);
            slots_.assign(old.empty() ? 64 : old.size() * 2, Slot{});
            shift_ = 64 - std::countr_zero(slots_.size());
            for (const Slot& slot : old) {
                if (slot.cell != nullptr) place(slot);
            }
        }
        place({key, cell});
        ++count_;
    }

  private:
    struct Slot {
        std::uint64_t key = 0;
        Cell* cell = nullptr;
    };

    std::size_t slot_of(std::uint64_t key) const noexcept {
        return static_cast<std::size_t>((key * 0x9e3779b97f4a7c15u) >> shift_);
    }

    void place(const Slot& slot) noexcept {
        std::size_t at = slot_of(slot.key);
        while (slots_[at].cell != nullptr) at = (at + 1) & (slots_.size() - 1);
        slots_[at] = slot;
    }

    std::vector<Slot> slots_;
    int shift_ = 58;
    std::size_t count_ = 0;
};

class Splitter {
  public:
    explicit Splitter(const SplitRequest& request) : request_(request) {}

    int run();

    // The run ends early (a failed read, a refusal, a console event): the
    // files are thrown away, or with --append what was read goes to them.
    void end_early(EarlyEnd how);

  private:
    Cell* cell_for(std::int32_t i, std::int32_t j);
    Cell& add_cell(std::int32_t i, std::int32_t j);
    void copy(Cell& cell, const HeightRecord& record);
    void write_out(Cell& cell, bool last, bool start_flush = false);
    void write_all_out();
    [[noreturn]] void fail_on(const Cell& cell, Diagnostic diagnostic, int error);
    void check_order(std::int32_t stamp);
    [[noreturn]] void refuse_backwards(std::int32_t stamp);
    void take_back_appended();
    void show_progress(Clock::time_point now);
    void clear_progress();
    [[noreturn]] void let_an_event_in();
    int finish();
    int draw_cells();
    std::string summary(double seconds) const;

    const SplitRequest& request_;
    std::deque<Cell> cells_;
    CellIndex by_key_;
    std::unordered_set<std::string> names_;
    std::size_t held_ = 0;  // the memory the cells' lines hold

    WaveLineWriter line_writer_{active_profile().halfway};
    HeightRecord record_;
    std::int32_t previous_stamp_ = 0;
    std::int64_t records_read_ = 0;
    std::int64_t lines_written_ = 0;
    float last_direction_ = 0.0f;
    std::uint64_t directions_read_ = 0;

    Clock::time_point started_ = Clock::now();
    bool progress_wanted_ = false;
    std::optional<Clock::time_point> drawn_at_;
    std::size_t drawn_length_ = 0;
    std::int64_t file_size_ = 0;

    bool taken_back_ = false;

    // A console event ends the run on a thread of its own. The main thread
    // holds `files_` while it makes, writes or renames a cell's file or adds
    // a cell, and stops at the next record once an event is waiting, so
    // that the event's thread finds the cells whole.
    std::timed_mutex files_;
    std::atomic<bool> event_waiting_{false};
    std::atomic<bool> stopped_for_event_{false};
};

Splitter* splitter_in_run = nullptr;

void end_early_hook(EarlyEnd how) {
    if (splitter_in_run != nullptr) splitter_in_run->end_early(how);
}

// A direction no record can give: free-form reading gives only numbers. It
// stands in the record before each read, so a direction left unassigned
// is told from one given.
constexpr std::uint32_t unassigned_bits = 0x7fc0dead;

Cell* Splitter::cell_for(std::int32_t i, std::int32_t j) {
    if (Cell* const found = by_key_.find(cell_key(i, j))) return found;
    if (!request_.cells.empty()) return nullptr;
    return &add_cell(i, j);
}

Cell& Splitter::add_cell(std::int32_t i, std::int32_t j) {
    std::unique_lock held(files_);
    Cell& cell = cells_.emplace_back();
    cell.i = i;
    cell.j = j;
    by_key_.add(cell_key(i, j), &cell);
    if (request_.list) return cell;
    cell.name = cell_file_name(request_.pattern, i, j);
    held.unlock();
    if (!names_.insert(cell.name).second) {
        say_on_standard_error("cells " + std::to_string(i) + " " + std::to_string(j) +
                              " and another share the file " + cell.name + " under --output \"" +
                              request_.pattern + "\"; nothing written");
        abandon_run(refused_status);
    }
    if (!request_.append && file_exists(cell.name)) {
        say_on_standard_error(cell.name + " exists (the file of cell " + std::to_string(i) + " " +
                              std::to_string(j) +
                              "); give --append to add to it, or move it away; nothing written");
        abandon_run(refused_status);
    }
    return cell;
}

void Splitter::fail_on(const Cell& cell, Diagnostic diagnostic, int error) {
    write_standard_error("textrec: " + platform().process.error_text(error) + "\r\n");
    // The cell's file as the user knows it, not the temporary one beside it.
    const std::string name = platform().names.full_path(cell.name);
    issue_diagnostic(diagnostic, Severity::severe, one_line_file, name);
    std::abort();  // a severe diagnostic does not come back
}

// Writes `lines` at the end of the open file, which stood `at` bytes long.
// 0, or the system's error; a write cut short is taken back to the end of
// its last whole line, so the file holds whole lines only.
int put_lines(const Platform& system, Handle handle, std::int64_t at, std::string_view lines) {
    std::size_t done = 0;
    while (done < lines.size()) {
        const Result<std::size_t> put =
            system.files.write(handle, {lines.data() + done, lines.size() - done});
        // The platform reports a write that moved nothing as refused.
        if (put.error == 0) {
            done += put.value;
            continue;
        }
        const std::size_t line_end = lines.substr(0, done).rfind('\n');
        const auto whole = line_end == std::string_view::npos ? 0 : line_end + 1;
        if (whole < done) system.files.truncate(handle, at + static_cast<std::int64_t>(whole));
        return put.error;
    }
    return 0;
}

// One open, one write (as many as the system needs) and one close; with
// `start_flush` the flush to disk started, the last time for a cell the
// flush waited for. A failure closes the file first, so that it can be
// taken away.
void Splitter::write_out(Cell& cell, bool last, bool start_flush) {
    if (cell.lines.empty() && !((last || start_flush) && cell.opened)) return;
    const std::lock_guard held(files_);
    const Platform system = platform();
    Handle handle = -1;
    auto fail = [&](Diagnostic diagnostic, int error) {
        if (handle >= 0) system.files.close(handle);
        fail_on(cell, diagnostic, error);
    };
    std::int64_t at = 0;
    if (!cell.opened && !request_.append) {
        const Result<Handle> made = system.names.make_temp_beside(cell.name, cell.temp);
        if (made.error != 0) {
            cell.temp.clear();
            fail(Diagnostic::open_failure, made.error);
        }
        handle = made.value;
        cell.opened = true;
    } else {
        const std::string& name = request_.append ? cell.name : cell.temp;
        if (request_.append && !cell.opened) cell.created = !file_exists(name);
        const Result<Handle> opened =
            system.names.open(name, {.write = true, .create = request_.append});
        if (opened.error != 0) fail(Diagnostic::open_failure, opened.error);
        handle = opened.value;
        const Result<std::int64_t> end = system.files.seek_end(handle);
        if (end.error != 0) fail(Diagnostic::write_error, end.error);
        at = end.value;
        if (!cell.opened) cell.original_size = end.value;
        cell.opened = true;
    }
    const int error = put_lines(system, handle, at, cell.lines);
    // Written or refused, these lines are done with: a run that fails
    // here does not try them again.
    cell.lines.clear();
    if (error != 0) fail(Diagnostic::write_error, error);
    if (start_flush) system.files.start_flush(handle);
    if (last) {
        if (const int flushed = system.files.sync(handle); flushed != 0) {
            fail(Diagnostic::write_error, flushed);
        }
    }
    if (const int closed = system.files.close(handle); closed != 0) {
        handle = -1;
        fail_on(cell, Diagnostic::write_error, closed);
    }
}

void Splitter::write_all_out() {
    for (Cell& cell : cells_) {
        write_out(cell, false);
        std::string().swap(cell.lines);
    }
    held_ = 0;
}

void Splitter::copy(Cell& cell, const HeightRecord& record) {
    if (cell.direction_read != directions_read_) {
        cell.direction = last_direction_;
        cell.direction_read = directions_read_;
    }
    cell.direction = fold_direction(cell.direction);
    const std::size_t had = cell.lines.capacity();
    line_writer_.append(request_.answers, record, cell.direction, cell.lines);
    ++lines_written_;
    held_ += cell.lines.capacity() - had;
    if (cell.lines.size() >= cell_buffer_limit) write_out(cell, false);
    if (held_ > all_buffers_limit) write_all_out();
}

void Splitter::check_order(std::int32_t stamp) {
    if (records_read_ > 0 && stamp < previous_stamp_) refuse_backwards(stamp);
    previous_stamp_ = stamp;
}

// With --append the files go back to what they held: a file read wrongly
// has no line worth keeping.
void Splitter::take_back_appended() {
    taken_back_ = true;
    if (!request_.append) return;
    const Platform system = platform();
    for (Cell& cell : cells_) {
        cell.lines.clear();
        if (!cell.opened) continue;
        if (cell.created) {
            system.names.remove(cell.name);
            continue;
        }
        const Result<Handle> opened = system.names.open(cell.name, {.write = true});
        if (opened.error != 0) continue;
        system.files.truncate(opened.value, cell.original_size);
        system.files.close(opened.value);
    }
}

void Splitter::refuse_backwards(std::int32_t stamp) {
    clear_progress();
    const std::int64_t line = unit_reading(selected_heights).lines;
    say_on_standard_error(request_.file + " line " + std::to_string(line) + ": stamp " +
                          std::to_string(stamp) + " comes after stamp " +
                          std::to_string(previous_stamp_) +
                          ", so the stamps go backwards and the file is not what it seems "
                          "(decimal commas, as in 1,37, turn every value into two); "
                          "nothing written");
    take_back_appended();
    abandon_run(stamps_backwards_status);
}

void Splitter::end_early(EarlyEnd how) {
    bool cells_whole = true;
    if (how == EarlyEnd::event) {
        // The main thread stops at the end of a record. One held up longer
        // (a read that waits on a pipe) does not keep the run from ending:
        // its temporary files still go, but lines it holds for --append do
        // not, as it may be adding to them.
        event_waiting_ = true;
        const auto until = Clock::now() + std::chrono::seconds(1);
        while (!stopped_for_event_ && Clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        cells_whole = stopped_for_event_;
        // Kept: a main thread that did not stop makes no file after this.
        if (!files_.try_lock_for(std::chrono::seconds(1))) return;
    }
    clear_progress();
    const Platform system = platform();
    if (!request_.append) {
        for (Cell& cell : cells_) {
            if (!cell.temp.empty()) system.names.remove(cell.temp);
            // Renamed already, at the end: without --append no file stood
            // there before.
            if (cell.renamed) system.names.remove(cell.name);
        }
        return;
    }
    if (!cells_whole) return;
    // Lines of records read go to the files, as cellseries appends them as
    // they come; a cell whose write failed has none left to give.
    if (taken_back_) return;
    for (Cell& cell : cells_) {
        if (cell.lines.empty()) continue;
        const Result<Handle> opened = system.names.open(cell.name, {.write = true, .create = true});
        if (opened.error != 0) continue;
        const Result<std::int64_t> end = system.files.seek_end(opened.value);
        if (end.error == 0) put_lines(system, opened.value, end.value, cell.lines);
        system.files.close(opened.value);
        cell.lines.clear();
    }
}

void Splitter::let_an_event_in() {
    stopped_for_event_ = true;
    for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

void Splitter::show_progress(Clock::time_point now) {
    if (now - started_ < progress_after) return;
    if (drawn_at_ && now - *drawn_at_ < progress_redraw) return;
    drawn_at_ = now;
    const double seconds = std::chrono::duration<double>(now - started_).count();
    const std::int64_t bytes = unit_reading(selected_heights).bytes;
    std::string line = "cellsplit: ";
    if (file_size_ > 0) {
        line += std::to_string(std::min<std::int64_t>(100, bytes * 100 / file_size_)) + "% of " +
                fixed_decimals(static_cast<double>(file_size_) / 1e6, 1) + " MB";
    } else {
        line += fixed_decimals(static_cast<double>(bytes) / 1e6, 1) + " MB";
    }
    line += " read, " + with_thousands(records_read_) + " records, " +
            with_thousands(static_cast<std::int64_t>(cells_.size())) + " cells, " +
            fixed_decimals(static_cast<double>(bytes) / 1e6 / seconds, 1) + " MB/s";
    const std::size_t length = line.size();
    if (length < drawn_length_) line.append(drawn_length_ - length, ' ');
    drawn_length_ = length;
    write_standard_error("\r" + line);
}

void Splitter::clear_progress() {
    if (drawn_length_ == 0) return;
    write_standard_error("\r" + std::string(drawn_length_, ' ') + "\r");
    drawn_length_ = 0;
}

// Whether the file's last line has no line end: it was read all the same,
// but a model still writing the file may not have finished it.
bool ends_without_line_end(const std::string& file) {
    const Platform system = platform();
    const Result<Handle> opened = system.names.open(file, {});
    if (opened.error != 0) return false;
    bool unterminated = false;
    const Result<std::int64_t> end = system.files.seek_end(opened.value);
    if (end.error == 0 && end.value > 0 &&
        system.files.seek_to(opened.value, end.value - 1).error == 0) {
        char last = '\n';
        const Result<std::size_t> got = system.files.read(opened.value, {&last, 1});
        unterminated = got.error == 0 && got.value == 1 && last != '\n';
    }
    system.files.close(opened.value);
    return unterminated;
}

std::string Splitter::summary(double seconds) const {
    std::int64_t cells = 0;
    std::int64_t files = 0;
    for (const Cell& cell : cells_) {
        if (cell.records == 0) continue;
        ++cells;
        if (cell.opened) ++files;
    }
    std::string line = with_thousands(records_read_) + " records, " + with_thousands(cells) +
                       (cells == 1 ? " cell, " : " cells, ");
    if (!request_.list) {
        line += with_thousands(lines_written_) +
                (lines_written_ == 1 ? " line in " : " lines in ") + with_thousands(files) +
                (files == 1 ? " file, " : " files, ");
    }
    return line + fixed_decimals(seconds, 2) + " s";
}

std::string stamp_text(const Cell& cell, std::int32_t stamp) {
    return cell.records == 0 ? std::string("-") : std::to_string(stamp);
}

int Splitter::finish() {
    int status = 0;
    if (!request_.list) {
        // Every file's last lines first, each file's flush to disk started,
        // then each flush waited for: the disk takes them all at once.
        for (Cell& cell : cells_) write_out(cell, false, true);
        for (Cell& cell : cells_) write_out(cell, true);
        const Platform system = platform();
        std::unique_lock held(files_);
        for (Cell& cell : cells_) {
            if (cell.temp.empty()) continue;
            if (const int error = system.names.rename(cell.temp, cell.name); error != 0) {
                held.unlock();
                fail_on(cell, Diagnostic::write_error, error);
            }
            cell.temp.clear();
            cell.renamed = true;
        }
        held.unlock();
        // Each directory once: the names of the files are on disk too.
        std::unordered_set<std::string> directories;
        for (const Cell& cell : cells_) {
            if (!cell.opened) continue;
            const std::size_t slash = cell.name.find_last_of(
#ifdef _WIN32
                "/\\:"
#else
                "/"
#endif
            );
            const std::string directory =
                slash == std::string::npos ? std::string() : cell.name.substr(0, slash + 1);
            if (directories.insert(directory).second) system.names.sync_directory_of(cell.name);
        }
        if (request_.plot) status = draw_cells();
    }
    const std::string_view where = request_.window_given ? " inside the window" : "";
    bool any = false;
    for (const Cell& cell : cells_) {
        if (cell.records > 0) {
            any = true;
        } else {
            say_on_standard_error("cell " + std::to_string(cell.i) + " " + std::to_string(cell.j) +
                                  " has no record in " + request_.file + std::string(where) +
                                  (request_.list ? "" : "; no file for it"));
            status = no_record_status;
        }
    }
    if (!any && request_.cells.empty()) {
        say_on_standard_error(request_.file + " holds no record" + std::string(where));
        status = no_record_status;
    }
    if (request_.list) {
        std::vector<const Cell*> listed;
        for (const Cell& cell : cells_) {
            if (cell.records > 0) listed.push_back(&cell);
        }
        std::sort(listed.begin(), listed.end(), [](const Cell* a, const Cell* b) {
            return std::pair{a->i, a->j} < std::pair{b->i, b->j};
        });
        std::string text = "i j records first-stamp last-stamp\r\n";
        for (const Cell* cell : listed) {
            text += std::to_string(cell->i) + " " + std::to_string(cell->j) + " " +
                    std::to_string(cell->records) + " " + stamp_text(*cell, cell->first_stamp) +
                    " " + stamp_text(*cell, cell->last_stamp) + "\r\n";
        }
        if (!write_standard_output(text)) {
            say_on_standard_error("standard output refused the list");
            if (status == 0) status = no_record_status;
        }
    }
    return status;
}

// Each cell's picture, once its file holds its lines under its name. A
// file appended to may hold lines of another kind from before: that cell
// gets no picture, the others still do, and the run says so (65).
int Splitter::draw_cells() {
    int status = 0;
    for (const Cell& cell : cells_) {
        if (!cell.opened) continue;
        if (const auto refusal =
                waveplot::draw_file(cell.name, waveplot::picture_name(cell.name))) {
            say_on_standard_error(*refusal + "; no picture for it");
            status = no_picture_status;
        }
    }
    return status;
}

int Splitter::run() {
    for (const auto& [i, j] : request_.cells) add_cell(i, j);
    (void)connect_unit(selected_heights, request_.file, {.status = "old"});
    if (const auto stamp = unit_file_stamp(selected_heights)) file_size_ = stamp->size;
    progress_wanted_ = !request_.quiet && standard_error_is_terminal();
    std::uint32_t unassigned = unassigned_bits;
    const float unassigned_direction = std::bit_cast<float>(unassigned);
    auto in_order = [this](std::int32_t stamp) { check_order(stamp); };
    bool read_to_end = false;
    for (;;) {
        if (event_waiting_.load(std::memory_order_relaxed)) let_an_event_in();
        record_.direction = unassigned_direction;
        if (!read_record(selected_heights, record_, in_order)) {
            read_to_end = true;
            break;
        }
        ++records_read_;
        if (std::bit_cast<std::uint32_t>(record_.direction) == unassigned) {
            record_.direction = last_direction_;
        } else {
            last_direction_ = record_.direction;
            ++directions_read_;
        }
        if (progress_wanted_ && records_read_ % progress_every == 0) show_progress(Clock::now());
        const WindowPlace place = window_place(request_.answers, record_.stamp);
        if (place == WindowPlace::after) break;
        if (place == WindowPlace::before) continue;
        Cell* const cell = cell_for(record_.i, record_.j);
        if (cell == nullptr) continue;
        if (cell->records++ == 0) cell->first_stamp = record_.stamp;
        cell->last_stamp = record_.stamp;
        if (!request_.list) copy(*cell, record_);
    }
    clear_progress();
    const int status = finish();
    disconnect_unit(selected_heights);
    if (!request_.quiet) {
        std::string line = summary(std::chrono::duration<double>(Clock::now() - started_).count());
        if (read_to_end && ends_without_line_end(request_.file)) {
            line +=
                "; the last line has no line end and was read all the same (was the file "
                "still being written?)";
        }
        say_on_standard_error(line);
    }
    return status;
}

}  // namespace

int split_cells(const SplitRequest& request) {
    if (!request.list && !request.append) {
        for (const auto& [i, j] : request.cells) {
            const std::string name = cell_file_name(request.pattern, i, j);
            if (file_exists(name)) {
                say_on_standard_error(name + " exists (the file of cell " + std::to_string(i) +
                                      " " + std::to_string(j) +
                                      "); give --append to add to it, or move it away");
                return refused_status;
            }
        }
    }
    // Never destroyed: a console event may still look at it while the
    // process ends.
    alignas(Splitter) static unsigned char storage[sizeof(Splitter)];
    Splitter* const splitter = new (storage) Splitter(request);
    splitter_in_run = splitter;
    set_early_end_hook(end_early_hook);
    const int status = splitter->run();
    set_early_end_hook(nullptr);
    return status;
}

}  // namespace cellseries
