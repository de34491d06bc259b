# SPDX-License-Identifier: MIT
import concurrent.futures
import os
from typing import Any, Callable, Mapping, NamedTuple, NoReturn, Optional, Sequence, TypeVar, Union, overload

import numpy as np
import numpy.typing as npt
import pandas
import xarray

__version__: str
COLUMNS: tuple[str, ...]
WINDOWS: tuple[str, ...]
TIME_UNITS: dict[str, float]

class ResultFormatError(ValueError): ...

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
    def __init__(self, *args: object, **kwargs: object) -> NoReturn: ...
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
    def to_xarray(self) -> xarray.Dataset: ...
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

# A record: times and values, or one pandas Series or 1-D xarray DataArray
# that carries its times.
_Record = Union[tuple[Any, Any], pandas.Series, xarray.DataArray]
_K = TypeVar("_K")

def analyse(
    t: Any,
    x: Optional[npt.ArrayLike] = None,
    *,
    nsim: int,
    ofac: float,
    n50: int,
    hifac: float = 1.0,
    window: Union[str, int] = "rectangular",
    mctest: bool = False,
    rhopre: Optional[float] = None,
    tol: float = 0.0,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    progress: Union[None, bool, Callable[[int, int], object]] = None,
    time_unit: Optional[str] = None,
    name: Union[None, str, os.PathLike[str]] = None,
) -> Result: ...
@overload
def analyse_many(
    records: Mapping[_K, _Record],
    *,
    nsim: int,
    ofac: float,
    n50: int,
    hifac: float = 1.0,
    window: Union[str, int] = "rectangular",
    mctest: bool = False,
    rhopre: Optional[float] = None,
    tol: float = 0.0,
    time_unit: Optional[str] = None,
    seeds: Union[None, int, Sequence[int]] = None,
    executor: Union[None, concurrent.futures.Executor, Any] = None,
    threads: Optional[int] = None,
) -> dict[_K, Result]: ...
@overload
def analyse_many(
    records: Sequence[_Record],
    *,
    nsim: int,
    ofac: float,
    n50: int,
    hifac: float = 1.0,
    window: Union[str, int] = "rectangular",
    mctest: bool = False,
    rhopre: Optional[float] = None,
    tol: float = 0.0,
    time_unit: Optional[str] = None,
    seeds: Union[None, int, Sequence[int]] = None,
    executor: Union[None, concurrent.futures.Executor, Any] = None,
    threads: Optional[int] = None,
) -> list[Result]: ...
def read(path: Union[str, os.PathLike[str]]) -> Result: ...

class AgePeak(NamedTuple):
    frequency: float
    gxx_corr: float
    period: float
    period_low: float
    period_high: float
    fraction_passing: dict[str, float]

class AgeEnsemble:
    def __init__(self, *args: object, **kwargs: object) -> None: ...
    freq: npt.NDArray[np.float64]
    k: int
    n: int
    levels: tuple[str, ...]
    seed: int
    idum: tuple[int, ...]
    grid_member: int
    bandwidth: float
    settings: dict[str, object]
    file: str
    ages_file: str
    elapsed: Optional[int]
    def __len__(self) -> int: ...
    def gxx_corr_quantile(self, q: float) -> npt.NDArray[np.float64]: ...
    def median_level(self, level: str) -> npt.NDArray[np.float64]: ...
    def fraction_above(self, level: str) -> npt.NDArray[np.float64]: ...
    def member(self, k: int) -> Result: ...
    def peaks(self) -> list[AgePeak]: ...
    def columns(self) -> tuple[str, ...]: ...
    def to_pandas(self) -> pandas.DataFrame: ...
    def to_xarray(self) -> object: ...
    def write(self, path: Union[str, os.PathLike[str]]) -> None: ...

def analyse_ages(
    ages: npt.ArrayLike,
    x: npt.ArrayLike,
    *,
    nsim: int,
    ofac: float,
    n50: int,
    hifac: float = 1.0,
    window: Union[str, int] = "rectangular",
    mctest: bool = False,
    rhopre: Optional[float] = None,
    tol: float = 0.0,
    seed: Optional[int] = None,
    threads: Optional[int] = None,
    executor: Optional[object] = None,
) -> AgeEnsemble: ...
