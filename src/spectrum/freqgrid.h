// SPDX-License-Identifier: MIT
// Segmentation and frequency grid of the segment-averaged spectrum, as pure
// functions of the number of points, the first and last times and the
// settings n50, ofac and hifac.
#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace vespra {

struct FreqGrid {
  std::int32_t npseg = 0;  // points per segment
  float dtavg = 0.0f;      // average sampling interval
  float tseg = 0.0f;       // time span of one segment
  float df = 0.0f;         // frequency spacing
  float wstep = 0.0f;      // angular frequency step 2*pi*df
  float fhigh = 0.0f;      // highest frequency
  std::int32_t nfreq = 0;  // number of frequencies (Nout)
  std::int32_t lfreq = 0;  // length of the Fourier component arrays
};

// Angular frequency of frequency index k (1-based): (k - 1) * wstep formed
// in double precision and rounded once, so that it is 2 pi freq(k) to
// single-precision rounding however many frequencies the grid has (a sum of
// single-precision steps drifts away from the printed frequency by whole
// grid steps on long records).
inline float angular_frequency(std::int64_t k, float wstep) {
  return static_cast<float>(static_cast<double>(k - 1) * static_cast<double>(wstep));
}

// The factor that turns the summed squared moduli of the n50 segments into
// the spectrum's power (the segment-count product in 64 bits).
inline float power_scale(const FreqGrid& g, std::int32_t n50, float ofac) {
  return 2.0f / ((g.df * static_cast<float>(static_cast<std::int64_t>(n50) * g.npseg)) * ofac);
}

// The most frequencies a grid may have: the Fourier component arrays hold
// twice as many values and are indexed by 32-bit integers.
inline constexpr std::int32_t kMaxFreq = 1 << 30;

FreqGrid freqgrid(std::int32_t n, float t1, float tn, std::int32_t n50, float ofac, float hifac);

// The fewest points a segment may have: fewer give a spectrum of rounding
// noise, and the persistence-time estimate divides by npseg - 4.
inline constexpr std::int32_t kMinSegmentPoints = 5;

// Stops the run when segments of npseg points (n points of the series
// `name` in n50 segments) are shorter than kMinSegmentPoints.
void check_segment_length(std::int32_t npseg, std::int32_t n, std::int32_t n50, const std::string& name);

// Points per segment, (2n) div (n50 + 1), formed in 64 bits so that no
// setting can overflow it; 0 for n50 < 1.
std::int32_t segment_length(std::int32_t n, std::int32_t n50);

// 0-based index of the first point of segment i (i = 1 .. n50), formed in 64
// bits: (i - 1) * npseg reaches 2N.
constexpr std::int32_t segstart(std::int32_t i, std::int32_t npseg) {
  return static_cast<std::int32_t>((static_cast<std::int64_t>(i - 1) * npseg) / 2);
}

// freq(k) = (k - 1) * df for k = 1 .. freq.size(), by a float counter.
void fill_freq(std::span<float> freq, float df);

// Mean of the successive time differences, summed in double precision and
// stored in single precision.
float mean_spacing(std::span<const float> t);

// Truncation toward zero of a float to a 32-bit integer, saturating instead
// of overflowing for values outside the integer range (and 0 for NaN).
std::int32_t trunc_int(float v);

}  // namespace vespra
