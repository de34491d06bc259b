// SPDX-License-Identifier: MIT
#include "spectrum/spectables.h"

#include <algorithm>
#include <utility>

namespace vespra {

// Sizes and frees the storage behind the spectrum tables without computing a value in them, so
// both functions leave built false. Creation sets neither n nor wstep and leaves the work arrays
// alone, while release clears all of these too.
void create_tables(const Diagnostics& diag, SpecTables& tables, std::int32_t npseg, std::int32_t nfreq,
                  std::int32_t n50) {
  tables.built = false;
  tables.npseg = std::max(npseg, 0);
  tables.nfreq = std::max(nfreq, 0);
  tables.n50 = std::max(n50, 0);
  const std::size_t np = static_cast<std::size_t>(tables.npseg);
  // Frequency index 1 gets a slot as well, so that cell(i, k) stays a plain row-major index. With
  // npseg 100, nfreq 51 and n50 3 there are 153 cells, and tcos and tsin hold 15300 values each.
  const std::size_t cells = static_cast<std::size_t>(tables.nfreq) * static_cast<std::size_t>(tables.n50);
  // A product that does not fit counts as a failed creation.
  const std::size_t rows = (np != 0 && cells > static_cast<std::size_t>(-1) / np) ? static_cast<std::size_t>(-1)
                                                                                  : cells * np;
  tables.tcos = create<float>(diag, rows);
  tables.tsin = create<float>(diag, rows);
  tables.wtau = create<float>(diag, cells);
  tables.ww = create<float>(diag, np * static_cast<std::size_t>(tables.n50));
  tables.sums = create<AxisSums>(diag, cells);
}

void release_tables(SpecTables& tables) {
  release(tables.tsin);
  release(tables.tcos);
  release(tables.wtau);
  release(tables.ww);
  release(tables.sums);
  release(tables.twk);
  release(tables.xwk);
  release(tables.ftrx);
  release(tables.ftix);
  tables.built = false;
  tables.n = tables.npseg = tables.nfreq = tables.n50 = 0;
  tables.wstep = 0.0f;
}

}  // namespace vespra
