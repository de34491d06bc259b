// SPDX-License-Identifier: MIT
// The surrogate spectra of the Monte-Carlo ensemble and their layout.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

#include "output/diagnostics.h"
#include "spectrum/strided.h"

namespace vespra {

// rows x nout values stored column by column: the values of one frequency
// for all surrogates are contiguous (the percentiles sort them in place), so
// the spectrum of one surrogate is a strided row. With the Monte-Carlo levels
// there is a row per surrogate; without, one work row.
class SurrogateMatrix {
 public:
  SurrogateMatrix() = default;
  // Creation failures end the run through allocfail. The values start
  // unset: the ensemble writes every row whole, on its threads, before
  // anything reads it.
  SurrogateMatrix(const Storage& storage, std::size_t rows, std::size_t nout)
      : rows_(rows), nout_(nout), values_(create_unfilled<float>(storage, rows * nout)) {}

  std::size_t rows() const { return rows_; }
  std::size_t nout() const { return nout_; }

  // Row r = 0 .. rows - 1: the spectrum of one surrogate.
  StridedView row(std::size_t r) { return StridedView{values_.data() + r, nout_, rows_}; }
  // Column k = 0 .. nout - 1: every surrogate's value at frequency k.
  std::span<float> column(std::size_t k) { return std::span<float>(values_).subspan(k * rows_, rows_); }
  // All values, column after column.
  std::span<float> values() { return values_; }
  std::span<const float> values() const { return values_; }

  void release() {
    vespra::release(values_);
    rows_ = nout_ = 0;
  }

 private:
  std::size_t rows_ = 0, nout_ = 0;
  Unfilled<float> values_;
};

}  // namespace vespra
