// SPDX-License-Identifier: MIT
// Least-squares fit of the AR(1) coefficient of one scaled series: the misfit
// function, Brent's one-dimensional minimiser and the three-bracket search.
// Everything here is double precision.
#pragma once

#include <cstdint>
#include <span>

#include "output/diagnostics.h"

namespace vespra {

// S(a) = sum over i >= 2 of (x(i) - sign(a) |a|^(t(i) - t(i-1)) x(i-1))^2;
// 0 for fewer than two points. A negative zero counts as non-negative.
double ar1ssq(double a, std::span<const double> t, std::span<const double> x);

using MisfitFn = double (*)(double, std::span<const double>, std::span<const double>);

// Minimises f between ax and cx (either order), starting at bx, to the
// relative tolerance tol. Returns the lowest value found and writes its
// abscissa to xmin. After 100 iterations without convergence it sets
// diag.errflag to 1, logs the fact and still returns the best point so far.
double brent(Diagnostics& diag, double ax, double bx, double cx, MisfitFn f, double tol,
             double& xmin, std::span<const double> t, std::span<const double> x);

// Three Brent searches of ar1ssq: the whole range (-2, 2) and the two halves
// on either side of 1/e. amin receives the coefficient of the lowest misfit,
// flag = 1 when the searches found more than one distinct minimum. When a
// search failed (errflag 1) amin is left alone and flag is 0.
void minls(Diagnostics& diag, std::span<const double> t, std::span<const double> x,
           double& amin, std::int32_t& flag);

// The same search on any misfit function.
void minls(Diagnostics& diag, MisfitFn f, std::span<const double> t, std::span<const double> x,
           double& amin, std::int32_t& flag);

}  // namespace vespra
