/* The pen-plot library: a page of pen strokes, text, dots and pattern fills.
 * Coordinates are inches from the current origin. Compiles as C and as C++. */
#ifndef PENPLOT_H
#define PENPLOT_H

#ifdef __cplusplus
extern "C" {
#endif

/* The interface stays laid out as it is published. */
/* clang-format off */

#ifndef QUON_COORD_DEFINED
#define QUON_COORD_DEFINED
typedef struct { float x, y; } coord;
#endif

void plot(double x, double y, int pen); void uplot(double x, double y, int pen);
void setorig(double x, double y); void setmin(double x, double y); void where(float *x, float *y);
void setfat(int n); void setdash(int n); void settextsize(double h); void settextfont(int f);
void text(double x, double y, char *fmt, ...); void point(double x, double y);
void defpattern(int n, int *bits); void setbrushpat(int n); void polyfill(coord *pts, int n);

/* Opening and closing a page (this library's own calls; the drawing module
 * never makes them). penplot_open starts a page of width_in x height_in inches
 * written to path; the format follows the file name's ending: ".pdf", ".png"
 * (120 dots per inch) or ".svg", in any case. Page point (0, 0) is the lower
 * left corner, y grows upward. The line weight, dash, text size (0.15 inch),
 * font (1), fill pattern (0) and pattern definitions start afresh. A page
 * still open is closed first. Result 0, or -1 when the name has no known
 * ending, the size is not positive or the output cannot be started (nothing
 * is then open).
 * penplot_close finishes the page and writes it out; result 0, or -1 when
 * the file could not be written. Without an open page it does nothing and
 * returns 0. Drawing calls made while no page is open change the pen state
 * only and draw nowhere. A page still open when the process exits is
 * written out then. */
int penplot_open(const char *path, double width_in, double height_in);
int penplot_close(void);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
