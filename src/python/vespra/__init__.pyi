# SPDX-License-Identifier: MIT
import os
from typing import Callable, NamedTuple, Optional, Union

import numpy as np
import numpy.typing as npt
import pandas

__version__: str
COLUMNS: tuple[str, ...]
WINDOWS: tuple[str, ...]

class Peak(NamedTuple):
    frequency: float
    period: float
    gxx_corr: float
    ratio_95_chi2: float
    ratio_99_chi2: float
    ratio_95_mc: Optional[float]
    ratio_99_mc: Optional[float]
    passes_critical: bool
    familywise_p: Optional[float] = None
    leakage_of: Optional[float] = None

class RunsTestCalibrated(NamedTuple):
    statistic: int
    p_value: float
    rejected: bool
    n_above: int
    n_below: int
    z: float
    exact: bool
    valid: bool

class Result:
    freq: npt.NDArray[np.float64]
    gxx: npt.NDArray[np.float64]
    gxx_corr: npt.NDArray[np.float64]
    gred_th: npt.NDArray[np.float64]
    gred_avg: npt.NDArray[np.float64]
    corrfac: npt.NDArray[np.float64]
    chi2_80: npt.NDArray[np.float64]
    chi2_90: npt.NDArray[np.float64]
    chi2_95: npt.NDArray[np.float64]
    chi2_99: npt.NDArray[np.float64]
    mc_80: Optional[npt.NDArray[np.float64]]
    mc_90: Optional[npt.NDArray[np.float64]]
    mc_95: Optional[npt.NDArray[np.float64]]
    mc_99: Optional[npt.NDArray[np.float64]]
    file: str
    nsim: int
    ofac: float
    hifac: float
    n50: int
    iwin: int
    window: Optional[str]
    mctest: bool
    rhopre: Optional[float]
    idum: int
    variance: float
    avg_dt: float
    rho: float
    rho_prescribed: bool
    tau: float
    dof: float
    bandwidth: float
    critical_level: float
    critical_factor: float
    runs_test_valid: bool
    r_test: Optional[int]
    rcritlo: Optional[int]
    rcrithi: Optional[int]
    elapsed: Optional[int]
    @property
    def columns(self) -> tuple[str, ...]: ...
    def __len__(self) -> int: ...
    def to_pandas(self) -> pandas.DataFrame: ...
    def critical(self) -> npt.NDArray[np.float64]: ...
    @property
    def excluded(self) -> npt.NDArray[np.bool_]: ...
    @property
    def spectral_window(self) -> Optional[npt.NDArray[np.float64]]: ...
    @property
    def runs_test_calibrated(self) -> Optional[RunsTestCalibrated]: ...
    @property
    def familywise_factors(self) -> Optional[dict[float, float]]: ...
    def familywise_factor(self, p: float) -> float: ...
    def familywise_level(self, p: float = 0.95) -> npt.NDArray[np.float64]: ...
    def familywise_p(self, ratio: float) -> float: ...
    def peaks(self, level: str = "chi2_95") -> list[Peak]: ...
    def write(self, path: Union[str, os.PathLike[str]]) -> None: ...

class VespraWarning(UserWarning): ...

def analyse(
    t: npt.ArrayLike,
    x: npt.ArrayLike,
    *,
    nsim: int,
    ofac: float,
    n50: int,
    hifac: float = 1.0,
    window: Union[str, int] = "rectangular",
    mctest: bool = False,
    rhopre: Optional[float] = None,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    progress: Union[None, bool, Callable[[int, int], object]] = None,
) -> Result: ...
def read(path: Union[str, os.PathLike[str]]) -> Result: ...
