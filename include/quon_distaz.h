/* Epicentral distance, azimuth and back azimuth on a sphere of 6371 km after
 * a geocentric-latitude correction. Every argument is passed by address.
 * Compiles as C and as C++. */
#ifndef QUON_DISTAZ_H
#define QUON_DISTAZ_H

#ifdef __cplusplus
extern "C" {
#endif

/* The interface stays laid out as it is published. */
/* clang-format off */

/* geoc <= 0: geographic degrees; geoc > 0: geocentric radians. Returns 0. */
int delaz5_(float *elat, float *elon, float *slat, float *slon, float *delta_rad,
            float *delta_deg, float *dist_km, float *az_rad, float *az_deg, float *baz_rad,
            float *baz_deg, int *geoc);

/* clang-format on */

#ifdef __cplusplus
}
#endif

#endif
