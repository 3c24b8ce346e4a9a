/* Records and functions shared by the inversion program and the modules it
 * links: the Helmberger reader, the time-shift correlation, the matrix
 * inversion with its offset-indexed allocators, and the result page.
 * Compiles as C and as C++. */
#ifndef QUON_INVB_H
#define QUON_INVB_H

#ifdef __cplusplus
extern "C" {
#endif

/* The interface stays laid out as it is published. */
/* clang-format off */

typedef struct { float az, phi; } azphi;
#ifndef QUON_COORD_DEFINED
#define QUON_COORD_DEFINED
typedef struct { float x, y; } coord;
#endif
typedef struct { int zz, nn, np; float dt; float *u1,*u2,*u3,*u4,*u5,*u6,*u7,*u8; } GREEN;
typedef struct { int zz, nn, np; float dt; float *t,*r,*z; float dist, azi, vr; char name[50]; } DATA;

/* Helmberger reader (module wavein) */
int wavein(char *in, int *N, int *NT, float *DT, float *vec1);
int chkform(char *f_form, char *c_form1, char *c_form2, int *f_width);   /* the reader's build: prefix "wavein:" */

/* time-shift correlation (module lag_align) */
int correlate(DATA *ss, GREEN *gg, int i, int np2);

/* matrix inversion and offset-indexed allocators (module gauss_inverse) */
int gauss_inverse(double **x, double **y, int n, int m);
void nrerror(char *error_text);
float *vector(int nl, int nh); int *ivector(int nl, int nh); double *dvector(int nl, int nh);
double **matrix(int nrl, int nrh, int ncl, int nch); double **dmatrix(int nrl, int nrh, int ncl, int nch);
int **imatrix(int nrl, int nrh, int ncl, int nch);
double **submatrix(double **a, int oldrl, int oldrh, int oldcl, int oldch, int newrl, int newcl);
double **convert_matrix(double *a, int nrl, int nrh, int ncl, int nch);
void free_vector(float *v, int nl, int nh); void free_ivector(int *v, int nl, int nh);
void free_dvector(double *v, int nl, int nh);
void free_matrix(double **m, int nrl, int nrh, int ncl, int nch); void free_dmatrix(double **m, int nrl, int nrh, int ncl, int nch);
void free_imatrix(int **m, int nrl, int nrh, int ncl, int nch);
void free_submatrix(double **b, int nrl, int nrh, int ncl, int nch);
void free_convert_matrix(double **b, int nrl, int nrh, int ncl, int nch);

/* result page and focal-mechanism diagram (module focal_figure) */
void mt_plot(DATA *ss, GREEN *gg, int nsta, float Strike, float Rake, float Dip, float St2, float Rk2, float Dp2,
             double d_mt[3][3], float Pdc, float Pclvd, float Piso, float Mo, float Mw, float E, float VR);
void yplot(float xorig, float yorig, float height, float spin, float *yy, int num, float dt, int kspin);
void partl(float theta, float lambda, float delta, float azi);
/* the radiation weights of the last partl call: the synthetics are
 * t = A[3]*u1 + A[4]*u2, r = A[0]*u3 + A[1]*u4 + A[2]*u5,
 * z = A[0]*u6 + A[1]*u7 + A[2]*u8 (times Mo / 1e20); A[5] is unused */
extern float A[6];
void focplt(float th, float lam, float del, double d_mt[3][3], float x, float y, int opt, float r90);
int mplot(int nsta, char **rsta, char *rcode, int *iqual, azphi *ev, float radc, float xdip1, float xal1,
          float xstrk1, char *enam, int opt, int pro, coord delt, double d_mt[3][3]);
void plambm(int npts, char **rsta, char *rcode, int *iqual, azphi *ar, float rad, int opt, int iline, int pro);
void circl3a(float rad, coord cent, int kpts); void circl3(float rad, coord cent, int kpts, int ipat);
int fptr(float *f1d, float *d1d, float *al1d, float *f2d, float *d2d, float *al2d, float *px, float *tx, float *bx, int id);
void polar(double d_mt[3][3], char *rcode, azphi *mtpol);
void net_coord(azphi *in, coord *out, int pro, int n, float rad);
void mshade(int n1, int n2, azphi *plane1, azphi *plane2, float rake1, float rake2, float rad, int pro);

/* outside routines the modules call; a site (or this project's numerics
 * library) links its own */
/* correl of this project's numerics library: the correlation
 * c(j) = sum over k of data1[k+j] * data2[k] (indices 1..n, zeros outside,
 * not circular, not normalised). ans[j+1] holds c(j) for the shifts
 * j = 0..n-1, ans[2n+1+j] the shifts j = -(n-1)..-1, and ans[n+1] is 0.
 * A peak at j > 0 means data1 is data2 delayed by j samples (data1 lags). */
void correl(float *data1, float *data2, int n, float *ans);
void gaussj(double **a, int n, double **b, int m);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
