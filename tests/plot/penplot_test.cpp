// The cairo pen-plot library: each output format opens as that format, and a
// PNG shows ink where the pen went and the fills in their patterns.
#include "penplot.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "temp_dir.hpp"

namespace {

using quon::test::TempDir;

constexpr double kDpi = 120.0;  // resolution of a PNG page

char kFmtLabel[] = "Station %s %.1f";

// A small page: a long line, a dashed line, a label, a dot and three fills.
void drawSample() {
    setfat(2);
    plot(0.5, 0.5, 0);
    plot(3.5, 0.5, 1);
    setfat(0);
    setdash(1);
    setorig(0.5, 2.5);
    setmin(0, 0);
    uplot(0, 0, 0);
    uplot(3.0, 0.0, 1);
    setdash(0);
    settextsize(0.2);
    settextfont(1);
    text(0.5, 2.8, kFmtLabel, "BKS", 45.0);
    point(3.8, 2.8);
    coord square[4] = {{0.5, 1.0}, {1.5, 1.0}, {1.5, 2.0}, {0.5, 2.0}};
    setbrushpat(0);
    polyfill(square, 4);
    coord grey[4] = {{2.0, 1.0}, {2.5, 1.0}, {2.5, 2.0}, {2.0, 2.0}};
    setbrushpat(32400);  // never defined
    polyfill(grey, 4);
    int stripes[32];
    for (int i = 0; i < 32; ++i) stripes[i] = i % 2 == 0 ? -1 : 0;  // every other row inked
    defpattern(3, stripes);
    coord striped[4] = {{3.0, 1.0}, {3.9, 1.0}, {3.9, 2.0}, {3.0, 2.0}};
    setbrushpat(3);
    polyfill(striped, 4);
}

std::string head(const std::string& bytes, std::size_t n) {
    return bytes.substr(0, n);
}

TEST(Penplot, EachFormatOpensAsItself) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string magic;
    };
    for (const Case& c : {Case{"page.pdf", "%PDF-"}, Case{"page.PNG", "\x89PNG\r\n\x1a\n"},
                          Case{"page.svg", "<?xml"}}) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(penplot_open(dir.file(c.name).c_str(), 4.0, 3.0), 0);
        drawSample();
        ASSERT_EQ(penplot_close(), 0);
        const std::string bytes = dir.read(c.name);
        EXPECT_EQ(head(bytes, c.magic.size()), c.magic);
        if (std::string(c.name) == "page.svg") {
            EXPECT_NE(bytes.find("<svg"), std::string::npos);
        }
        EXPECT_GT(bytes.size(), 500u);
    }
}

struct Image {
    cairo_surface_t* s;
    explicit Image(const std::string& path)
        : s(cairo_image_surface_create_from_png(path.c_str())) {}
    ~Image() { cairo_surface_destroy(s); }
    bool ok() const { return cairo_surface_status(s) == CAIRO_STATUS_SUCCESS; }
    int width() const { return cairo_image_surface_get_width(s); }
    int height() const { return cairo_image_surface_get_height(s); }
    // Grey level 0..255 of the page point (x, y) in inches, y upward.
    int grey(double x, double y) const {
        cairo_surface_flush(s);
        const int px = int(x * kDpi), py = int((3.0 - y) * kDpi);
        const unsigned char* row =
            cairo_image_surface_get_data(s) + py * cairo_image_surface_get_stride(s);
        const std::uint32_t v = reinterpret_cast<const std::uint32_t*>(row)[px];
        return int((v >> 8) & 0xff);  // green channel
    }
};

TEST(Penplot, PngShowsInkWhereThePenWent) {
    TempDir dir;
    ASSERT_EQ(penplot_open(dir.file("page.png").c_str(), 4.0, 3.0), 0);
    drawSample();
    ASSERT_EQ(penplot_close(), 0);
    Image img(dir.file("page.png"));
    ASSERT_TRUE(img.ok());
    EXPECT_EQ(img.width(), 480);
    EXPECT_EQ(img.height(), 360);
    EXPECT_LT(img.grey(2.0, 0.5), 100);   // on the heavy line
    EXPECT_GT(img.grey(2.0, 0.75), 240);  // beside it, white paper
    EXPECT_LT(img.grey(1.0, 1.5), 30);    // pattern 0: solid
    const int mid = img.grey(2.25, 1.5);  // an undefined pattern: mid grey
    EXPECT_GT(mid, 100);
    EXPECT_LT(mid, 160);
    int inked = 0, clear = 0;  // the striped pattern: some rows of each
    for (double y = 1.2; y < 1.8; y += 1.0 / kDpi) {
        const int g = img.grey(3.45, y);
        inked += g < 60;
        clear += g > 200;
    }
    EXPECT_GT(inked, 5);
    EXPECT_GT(clear, 5);
    int text = 0;  // the label puts some ink into its box
    for (double x = 0.5; x < 2.0; x += 0.01) text += img.grey(x, 2.85) < 128;
    EXPECT_GT(text, 5);
}

TEST(Penplot, WithoutAnOpenPageNothingIsDrawnAndNothingBreaks) {
    EXPECT_EQ(penplot_close(), 0);
    drawSample();
    float x = -1, y = -1;
    where(&x, &y);
    EXPECT_FLOAT_EQ(x, 3.5f);  // the pen still keeps its place
    EXPECT_FLOAT_EQ(y, 2.5f);
    EXPECT_EQ(penplot_close(), 0);
}

TEST(Penplot, APageLeftOpenIsWrittenAtExit) {
    TempDir dir;
    const std::string path = dir.file("left.png");
    EXPECT_EXIT(
        {
            penplot_open(path.c_str(), 4.0, 3.0);
            drawSample();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EQ(dir.read("left.png").substr(0, 8), "\x89PNG\r\n\x1a\n");
}

TEST(Penplot, RefusesUnknownNamesSizesAndPaths) {
    TempDir dir;
    EXPECT_EQ(penplot_open(dir.file("page.ps").c_str(), 4, 3), -1);
    EXPECT_EQ(penplot_open(dir.file("page").c_str(), 4, 3), -1);
    EXPECT_EQ(penplot_open(dir.file("page.png").c_str(), 0, 3), -1);
    EXPECT_EQ(penplot_open(dir.file("page.png").c_str(), 4, 1e6), -1);
    EXPECT_EQ(penplot_open(nullptr, 4, 3), -1);
    for (const char* name :
         {"no/such/dir/page.pdf", "no/such/dir/page.png", "no/such/dir/page.svg"}) {
        EXPECT_EQ(penplot_open(dir.file(name).c_str(), 4, 3), -1) << name;
    }
    drawSample();  // still nowhere
    EXPECT_EQ(penplot_close(), 0);
    EXPECT_FALSE(dir.exists("page.png"));
}

}  // namespace
