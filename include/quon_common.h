/* Shared support code linked by every program of the system: the parameter
 * parser, the environment readers and the calendar conversions.
 * Compiles as C and as C++. */
#ifndef QUON_COMMON_H
#define QUON_COMMON_H

#ifdef __cplusplus
extern "C" {
#endif

/* The interface stays laid out as it is published. */
/* clang-format off */

/* name=value parameters from the environment, the command line and par files */
void setpar(int ac, char **av);
int getpar(char *name, char *type, void *val);
int mstpar(char *name, char *type, void *val);
void endpar(void);

/* typed reads of LUMO_MT_* settings: 1 when found and wholly a number */
int getenv_s(char *name, char **val);
int getenv_d(char *name, int *val);
int getenv_f(char *name, float *val);
int getenv_lf(char *name, double *val);

/* Gregorian month/day <-> day of year */
void mdy2ydoy(int month, int day, int year, int *doy);
int jdayest(int month, int day, int year);
void ydoy2mdy(int year, int doy, int *month, int *day);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
