// Linear least squares by the normal equations, with arrays addressed from
// their lower index as given (the calibration uses 1-based arrays).
#ifndef KELVO_SPECTRO_CALIBRATION_LEASTSQUARES_H
#define KELVO_SPECTRO_CALIBRATION_LEASTSQUARES_H

// Zero-filled arrays valid for indices lo..hi (lo >= 0); null for an empty
// or negative range. Release each with its own free call.
double* vector(long lo, long hi);
void free_vector(double* v, long lo, long hi);
int* ivector(long lo, long hi);
void free_ivector(int* v, long lo, long hi);
double** matrix(long rlo, long rhi, long clo, long chi);
void free_matrix(double** m, long rlo, long rhi, long clo, long chi);

// p[1..n] = 1, x, x^2, ...
void fploy(double x, double* p, int n);

// Fits y[1..ndata] at x[1..ndata] with the ma basis functions of fploy,
// unweighted; a[1..ma] gets the coefficients and covar[1..ma][1..ma] the
// inverse of the normal matrix. Answers gaussj's result; when the normal
// equations are singular the coefficients are all 0.
int lfit(double* a, double* x, double* y, int ma, int ndata, double** covar);

// Gauss-Jordan elimination with full pivoting: a[1..n][1..n] is replaced by
// its inverse and b[1..n][1..m] by the solutions. 1, or -1 when a column is
// taken as pivot twice, -2 for a zero pivot (singular matrix).
int gaussj(double** a, int n, double** b, int m);

#endif
