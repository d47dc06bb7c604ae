/*
 * Fits a polynomial by building the normal equations and solving them in place. lfit sums the
 * products of the powers from fploy into a square matrix and a one-column right-hand side, and
 * gaussj replaces these with the inverse and the solution. The arrays come from the allocators
 * here, which leave the slots below the lower index unused instead of shifting the pointer.
 */
#include "LeastSquares.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

template <typename T>
T* NewArray(long lo, long hi) {
  if (lo < 0 || hi < lo) return nullptr;
  // One element more than hi, so vector(1, 4) holds five doubles with index 0 spare, and a plain
  // delete[] on the same pointer releases it. The closing parentheses zero the elements.
  return new T[static_cast<size_t>(hi) + 1]();
}

}  // namespace

double* vector(long lo, long hi) { return NewArray<double>(lo, hi); }
void free_vector(double* v, long, long) { delete[] v; }
int* ivector(long lo, long hi) { return NewArray<int>(lo, hi); }
void free_ivector(int* v, long, long) { delete[] v; }

double** matrix(long rlo, long rhi, long clo, long chi) {
  if (rlo < 0 || rhi < rlo || clo < 0 || chi < clo) return nullptr;
  double** rows = new double*[static_cast<size_t>(rhi) + 1]();
  for (long r = rlo; r <= rhi; ++r) rows[r] = new double[static_cast<size_t>(chi) + 1]();
  return rows;
}

// The row bounds must be those given to matrix, as they select the rows to delete; the column
// bounds are not used.
void free_matrix(double** m, long rlo, long rhi, long, long) {
  if (m == nullptr) return;
  for (long r = rlo; r <= rhi; ++r) delete[] m[r];
  delete[] m;
}

void fploy(double x, double* p, int n) {
  if (n < 1) return;
  p[1] = 1.0;
  // For x = 3 and n = 4 this gives 1, 3, 9, 27 in p[1] to p[4].
  for (int j = 2; j <= n; ++j) p[j] = p[j - 1] * x;
}

int lfit(double* a, double* x, double* y, int ma, int ndata, double** covar) {
  double* f = vector(1, ma);
  double** beta = matrix(1, ma, 1, 1);
  for (int j = 1; j <= ma; ++j) {
    for (int k = 1; k <= ma; ++k) covar[j][k] = 0.0;
    beta[j][1] = 0.0;
  }
  for (int i = 1; i <= ndata; ++i) {
    fploy(x[i], f, ma);
    for (int j = 1; j <= ma; ++j) {
      // The matrix is symmetric, so only the lower triangle is summed; the loop after the data
      // copies it to the upper one, which gaussj needs.
      for (int k = 1; k <= j; ++k) covar[j][k] += f[j] * f[k];
      beta[j][1] += y[i] * f[j];
    }
  }
  for (int j = 2; j <= ma; ++j)
    for (int k = 1; k < j; ++k) covar[k][j] = covar[j][k];
  const int result = gaussj(covar, ma, beta, 1);
  // A singular system leaves half-eliminated rows behind: no coefficients
  // rather than those.
  for (int j = 1; j <= ma; ++j) a[j] = result == 1 ? beta[j][1] : 0.0;
  free_matrix(beta, 1, ma, 1, 1);
  free_vector(f, 1, ma);
  return result;
}

int gaussj(double** a, int n, double** b, int m) {
  std::vector<int> pivotRow(static_cast<size_t>(n) + 1), pivotColumn(static_cast<size_t>(n) + 1);
  std::vector<int> used(static_cast<size_t>(n) + 1, 0);
  for (int step = 1; step <= n; ++step) {
    // The largest element among rows and columns not yet pivots; on a tie
    // the later one in row-major order.
    double largest = 0.0;
    int row = 0, column = 0;
    for (int j = 1; j <= n; ++j) {
      if (used[j] == 1) continue;
      for (int k = 1; k <= n; ++k) {
        if (used[k] > 1) return -1;
        // With >= even a remainder of zeros yields a pivot, which the zero test below answers with
        // -2. The column stays 0 only when no comparison holds, as with NaN.
        if (used[k] == 0 && std::fabs(a[j][k]) >= largest) {
          largest = std::fabs(a[j][k]);
          row = j;
          column = k;
        }
      }
    }
    if (column == 0) return -1;
    ++used[column];
    if (used[column] > 1) return -1;
    // The pivot goes onto the diagonal.
    if (row != column) {
      // One flag array serves rows and columns: after the exchange the pivot row sits at index
      // column, so marking that index retires both.
      for (int l = 1; l <= n; ++l) std::swap(a[row][l], a[column][l]);
      for (int l = 1; l <= m; ++l) std::swap(b[row][l], b[column][l]);
    }
    pivotRow[step] = row;
    pivotColumn[step] = column;
    if (a[column][column] == 0.0) return -2;
    const double inverse = 1.0 / a[column][column];
    // Setting the pivot to 1 before scaling leaves its reciprocal there, which builds the inverse
    // in the matrix's own storage: for n = 1, a = 4 and b = 8 become 0.25 and 2.
    a[column][column] = 1.0;
    for (int l = 1; l <= n; ++l) a[column][l] *= inverse;
    for (int l = 1; l <= m; ++l) b[column][l] *= inverse;
    for (int r = 1; r <= n; ++r) {
      if (r == column) continue;
      // Saved first, because the next line clears the element to make room for the inverse's
      // entry.
      const double factor = a[r][column];
      a[r][column] = 0.0;
      for (int l = 1; l <= n; ++l) a[r][l] -= a[column][l] * factor;
      for (int l = 1; l <= m; ++l) b[r][l] -= b[column][l] * factor;
    }
  }
  // Undo the column exchanges, last first.
  for (int step = n; step >= 1; --step) {
    if (pivotRow[step] == pivotColumn[step]) continue;
    // Only the inverse needs this; the solutions in b already stand in the order of the unknowns.
    for (int r = 1; r <= n; ++r) std::swap(a[r][pivotRow[step]], a[r][pivotColumn[step]]);
  }
  return 1;
}
