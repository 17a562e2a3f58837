// The picture of a one-line wave file drawn as SVG text: its panels, axes,
// wave rose and title.
#include "plotter/picture.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

namespace waveplot {
namespace {

// The page, in pixels of a screen at 96 per inch: about A4 landscape
// width when printed.
constexpr int page_width = 1200;
constexpr int page_height = 720;

// The three panels share one time axis: same left and right ends.
constexpr double panel_left = 96;
constexpr double panel_right = 760;
// The tops below lie 190 apart, so 40 pixels stay free between one panel's bottom and the next
// one's top.
constexpr double panel_height = 150;
constexpr std::array<double, 3> panel_tops{104, 294, 484};

// Centre and radius put the rim between x 835 and 1135, to the right of the panels' end at 760 and
// inside the page. The legend is placed from the same three values.
constexpr double rose_x = 985;
constexpr double rose_y = 300;
constexpr double rose_radius = 150;

constexpr std::string_view font = "font-family=\"sans-serif\"";

// Each series in its own colour, kept apart from one another in print
// and for the common forms of colour blindness.
struct SeriesStyle {
    // Prefix of the element ids in the SVG: "height" gives "height-panel" and "height-series".
    std::string_view id;
    std::string_view label;
    std::string_view colour;
};
// The position in this table is the series number. series_value, panel_tops and the names in
// draw_picture use the same order, so a change here has to be made there too.
constexpr std::array<SeriesStyle, 3> series_styles{{
    {"height", "significant height (m)", "#1f5fa8"},
    {"period", "period (s)", "#2a8a3e"},
    {"direction", "direction (\xC2\xB0)", "#c0392b"},
}};

// From light to dark with the height: the heavy seas stand out.
constexpr std::array<std::string_view, height_classes> class_colours{
    "#d4e6f4", "#9cc8e4", "#5ba3d0", "#2b7bba", "#0d4f8f", "#062b57"};
// Written by hand to match height_class_tops; the limits and these labels must change together.
constexpr std::array<std::string_view, height_classes> class_labels{
    "below 0.5", "0.5 to 1", "1 to 2", "2 to 3", "3 to 4", "4 and above"};

// sin of k x 11.25 degrees for k = 0..8, written out, so that no system's
// mathematics library changes a digit of the picture.
constexpr std::array<double, 9> quarter_sin{0.0,
                                            0.19509032201612826,
                                            0.38268343236508978,
                                            0.55557023301960218,
                                            0.70710678118654752,
                                            0.83146961230254524,
                                            0.92387953251128674,
                                            0.98078528040323043,
                                            1.0};

// sin and cos of k x 11.25 degrees for any k, from the table by symmetry.
struct Turn {
    double sin = 0;
    double cos = 0;
};
Turn half_sector_turn(int k) noexcept {
    // The remainder of a negative k is negative in C++, so 32 is added before the second one. The
    // left edge of sector 0 asks for k = -1, which becomes 31.
    k = ((k % 32) + 32) % 32;
    const auto j = static_cast<std::size_t>(k % 8);
    // cos of an angle is sin of its complement, so the same table read from the other end gives
    // it.
    const Turn t{quarter_sin[j], quarter_sin[8 - j]};
    switch (k / 8) {
        case 0:
            return t;
        case 1:
            return {t.cos, -t.sin};
        case 2:
            return {-t.sin, -t.cos};
        default:
            return {-t.cos, t.sin};
    }
}

std::string number(double value) {
    return decimal_text(value, 1);
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// A range with round ticks: about five steps of 1, 2 or 5 times a power
// of ten, built by multiplication so that every system finds the same.
struct Axis {
    double low = 0;
    double high = 1;
    double step = 1;
    int decimals = 0;
};

// Worked through for 0 to 7.3: wanted is 1.46, power stays 1, the multiple 1 is too small and 2 is
// enough, so the axis runs from 0 to 8 in steps of 2 with no decimals.
Axis round_axis(double low, double high, double fewest_span) {
    // Keeps the range from being empty when all values are equal. The panels and the rose divide
    // by the span found here.
    if (high - low < fewest_span) high = low + fewest_span;
    const double wanted = (high - low) / 5;
    double power = 1;
    int decimals = 0;
    while (power * 10 <= wanted) power *= 10;
    // Wanted steps below 1 need decimals in their labels, one for each division by ten: 0.2 gives
    // power 0.1 and one decimal.
    while (power > wanted) {
        power /= 10;
        ++decimals;
    }
    double step = power;
    for (const double multiple : {1.0, 2.0, 5.0, 10.0}) {
        step = power * multiple;
        if (step >= wanted) break;
    }
    // The multiple 10 has moved the step up to the next power of ten, so one decimal fewer is
    // enough: for wanted 0.6 the step is 1, not 0.1, and the labels need none.
    if (step >= power * 10) decimals = std::max(0, decimals - 1);
    // Low is rounded down and high up to whole steps, so the values lie within the axis and both
    // ends are ticks.
    return {std::floor(low / step) * step, std::ceil(high / step) * step, step, decimals};
}

std::string two_digits(const std::optional<std::int32_t>& part) {
    if (!part) return "**";
    const std::string digits = std::to_string(*part);
    // Only 0 to 9 get a leading zero: 7 becomes "07", while 12 and -1 are left as they are.
    return *part >= 0 && *part <= 9 ? "0" + digits : digits;
}

std::string record_date(const WaveRecord& record) {
    return (record.year ? std::to_string(*record.year) : std::string("**")) + "-" +
           two_digits(record.month) + "-" + two_digits(record.day);
}

std::string record_clock(const WaveRecord& record) {
    // The record holds no minutes, so they are written as 00.
    return two_digits(record.hour) + ":00";
}

// The records at which the time axis is labelled: the first of each
// month when the file spans a few months, else of each day, else of each
// hour, thinned to at most seven; the fields as written, no calendar.
std::vector<std::size_t> time_ticks(std::span<const WaveRecord> records) {
    using Key = std::array<std::optional<std::int32_t>, 4>;
    // Keeps the first `depth` fields and empties the rest, so that two records compare equal when
    // they share, for depth 2, year and month. An asterisk field is empty as well and equals only
    // another empty one.
    const auto key = [](const WaveRecord& r, int depth) {
        Key k{r.year, r.month, r.day, r.hour};
        for (std::size_t d = static_cast<std::size_t>(depth); d < k.size(); ++d) k[d].reset();
        return k;
    };
    std::vector<std::size_t> ticks;
    // Tries months, then days, then hours, and stops at the first that gives three ticks. If none
    // does, the hour ticks of the last pass are used.
    for (const int depth : {2, 3, 4}) {
        ticks.clear();
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Compares with the record just before, not with all earlier ones, so a month that
            // comes back later in the file gets a tick again.
            if (i == 0 || key(records[i], depth) != key(records[i - 1], depth)) ticks.push_back(i);
        }
        if (ticks.size() >= 3) break;
    }
    constexpr std::size_t most_labels = 7;
    // Division rounded up: 7 ticks give a stride of 1 and keep all seven, 8 give a stride of 2 and
    // keep four.
    const std::size_t every = (ticks.size() + most_labels - 1) / most_labels;
    std::vector<std::size_t> kept;
    for (std::size_t k = 0; k < ticks.size(); k += std::max<std::size_t>(every, 1)) {
        kept.push_back(ticks[k]);
    }
    return kept;
}

// Collects the SVG as one string. Only the content given to text() is escaped; line(), the styles
// and `extra` go in as they are, so names from outside must pass through xml_text before they
// reach line().
class Document {
  public:
    void line(std::string_view text) {
        text_.append(text);
        text_.push_back('\n');
    }
    void text(double x, double y, std::string_view anchor, std::string_view size,
              std::string_view content, std::string_view extra = {}) {
        line("<text x=\"" + number(x) + "\" y=\"" + number(y) + "\" text-anchor=\"" +
             std::string(anchor) + "\" font-size=\"" + std::string(size) + "\"" +
             (extra.empty() ? "" : " " + std::string(extra)) + ">" + xml_text(content) + "</text>");
    }
    void segment(double x1, double y1, double x2, double y2, std::string_view style) {
        line("<line x1=\"" + number(x1) + "\" y1=\"" + number(y1) + "\" x2=\"" + number(x2) +
             "\" y2=\"" + number(y2) + "\" " + std::string(style) + "/>");
    }
    // Moves the string out, so it is to be called once, after the last line has been added.
    std::string take() { return std::move(text_); }

  private:
    std::string text_;
};

// Where a record stands on the time axis: in file order, evenly.
double time_x(std::size_t index, std::size_t count) {
    // A lone record stands in the middle, at 428; the formula below would divide by zero for it.
    if (count <= 1) return (panel_left + panel_right) / 2;
    // The first record stands on the left edge and the last on the right. Gaps in time do not
    // show, since only the index counts.
    return panel_left +
           (panel_right - panel_left) * static_cast<double>(index) / static_cast<double>(count - 1);
}

std::optional<float> series_value(const WaveRecord& record, std::size_t series) {
    return series == 0 ? record.height : series == 1 ? record.period : record.direction;
}

// Both ends start from 0, so zero is on the axis even when the values are all well above it, and a
// series without values still gets a range.
Axis value_axis(std::span<const WaveRecord> records, std::size_t series) {
    double low = 0;
    double high = 0;
    for (const WaveRecord& record : records) {
        if (const auto value = series_value(record, series)) {
            low = std::min(low, static_cast<double>(*value));
            high = std::max(high, static_cast<double>(*value));
        }
    }
    if (series == 2) {
        // The one-line model's directions lie in 0..360: ticks every 90.
        // Values outside it (a file of another convention) widen the range
        // with round ticks of their own.
        if (low >= 0 && high <= 360) return {0, 360, 90, 0};
        // A direction of -90 gives the range -90 to 360, a wanted step of 90 and so an axis from
        // -100 to 400 in steps of 100.
        return round_axis(std::min(low, 0.0), std::max(high, 360.0), 1);
    }
    return round_axis(low, high, 1);
}

void draw_panel(Document& doc, std::span<const WaveRecord> records, std::size_t series,
                std::span<const std::size_t> ticks) {
    const SeriesStyle& style = series_styles[series];
    const double top = panel_tops[series];
    const double bottom = top + panel_height;
    const Axis axis = value_axis(records, series);
    // SVG's y grows downwards, so the value is taken off the bottom: axis.low lands on the bottom
    // edge and axis.high on the top one.
    const auto y_of = [&](double value) {
        return bottom - (value - axis.low) / (axis.high - axis.low) * panel_height;
    };
    doc.line("<g id=\"" + std::string(style.id) + "-panel\">");
    doc.line("<rect class=\"frame\" x=\"" + number(panel_left) + "\" y=\"" + number(top) +
             "\" width=\"" + number(panel_right - panel_left) + "\" height=\"" +
             number(panel_height) + "\" fill=\"#ffffff\" stroke=\"#505050\" stroke-width=\"1\"/>");
    // The span is a whole number of steps, but binary fractions such as 0.2 can leave the quotient
    // just below it; truncating would then lose the last tick.
    const auto steps = static_cast<int>(std::lround((axis.high - axis.low) / axis.step));
    for (int k = 0; k <= steps; ++k) {
        const double value = axis.low + axis.step * k;
        const double y = y_of(value);
        // The first and last ticks fall on the frame, which is already drawn.
        if (k > 0 && k < steps) {
            doc.segment(panel_left, y, panel_right, y, "stroke=\"#dddddd\" stroke-width=\"1\"");
        }
        doc.segment(panel_left - 5, y, panel_left, y, "stroke=\"#505050\" stroke-width=\"1\"");
        doc.text(panel_left - 8, y + 4, "end", "12", decimal_text(value, axis.decimals), font);
    }
    for (const std::size_t tick : ticks) {
        const double x = time_x(tick, records.size());
        doc.segment(x, top, x, bottom, "stroke=\"#dddddd\" stroke-width=\"1\"");
        doc.segment(x, bottom, x, bottom + 5, "stroke=\"#505050\" stroke-width=\"1\"");
    }
    const double middle = top + panel_height / 2;
    // The rotation centre repeats the text's own position, so the label turns in place; move one
    // and the other must follow.
    doc.text(34, middle, "middle", "13", style.label,
             std::string(font) + " transform=\"rotate(-90 34 " + number(middle) + ")\"");

    // One point per record that has a value, in file order.
    std::vector<std::string> points;
    // A record without a value adds no point, and the line runs straight from its neighbour before
    // to the one after. The x still comes from the record's index, so later points do not shift.
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (const auto value = series_value(records[i], series)) {
            points.push_back(number(time_x(i, records.size())) + "," +
                             number(y_of(static_cast<double>(*value))));
        }
    }
    // The points attribute is left open here, filled ten points to a line and closed after the
    // loop; line breaks count as blanks between points.
    doc.line(
        "<polyline id=\"" + std::string(style.id) +
        "-series\" class=\"series\" fill=\"none\" stroke=\"" + std::string(style.colour) +
        "\" stroke-width=\"1.5\" stroke-linejoin=\"round\" stroke-linecap=\"round\" points=\"");
    constexpr std::size_t points_per_line = 10;
    for (std::size_t k = 0; k < points.size(); k += points_per_line) {
        std::string text;
        for (std::size_t j = k; j < std::min(points.size(), k + points_per_line); ++j) {
            if (j > k) text.push_back(' ');
            text += points[j];
        }
        doc.line(text);
    }
    doc.line("\"/>");
    // A short series shows its records as dots as well.
    constexpr std::size_t most_dots = 60;
    // With a single point the polyline has no segment to draw, and the dot is what shows the
    // value.
    if (points.size() <= most_dots) {
        for (const std::string& point : points) {
            // The first comma separates x from y, since number() writes its decimals with a point.
            // Reusing the text puts each dot exactly on a corner of the line.
            const std::size_t comma = point.find(',');
            doc.line("<circle cx=\"" + point.substr(0, comma) + "\" cy=\"" +
                     point.substr(comma + 1) + "\" r=\"2.5\" fill=\"" + std::string(style.colour) +
                     "\"/>");
        }
    }
    if (points.empty()) {
        doc.text((panel_left + panel_right) / 2, middle + 5, "middle", "13", "no values", font);
    }
    doc.line("</g>");
}

// The ticks are indexes into these same records, and x comes from time_x as in the panels, so the
// labels stand under their grid lines.
void draw_time_axis(Document& doc, std::span<const WaveRecord> records,
                    std::span<const std::size_t> ticks) {
    const double bottom = panel_tops[2] + panel_height;
    for (const std::size_t tick : ticks) {
        const double x = time_x(tick, records.size());
        doc.text(x, bottom + 20, "middle", "12", record_date(records[tick]), font);
        doc.text(x, bottom + 35, "middle", "12", record_clock(records[tick]), font);
    }
    doc.text((panel_left + panel_right) / 2, bottom + 60, "middle", "13",
             "time (year-month-day hour, as written), records in file order", font);
}

struct Point {
    double x = 0;
    double y = 0;
};

// A point of the rose at `radius` and k half sectors clockwise from 0.
Point rose_point(double radius, int k) {
    const Turn turn = half_sector_turn(k);
    // k = 0 points straight up, hence the minus before cos, and k = 8 points right, to (rose_x +
    // radius, rose_y).
    return {rose_x + radius * turn.sin, rose_y - radius * turn.cos};
}

std::string at(Point p) {
    return number(p.x) + " " + number(p.y);
}

void draw_rose(Document& doc, std::span<const WaveRecord> records) {
    const RoseCounts rose = count_rose(records);
    double largest = 0;
    std::array<double, rose_sectors> totals{};
    for (std::size_t s = 0; s < rose_sectors; ++s) {
        std::size_t total = 0;
        for (const std::size_t count : rose.counts[s]) total += count;
        // Without any counted record the shares are 0 rather than 0 divided by 0.
        totals[s] = rose.records == 0
                        ? 0.0
                        : 100.0 * static_cast<double>(total) / static_cast<double>(rose.records);
        largest = std::max(largest, totals[s]);
    }
    // The longest wedge sets the scale. For a largest share of 23 % the step is 5 and the rim
    // stands for 25 %, so one percent is 6 pixels. With no records the rim stands for 1 %, never
    // 0.
    const Axis rings = round_axis(0, largest, 1);
    const double per_percent = rose_radius / rings.high;
    doc.line("<g id=\"rose\">");
    doc.text(rose_x, panel_tops[0] - 14, "middle", "14", "wave rose: where the waves come from",
             std::string(font) + " font-weight=\"bold\"");
    doc.line("<circle cx=\"" + number(rose_x) + "\" cy=\"" + number(rose_y) + "\" r=\"" +
             number(rose_radius) + "\" fill=\"#ffffff\" stroke=\"#505050\" stroke-width=\"1\"/>");
    for (int k = 0; k < 32; k += 4) {
        const Point end = rose_point(rose_radius, k);
        doc.segment(rose_x, rose_y, end.x, end.y, "stroke=\"#dddddd\" stroke-width=\"1\"");
    }
    const auto ring_count = static_cast<int>(std::lround(rings.high / rings.step));
    // Stops before ring_count because that ring is the rim drawn above; the labels further down do
    // include it.
    for (int k = 1; k < ring_count; ++k) {
        doc.line("<circle cx=\"" + number(rose_x) + "\" cy=\"" + number(rose_y) + "\" r=\"" +
                 number(rings.step * k * per_percent) +
                 "\" fill=\"none\" stroke=\"#dddddd\" stroke-width=\"1\"/>");
    }
    // Stacks the height classes of a sector from the centre outwards, lowest first, each wedge
    // starting where the one before it ended.
    for (std::size_t s = 0; s < rose_sectors; ++s) {
        double inner = 0;
        std::size_t cumulative = 0;
        // A sector is two half sectors wide, so its centre is at 2 s and its edges at one half
        // sector to either side: sector 0 reaches from -1 to 1.
        const int centre = static_cast<int>(2 * s);
        for (std::size_t c = 0; c < height_classes; ++c) {
            // An empty class would give a wedge of no depth. A count above zero also means
            // rose.records is not zero in the division below.
            if (rose.counts[s][c] == 0) continue;
            cumulative += rose.counts[s][c];
            // Worked out from the running count, not by adding up radii, so the outermost wedge
            // ends at the sector's whole share. The radius, not the area, is in proportion to the
            // share.
            const double outer = 100.0 * static_cast<double>(cumulative) /
                                 static_cast<double>(rose.records) * per_percent;
            const std::string r = number(outer);
            // Out along the first edge, clockwise along the outer arc (sweep flag 1) and back in
            // along the second edge.
            std::string path = "M " + at(rose_point(inner, centre - 1)) + " L " +
                               at(rose_point(outer, centre - 1)) + " A " + r + " " + r + " 0 0 1 " +
                               at(rose_point(outer, centre + 1)) + " L " +
                               at(rose_point(inner, centre + 1));
            // Later wedges return along the inner arc, counter-clockwise (sweep flag 0). The first
            // one starts at the centre, where both inner corners are the same point and no arc is
            // needed.
            if (inner > 0) {
                const std::string ri = number(inner);
                path += " A " + ri + " " + ri + " 0 0 0 " + at(rose_point(inner, centre - 1));
            }
            doc.line("<path class=\"wedge\" d=\"" + path + " Z\" fill=\"" +
                     std::string(class_colours[c]) +
                     "\" stroke=\"#ffffff\" stroke-width=\"0.8\" stroke-linejoin=\"round\"/>");
            inner = outer;
        }
    }
    for (int k = 1; k <= ring_count; ++k) {
        const double value = rings.step * k;
        // Three half sectors are 33.75 degrees, on the border between two sectors and clear of the
        // spoke at 45. The white stroke painted under the letters keeps them readable over a
        // wedge.
        const Point p = rose_point(value * per_percent, 3);
        doc.text(
            p.x + 3, p.y, "start", "11", decimal_text(value, rings.decimals) + " %",
            std::string(font) +
                " stroke=\"#ffffff\" stroke-width=\"3\" paint-order=\"stroke\" fill=\"#303030\"");
    }
    const std::array<std::string_view, 4> quarters{"0\xC2\xB0", "90\xC2\xB0", "180\xC2\xB0",
                                                   "270\xC2\xB0"};
    for (int q = 0; q < 4; ++q) {
        const Point p = rose_point(rose_radius + 16, q * 8);
        doc.text(p.x, p.y + 5, "middle", "13", quarters[static_cast<std::size_t>(q)], font);
    }
    // The legend: one swatch per height class, in two columns.
    const double legend_top = rose_y + rose_radius + 48;
    doc.text(rose_x - 120, legend_top, "start", "13", "significant height (m)",
             std::string(font) + " font-weight=\"bold\"");
    for (std::size_t c = 0; c < height_classes; ++c) {
        // Whole-number division fills the columns downwards: classes 0 to 2 stand on the left, 3
        // to 5 on the right.
        const double x = rose_x - 120 + static_cast<double>(c / 3) * 130;
        const double y = legend_top + 12 + static_cast<double>(c % 3) * 22;
        doc.line("<rect x=\"" + number(x) + "\" y=\"" + number(y) +
                 "\" width=\"16\" height=\"14\" fill=\"" + std::string(class_colours[c]) +
                 "\" stroke=\"#505050\" stroke-width=\"0.5\"/>");
        doc.text(x + 22, y + 12, "start", "12", class_labels[c], font);
    }
    doc.text(
        rose_x - 120, legend_top + 88, "start", "12",
        "share of the " + plural(rose.records, "record", "records") + " with height and direction",
        font);
    doc.text(rose_x - 120, legend_top + 104, "start", "12", "in each 22.5\xC2\xB0 sector", font);
    doc.line("</g>");
}

}  // namespace

std::size_t rose_sector(float direction) noexcept {
    // fmod keeps the sign of the direction: -90 stays -90, becomes 270 below and ends in sector
    // 12.
    double turned = std::fmod(static_cast<double>(direction), 360.0);
    if (turned < 0) turned += 360.0;
    // Adding half a sector moves the borders to whole multiples of 22.5. For 355 this gives 366.25
    // / 22.5, so 16, which the remainder turns back into sector 0.
    const auto sector = static_cast<std::size_t>(std::floor((turned + 11.25) / 22.5));
    return sector % rose_sectors;
}

// A height equal to a limit belongs to the class above it, so 0.5 is class 1. The limits must
// ascend, and passing them all gives the last class, so the result is a valid index into the
// counts.
std::size_t height_class(float height) noexcept {
    std::size_t c = 0;
    while (c < height_class_tops.size() && height >= height_class_tops[c]) ++c;
    return c;
}

RoseCounts count_rose(std::span<const WaveRecord> records) noexcept {
    RoseCounts rose;
    for (const WaveRecord& record : records) {
        // A record missing either value is left out of the total too, so the shares of all sectors
        // add up to 100 %.
        if (!record.height || !record.direction) continue;
        ++rose.counts[rose_sector(*record.direction)][height_class(*record.height)];
        ++rose.records;
    }
    return rose;
}

std::string record_time(const WaveRecord& record) {
    return record_date(record) + " " + record_clock(record);
}

std::string decimal_text(double value, int decimals) {
    // The exact binary value rounded once, ties to even: the same digits
    // from every standard library, for any magnitude a field can hold.
    std::array<char, 400> digits{};
    // to_chars ignores the locale, so the decimal sign is a point, as SVG needs it. Text that does
    // not fit the buffer is reported as an error and becomes "?".
    const auto [end, error] = std::to_chars(digits.data(), digits.data() + digits.size(), value,
                                            std::chars_format::fixed, decimals);
    if (error != std::errc{}) return "?";
    std::string text(digits.data(), end);
    // A small negative value rounds to "-0.0", which holds nothing but sign, zeros and point and
    // loses its sign; "-0.5" keeps it.
    if (text.front() == '-' && text.find_first_not_of("-0.") == std::string::npos) text.erase(0, 1);
    return text;
}

std::string xml_text(std::string_view text) {
    std::string out;
    // The loop has no step of its own: each branch moves i past what it has dealt with.
    for (std::size_t i = 0; i < text.size();) {
        const auto byte = static_cast<unsigned char>(text[i]);
        switch (byte) {
            case '&':
                out += "&amp;";
                ++i;
                continue;
            case '<':
                out += "&lt;";
                ++i;
                continue;
            case '>':
                out += "&gt;";
                ++i;
                continue;
            case '"':
                out += "&quot;";
                ++i;
                continue;
            case '\'':
                out += "&apos;";
                ++i;
                continue;
            default:
                break;
        }
        // Tabs and line breaks are replaced as well, so the result stays on one line.
        if (byte < 0x20 || byte == 0x7F) {
            out.push_back('?');
            ++i;
            continue;
        }
        if (byte < 0x80) {
            out.push_back(static_cast<char>(byte));
            ++i;
            continue;
        }
        // A UTF-8 sequence is kept whole when it is well formed: its length
        // from the first byte, continuation bytes after it, no overlong form,
        // no surrogate, nothing above U+10FFFF.
        const std::size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC2 ? 2 : 0;
        // The length is checked against the end of the text here, before the loop reads the
        // following bytes.
        bool whole = length != 0 && byte <= 0xF4 && i + length <= text.size();
        // The mask keeps the payload bits of the first byte, 5, 4 or 3 for lengths 2, 3 and 4. The
        // degree sign C2 B0 gives 2, then 2 x 64 + 0x30 = 0xB0.
        std::uint32_t code = whole ? byte & (0x7Fu >> length) : 0;
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Length 2 needs no test, since a first byte from 0xC2 on already gives at least 0x80.
        whole = whole && !(length == 3 && (code < 0x800 || (code >= 0xD800 && code <= 0xDFFF))) &&
                !(length == 4 && (code < 0x10000 || code > 0x10FFFF));
        if (whole) {
            out.append(text.substr(i, length));
            i += length;
        } else {
            // Only one byte is given up, and reading goes on at the next, so a good character
            // right after a broken one is kept.
            out.push_back('?');
            ++i;
        }
    }
    return out;
}

std::string draw_picture(std::string_view file_name, std::span<const WaveRecord> records) {
    Document doc;
    doc.line("<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    doc.line("<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" +
             std::to_string(page_width) + "\" height=\"" + std::to_string(page_height) +
             "\" viewBox=\"0 0 " + std::to_string(page_width) + " " + std::to_string(page_height) +
             "\">");
    // First and last mean file order, not the earliest and latest time. The test for no records
    // comes first because front() and back() need at least one.
    const std::string span = records.empty() ? std::string("no records")
                                             : plural(records.size(), "record", "records") + ", " +
                                                   record_time(records.front()) + " to " +
                                                   record_time(records.back());
    // Escaped here because line() writes its text as it is; the same name and span go unescaped to
    // text() below, which would otherwise escape them twice.
    doc.line("<title>" + xml_text(std::string(file_name) + ": " + span) + "</title>");
    doc.line("<rect width=\"100%\" height=\"100%\" fill=\"#ffffff\"/>");
    doc.text(panel_left, 32, "start", "20", file_name, std::string(font) + " font-weight=\"bold\"");
    doc.text(panel_left, 54, "start", "14", span, font);

    // Counts the missing values by series number; the names below stand in the same order. Two
    // heights and one period missing give "2 heights, 1 period".
    std::array<std::size_t, 3> left_out{};
    for (const WaveRecord& record : records) {
        for (std::size_t series = 0; series < left_out.size(); ++series) {
            if (!series_value(record, series)) ++left_out[series];
        }
    }
    std::string note;
    const std::array<std::array<std::string_view, 2>, 3> names{
        {{"height", "heights"}, {"period", "periods"}, {"direction", "directions"}}};
    for (std::size_t series = 0; series < left_out.size(); ++series) {
        if (left_out[series] == 0) continue;
        note += (note.empty() ? "" : ", ") +
                plural(left_out[series], names[series][0], names[series][1]);
    }
    if (!note.empty()) {
        doc.text(panel_left, 76, "start", "13",
                 "Left out: " + note + " written as asterisks (too wide for their columns)",
                 std::string(font) + " fill=\"#a03000\"");
    }
    // Worked out once and handed to the panels and the time axis, so that grid lines and labels
    // mark the same records.
    const std::vector<std::size_t> ticks = time_ticks(records);
    for (std::size_t series = 0; series < series_styles.size(); ++series) {
        draw_panel(doc, records, series, ticks);
    }
    draw_time_axis(doc, records, ticks);
    draw_rose(doc, records);
    doc.line("</svg>");
    return doc.take();
}

}  // namespace waveplot
