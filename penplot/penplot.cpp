// The pen-plot library drawn with cairo: one page of pen strokes, text, dots
// and pattern fills, written as PDF, PNG or SVG when the page is closed.
//
// Page coordinates are inches from the lower left corner, y upward. Joined
// strokes are collected into one path and stroked when the pen lifts or the
// line style changes, so dashes run on along a trace instead of restarting at
// every sample.
#include "penplot.h"

#include <cairo-pdf.h>
#include <cairo-svg.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <png.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quon::penplot {
namespace {

constexpr double kPngDotsPerInch = 120.0;
constexpr double kPointsPerInch = 72.0;
constexpr double kMaxPageInches = 200.0;  // keeps a PNG within cairo's pixel limit
constexpr double kLineWidth = 0.008;      // inches, per step of line weight
constexpr double kDashOn = 0.05, kDashOff = 0.035;
constexpr double kDotRadius = 0.0045;
constexpr double kPatternCell = 0.01;  // inches covered by one pattern bit
constexpr double kDefaultTextSize = 0.15;

enum class Format { Pdf, Png, Svg };

using PatternBits = std::array<std::uint32_t, 32>;

struct PenState {
    double x = 0.0, y = 0.0;    // current pen position, page inches
    double ox = 0.0, oy = 0.0;  // page point of uplot (0, 0)
    double minx = 0.0, miny = 0.0;
    int fat = 0;
    int dash = 0;
    double textSize = kDefaultTextSize;
    int font = 1;
    int brush = 0;
    std::map<int, PatternBits> patterns;
};

struct Page {
    cairo_surface_t* surface = nullptr;
    cairo_t* cr = nullptr;
    Format format = Format::Pdf;
    std::FILE* png = nullptr;  // PNG output, opened up front so a bad path fails early
    double heightIn = 0.0;
    double scale = 1.0;     // device units per inch
    bool pathOpen = false;  // a polyline is being collected
};

PenState& pen() {
    static PenState state;
    return state;
}

Page& page() {
    static Page current;
    return current;
}

bool isOpen() {
    return page().cr != nullptr;
}

double devX(double x) {
    return x * page().scale;
}
double devY(double y) {
    return (page().heightIn - y) * page().scale;
}

// Strokes the polyline collected so far with the line style in force.
void flush() {
    Page& pg = page();
    if (!pg.cr || !pg.pathOpen) return;
    const PenState& st = pen();
    cairo_t* cr = pg.cr;
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_set_line_width(cr, kLineWidth * (1 + std::max(st.fat, 0)) * pg.scale);
    if (st.dash != 0) {
        const double dashes[2] = {kDashOn * pg.scale, kDashOff * pg.scale};
        cairo_set_dash(cr, dashes, 2, 0.0);
    } else {
        cairo_set_dash(cr, nullptr, 0, 0.0);
    }
    cairo_stroke(cr);
    pg.pathOpen = false;
}

void penTo(double x, double y, int down) {
    PenState& st = pen();
    Page& pg = page();
    if (pg.cr) {
        if (down != 0) {
            if (!pg.pathOpen) {
                cairo_move_to(pg.cr, devX(st.x), devY(st.y));
                pg.pathOpen = true;
            }
            cairo_line_to(pg.cr, devX(x), devY(y));
        } else {
            flush();
        }
    }
    st.x = x;
    st.y = y;
}

std::optional<Format> formatOf(std::string_view path) {
    const auto dot = path.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "pdf") return Format::Pdf;
    if (ext == "png") return Format::Png;
    if (ext == "svg") return Format::Svg;
    return std::nullopt;
}

// Source for polyfill: pattern 0 solid black, a defined pattern its bits in
// black over what lies beneath, any other number mid grey.
void setFillSource(cairo_t* cr, cairo_surface_t*& tile) {
    const PenState& st = pen();
    if (st.brush == 0) {
        cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
        return;
    }
    const auto it = st.patterns.find(st.brush);
    if (it == st.patterns.end()) {
        cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
        return;
    }
    tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 32, 32);
    cairo_surface_flush(tile);
    unsigned char* data = cairo_image_surface_get_data(tile);
    const int stride = cairo_image_surface_get_stride(tile);
    for (int row = 0; row < 32; ++row) {
        auto* pixels = reinterpret_cast<std::uint32_t*>(data + row * stride);
        for (int col = 0; col < 32; ++col) {
            const bool ink = (it->second[row] >> (31 - col)) & 1u;
            pixels[col] = ink ? 0xff000000u : 0x00000000u;
        }
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_matrix_t m;
    const double cell = kPatternCell * page().scale;
    cairo_matrix_init_scale(&m, 1.0 / cell, 1.0 / cell);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
}

void releasePage() {
    Page& pg = page();
    if (pg.cr) cairo_destroy(pg.cr);
    if (pg.surface) cairo_surface_destroy(pg.surface);
    if (pg.png) std::fclose(pg.png);
    pg = Page{};
}

// The page as an 8-bit RGB PNG. The page is painted opaque white when it is
// opened and every later drawing goes over it, so every pixel is opaque and
// cairo's premultiplied ARGB holds the colour as it is. Written with zlib's
// fastest level and no row filter: on a page of thin strokes on white this
// is about five times as fast as the default settings and the file is a
// little smaller.
bool writePng(cairo_surface_t* surface, std::FILE* out) {
    const int width = cairo_image_surface_get_width(surface);
    const int height = cairo_image_surface_get_height(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    if (data == nullptr || width <= 0 || height <= 0) return false;
    std::vector<png_byte> row(static_cast<std::size_t>(width) * 3);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    if (png == nullptr) return false;
    png_infop info = png_create_info_struct(png);
    // libpng reports a failure by jumping back here; nothing is built after
    // this point that would need a destructor.
    if (info == nullptr || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, out);
    png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 1);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
        const auto* px = reinterpret_cast<const std::uint32_t*>(data + std::ptrdiff_t(y) * stride);
        for (int x = 0; x < width; ++x) {
            row[3 * std::size_t(x)] = png_byte(px[x] >> 16);
            row[3 * std::size_t(x) + 1] = png_byte(px[x] >> 8);
            row[3 * std::size_t(x) + 2] = png_byte(px[x]);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return true;
}

// At process exit: a page still open is written out rather than lost, then
// cairo's and fontconfig's process-wide caches are released so that leak
// checkers see a clean exit.
void atProcessExit() {
    penplot_close();
    cairo_debug_reset_static_data();
    FcFini();
}

void registerExitHandler() {
    static const bool registered = [] { return std::atexit(atProcessExit) == 0; }();
    (void)registered;
}

}  // namespace
}  // namespace quon::penplot

using namespace quon::penplot;

extern "C" {

int penplot_open(const char* path, double width_in, double height_in) {
    penplot_close();
    registerExitHandler();
    if (path == nullptr) return -1;
    const auto format = formatOf(path);
    if (!format) return -1;
    if (!(width_in > 0.0 && height_in > 0.0 && width_in <= kMaxPageInches &&
          height_in <= kMaxPageInches)) {
        return -1;
    }

    Page pg;
    pg.format = *format;
    pg.heightIn = height_in;
    switch (*format) {
        case Format::Pdf:
            pg.scale = kPointsPerInch;
            pg.surface = cairo_pdf_surface_create(path, width_in * pg.scale, height_in * pg.scale);
            break;
        case Format::Svg:
            pg.scale = kPointsPerInch;
            pg.surface = cairo_svg_surface_create(path, width_in * pg.scale, height_in * pg.scale);
            break;
        case Format::Png:
            pg.scale = kPngDotsPerInch;
            pg.png = std::fopen(path, "wb");
            if (pg.png == nullptr) return -1;
            pg.surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32,
                                                    int(std::lround(width_in * pg.scale)),
                                                    int(std::lround(height_in * pg.scale)));
            break;
    }
    if (cairo_surface_status(pg.surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(pg.surface);
        if (pg.png) std::fclose(pg.png);
        return -1;
    }
    pg.cr = cairo_create(pg.surface);
    cairo_set_source_rgb(pg.cr, 1.0, 1.0, 1.0);
    cairo_paint(pg.cr);
    cairo_set_line_cap(pg.cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(pg.cr, CAIRO_LINE_JOIN_ROUND);
    page() = pg;
    pen() = PenState{};
    return 0;
}

int penplot_close(void) {
    if (!isOpen()) return 0;
    flush();
    Page& pg = page();
    int result = 0;
    cairo_surface_flush(pg.surface);
    if (pg.format == Format::Png) {
        if (!writePng(pg.surface, pg.png)) result = -1;
        if (std::fclose(pg.png) != 0) result = -1;
        pg.png = nullptr;
    } else {
        cairo_surface_finish(pg.surface);
        if (cairo_surface_status(pg.surface) != CAIRO_STATUS_SUCCESS) result = -1;
    }
    releasePage();
    return result;
}

void plot(double x, double y, int pen) {
    penTo(x, y, pen);
}

void uplot(double x, double y, int pen) {
    const PenState& st = quon::penplot::pen();
    penTo(st.ox + x - st.minx, st.oy + y - st.miny, pen);
}

void setorig(double x, double y) {
    pen().ox = x;
    pen().oy = y;
}

void setmin(double x, double y) {
    pen().minx = x;
    pen().miny = y;
}

void where(float* x, float* y) {
    if (x) *x = float(pen().x);
    if (y) *y = float(pen().y);
}

void setfat(int n) {
    if (n != pen().fat) flush();
    pen().fat = n;
}

void setdash(int n) {
    if (n != pen().dash) flush();
    pen().dash = n;
}

void settextsize(double h) {
    pen().textSize = h;
}

void settextfont(int f) {
    pen().font = f;
}

void text(double x, double y, char* fmt, ...) {
    if (fmt == nullptr || !isOpen()) return;
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::vector<char> buf(std::size_t(std::max(n, 0)) + 1, '\0');
    if (n > 0) std::vsnprintf(buf.data(), buf.size(), fmt, again);
    va_end(again);
    if (n <= 0) return;

    flush();
    Page& pg = page();
    const PenState& st = pen();
    cairo_t* cr = pg.cr;
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL,
                           st.font == 2 ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, std::max(st.textSize, 0.0) * pg.scale);  // the text size is the em
    cairo_set_source_rgb(cr, 0.0, 0.0, 0.0);
    cairo_move_to(cr, devX(x), devY(y));
    cairo_show_text(cr, buf.data());
    cairo_new_path(cr);
}

void point(double x, double y) {
    if (!isOpen()) return;
    flush();
    Page& pg = page();
    cairo_set_source_rgb(pg.cr, 0.0, 0.0, 0.0);
    cairo_new_sub_path(pg.cr);
    cairo_arc(pg.cr, devX(x), devY(y), kDotRadius * pg.scale, 0.0, 2.0 * std::numbers::pi);
    cairo_fill(pg.cr);
}

void defpattern(int n, int* bits) {
    if (bits == nullptr) return;
    PatternBits words{};
    for (int i = 0; i < 32; ++i) words[i] = static_cast<std::uint32_t>(bits[i]);
    pen().patterns[n] = words;
}

void setbrushpat(int n) {
    pen().brush = n;
}

void polyfill(coord* pts, int n) {
    if (!isOpen() || pts == nullptr || n < 3) return;
    flush();
    Page& pg = page();
    cairo_t* cr = pg.cr;
    cairo_move_to(cr, devX(pts[0].x), devY(pts[0].y));
    for (int i = 1; i < n; ++i) cairo_line_to(cr, devX(pts[i].x), devY(pts[i].y));
    cairo_close_path(cr);
    cairo_surface_t* tile = nullptr;
    setFillSource(cr, tile);
    cairo_fill(cr);
    if (tile) cairo_surface_destroy(tile);
}

}  // extern "C"
