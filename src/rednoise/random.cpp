// SPDX-License-Identifier: MIT
#include "rednoise/random.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace vespra {

namespace {

// The generator is defined on 32-bit two's-complement integers; the
// arithmetic runs on wider or unsigned types and wraps explicitly.
constexpr std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
constexpr std::int32_t wrap32u(std::uint32_t v) { return static_cast<std::int32_t>(v); }

}  // namespace

namespace {

constexpr std::int32_t kIa = 16807;
constexpr std::int32_t kIm = 2147483647;
constexpr std::int32_t kIq = 127773;
constexpr std::int32_t kIr = 2836;
constexpr float kAm = (1.0f - 0x1p-24f) / 2147483648.0f;  // largest float below 1, over 2^31

// The generator's state from a seed; idum becomes |idum| + 1.
void seed(std::int32_t& idum, RandomState& st) {
  st.am = kAm;
  const std::uint32_t u = static_cast<std::uint32_t>(idum);
  const std::uint32_t absidum = (idum < 0) ? 0u - u : u;  // |INT32_MIN| wraps to itself
  st.iy = wrap32u((absidum ^ 888889999u) | 1u);
  st.ix = wrap32u(absidum ^ 777755555u);
  idum = wrap32u(absidum + 1u);
}

// One step of both parts of the generator and the uniform deviate of their
// combined bits.
float draw(std::int32_t& ix, std::int32_t& iy) {
  std::uint32_t ux = static_cast<std::uint32_t>(ix);
  ux ^= ux << 13;
  ux ^= ux >> 17;
  ux ^= ux << 5;
  ix = wrap32u(ux);

  const std::int32_t k = iy / kIq;
  std::int32_t y = wrap32(static_cast<std::int64_t>(kIa) * (static_cast<std::int64_t>(iy) - static_cast<std::int64_t>(k) * kIq) -
                          static_cast<std::int64_t>(kIr) * k);
  if (y < 0) y = wrap32(static_cast<std::int64_t>(y) + kIm);
  iy = y;

  const std::uint32_t bits = ((static_cast<std::uint32_t>(ix) ^ static_cast<std::uint32_t>(iy)) & 0x7fffffffu) | 1u;
  const float odd = static_cast<float>(static_cast<std::int32_t>(bits));
  return kAm * odd;
}

// A pair of the polar method, taken when 0 < rsq < 1; it gives y2 * fac,
// then y1 * fac.
struct PolarPair {
  float y1, y2, rsq;
  bool taken() const { return !(rsq >= 1.0f || rsq == 0.0f); }
  float factor() const { return std::sqrt(-2.0f * std::log(rsq) / rsq); }
};

template <class Uniform>
PolarPair pair(Uniform&& u) {
  PolarPair p;
  p.y1 = 2.0f * u() - 1.0f;
  p.y2 = 2.0f * u() - 1.0f;
  p.rsq = p.y1 * p.y1 + p.y2 * p.y2;
  return p;
}

}  // namespace

float unidev(std::int32_t& idum, RandomState& st) {
  if (idum <= 0 || st.iy < 0) seed(idum, st);
  return draw(st.ix, st.iy);
}

float normdev(std::int32_t& idum, RandomState& st) {
  if (idum < 0) st.stored = false;
  if (st.stored) {
    st.stored = false;
    return st.deviate;
  }
  PolarPair p;
  do p = pair([&] { return unidev(idum, st); });
  while (!p.taken());
  const float fac = p.factor();
  st.deviate = p.y1 * fac;
  st.stored = true;
  return p.y2 * fac;
}

namespace {

constexpr std::uint64_t kChunkPairs = 8192;  // pairs of one task

std::uint32_t xorstep(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// A linear map of 32 bits, given by its columns, applied to x.
std::uint32_t mapbits(const std::array<std::uint32_t, 32>& m, std::uint32_t x) {
  std::uint32_t y = 0;
  for (unsigned i = 0; i < 32; ++i)
    if ((x >> i) & 1u) y ^= m[i];
  return y;
}

}  // namespace

// Where the output stands: span s, element i of it, and how many deviates
// the fill still takes from there.
struct NormalStream::Out {
  std::span<const std::span<float>> outs;
  std::size_t s = 0, i = 0;
  std::uint64_t left = 0;
  // False, writing nothing, when the fill is full.
  bool put(float v) {
    if (left == 0) return false;
    --left;
    while (i == outs[s].size()) {
      ++s;
      i = 0;
    }
    outs[s][i++] = v;
    return true;
  }
  // Positioned at deviate number d of the fill of `total` deviates.
  Out(std::span<const std::span<float>> o, std::uint64_t d, std::uint64_t total) : outs(o), left(total - d) {
    while (s < outs.size() && d >= outs[s].size()) d -= outs[s++].size();
    i = static_cast<std::size_t>(d);
  }
};

NormalStream::NormalStream(std::int32_t idum) : idum_(idum) {
  std::int32_t id = idum;
  RandomState st;
  seed(id, st);
  ix0_ = st.ix;
  iy0_ = st.iy;
  // A seed whose |idum| + 1 is not positive seeds again at the next draw.
  sequential_ = id <= 0;
  std::array<std::uint32_t, 32>& m = xorpow_[0];
  for (unsigned i = 0; i < 32; ++i) m[i] = xorstep(1u << i);
  for (std::size_t p = 1; p < xorpow_.size(); ++p)
    for (unsigned i = 0; i < 32; ++i) xorpow_[p][i] = mapbits(xorpow_[p - 1], xorpow_[p - 1][i]);
}

std::int32_t NormalStream::ix_at(std::uint64_t draws) const {
  std::uint32_t x = static_cast<std::uint32_t>(ix0_);
  for (std::size_t p = 0; draws != 0; ++p, draws >>= 1)
    if (draws & 1u) x = mapbits(xorpow_[p], x);
  return static_cast<std::int32_t>(x);
}

// The Park-Miller part after n draws: 16807^n iy0 modulo 2^31 - 1, which is
// what Schrage's steps give exactly.
std::int32_t NormalStream::iy_at(std::uint64_t draws) const {
  if (draws == 0) return iy0_;
  constexpr std::uint64_t m = static_cast<std::uint64_t>(kIm);
  std::uint64_t r = 1, b = static_cast<std::uint64_t>(kIa);
  for (; draws != 0; draws >>= 1, b = b * b % m)
    if (draws & 1u) r = r * b % m;
  return static_cast<std::int32_t>(r * static_cast<std::uint64_t>(iy0_) % m);
}

// Taken pairs among npairs from pair0 on.
std::uint64_t NormalStream::count(std::uint64_t pair0, std::uint64_t npairs) const {
  std::int32_t ix = ix_at(2 * pair0), iy = iy_at(2 * pair0);
  std::uint64_t n = 0;
  for (std::uint64_t p = 0; p < npairs; ++p) n += pair([&] { return draw(ix, iy); }).taken() ? 1 : 0;
  return n;
}

// Writes the deviates of the first ntaken taken pairs from pair0 on into
// out; returns the pairs scanned. The deviate that falls past the end of the
// fill is kept for the next one.
std::uint64_t NormalStream::emit(std::uint64_t pair0, std::uint64_t ntaken, Out& out) {
  std::int32_t ix = ix_at(2 * pair0), iy = iy_at(2 * pair0);
  std::uint64_t p = 0;
  for (std::uint64_t n = 0; n < ntaken; ++p) {
    const PolarPair q = pair([&] { return draw(ix, iy); });
    if (!q.taken()) continue;
    const float fac = q.factor();
    out.put(q.y2 * fac);
    if (!out.put(q.y1 * fac)) {
      stored_ = true;
      deviate_ = q.y1 * fac;
    }
    ++n;
  }
  return p;
}

void NormalStream::fill(std::span<const std::span<float>> outs, const TaskRunner& tasks) {
  std::uint64_t total = 0;
  for (const std::span<float>& o : outs) total += o.size();
  if (total == 0) return;
  if (sequential_) {
    for (const std::span<float>& o : outs)
      for (float& v : o) v = normdev(idum_, st_);
    return;
  }
  Out head(outs, 0, total);
  std::uint64_t at = 0;
  if (stored_) {
    head.put(deviate_);
    stored_ = false;
    at = 1;
  }
  const std::uint64_t need = (total - at + 1) / 2;  // taken pairs
  if (need == 0) return;
  if (!tasks) {
    next_ += emit(next_, need, head);
    return;
  }
  // Count the taken pairs chunk by chunk until there are enough; about
  // pi/4 of the pairs are taken.
  std::vector<std::uint64_t> taken;
  std::uint64_t have = 0;
  while (have < need) {
    const std::size_t from = taken.size();
    const std::uint64_t more = (need - have) * 4 / 3 / kChunkPairs + 1;
    taken.resize(from + static_cast<std::size_t>(more));
    tasks(static_cast<std::size_t>(more),
          [&](std::size_t c) { taken[from + c] = count(next_ + (from + c) * kChunkPairs, kChunkPairs); });
    for (std::size_t c = from; c < taken.size(); ++c) have += taken[c];
  }
  // The chunks that hold the needed pairs, each writing from its own place.
  std::vector<std::uint64_t> before(taken.size() + 1, 0);
  std::size_t used = 0;
  while (before[used] + taken[used] < need) {
    before[used + 1] = before[used] + taken[used];
    ++used;
  }
  ++used;
  std::uint64_t lastpairs = 0;
  tasks(used, [&](std::size_t c) {
    const std::uint64_t take = c + 1 == used ? need - before[c] : taken[c];
    Out out(outs, at + 2 * before[c], total);
    const std::uint64_t scanned = emit(next_ + c * kChunkPairs, take, out);
    if (c + 1 == used) lastpairs = scanned;
  });
  next_ += (used - 1) * kChunkPairs + lastpairs;
}

void ar1_steps(std::span<const float> t, float tau, std::span<float> decay, std::span<float> sigma) {
  for (std::size_t i = 1; i < t.size(); ++i) {
    const float dt = t[i] - t[i - 1];
    decay[i] = std::exp(-dt / tau);
    sigma[i] = std::sqrt(1.0f - std::exp(-2.0f * dt / tau));
  }
}

void ar1deviates(std::size_t n, std::int32_t& idum, RandomState& st, std::span<float> red) {
  for (std::size_t i = 0; i < n; ++i) red[i] = normdev(idum, st);
}

void ar1recursion(std::span<const float> decay, std::span<const float> sigma, std::span<float> red) {
  for (std::size_t i = 1; i < decay.size(); ++i) {
    const float prev = decay[i] * red[i - 1];
    const float fresh = sigma[i] * red[i];
    red[i] = prev + fresh;
  }
}

void ar1series(std::span<const float> decay, std::span<const float> sigma, std::int32_t& idum, RandomState& st,
               std::span<float> red) {
  ar1deviates(decay.size(), idum, st, red);
  ar1recursion(decay, sigma, red);
}

void ar1series(std::span<const float> t, float tau, std::int32_t& idum, RandomState& st, std::span<float> red) {
  std::vector<float> decay(t.size()), sigma(t.size());
  ar1_steps(t, tau, decay, sigma);
  ar1series(decay, sigma, idum, st, red);
}

}  // namespace vespra
