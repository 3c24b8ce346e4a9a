/* The pen-plot library: a page of pen strokes, text, dots and pattern fills.
 * Coordinates are inches from the current origin. Compiles as C and as C++. */
#ifndef PENPLOT_H
#define PENPLOT_H

#ifdef __cplusplus
extern "C" {
#endif

#ifndef QUON_COORD_DEFINED
#define QUON_COORD_DEFINED
typedef struct { float x, y; } coord;
#endif

void plot(double x, double y, int pen); void uplot(double x, double y, int pen);
void setorig(double x, double y); void setmin(double x, double y); void where(float *x, float *y);
void setfat(int n); void setdash(int n); void settextsize(double h); void settextfont(int f);
void text(double x, double y, char *fmt, ...); void point(double x, double y);
void defpattern(int n, int *bits); void setbrushpat(int n); void polyfill(coord *pts, int n);

#ifdef __cplusplus
}
#endif

#endif
