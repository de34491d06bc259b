# SPDX-License-Identifier: MIT
# The age-ensemble analysis; its types are the package's own.
from . import AgeEnsemble as AgeEnsemble, AgePeak as AgePeak, analyse_ages as analyse_ages

QUANTILES: tuple[float, ...]
LEVELS: tuple[str, ...]
