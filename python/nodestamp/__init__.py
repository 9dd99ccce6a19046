"""nodestamp for Python: machine fingerprints through libnodestamp.so.1, with ctypes.

    import nodestamp
    text = nodestamp.generate(key)               # this machine, under the application's key
    fingerprint = nodestamp.decode(text)         # checked and decoded
    result = nodestamp.compare(old, fingerprint)  # verdicts per signal and the decision

The module is pure Python: it loads the C library named by the environment variable
NODESTAMP_LIBRARY, or else libnodestamp.so.1 from the dynamic loader's search path.
"""

import ctypes
import os
import weakref
from dataclasses import dataclass

__all__ = [
    "NodestampError",
    "Signal",
    "Fingerprint",
    "SignalComparison",
    "Comparison",
    "generate",
    "decode",
    "compare",
    "library_version",
]

__version__ = "0.1.0"

FULL_JSON_OUTPUT = 1
HASH_SIZE = 32
DIGEST_SIZE = 16
SIGNAL_TYPES = range(1, 9)
VERDICTS = ("same", "changed", "appeared", "vanished", "absent")


class NodestampError(Exception):
    """A failure reported by the library; message is the library's own text."""

    def __init__(self, message):
        super().__init__(message)
        self.message = message


def _load():
    lib = ctypes.CDLL(os.environ.get("NODESTAMP_LIBRARY") or "libnodestamp.so.1")
    handle = ctypes.c_void_p
    size = ctypes.c_size_t
    uint = ctypes.c_uint
    out = ctypes.POINTER(ctypes.c_void_p)
    bytes_ptr = ctypes.POINTER(ctypes.c_ubyte)
    signatures = {
        "nodestamp_error_message": (ctypes.c_char_p, [handle]),
        "nodestamp_error_free": (None, [handle]),
        "nodestamp_free": (None, [handle]),
        "nodestamp_version": (ctypes.c_char_p, []),
        "nodestamp_generate": (ctypes.c_int, [ctypes.c_char_p, size, uint, out, out]),
        "nodestamp_decode": (ctypes.c_int, [ctypes.c_char_p, size, out, out]),
        "nodestamp_fingerprint_free": (None, [handle]),
        "nodestamp_fingerprint_report": (handle, [handle]),
        "nodestamp_fingerprint_text": (ctypes.c_char_p, [handle]),
        "nodestamp_fingerprint_version": (uint, [handle]),
        "nodestamp_fingerprint_platform": (uint, [handle]),
        "nodestamp_fingerprint_architecture": (uint, [handle]),
        "nodestamp_fingerprint_hash": (bytes_ptr, [handle]),
        "nodestamp_fingerprint_signal_count": (size, [handle]),
        "nodestamp_fingerprint_signal_type": (uint, [handle, size]),
        "nodestamp_fingerprint_signal_state": (uint, [handle, size]),
        "nodestamp_fingerprint_signal_digest_count": (size, [handle, size]),
        "nodestamp_fingerprint_signal_digest": (bytes_ptr, [handle, size, size]),
        "nodestamp_policy_new": (handle, []),
        "nodestamp_policy_free": (None, [handle]),
        "nodestamp_policy_set_min_same": (ctypes.c_int, [handle, uint, out]),
        "nodestamp_policy_set_never_changed": (
            ctypes.c_int,
            [handle, ctypes.POINTER(uint), size, out],
        ),
        "nodestamp_compare": (ctypes.c_int, [handle, handle, handle, out, out]),
        "nodestamp_comparison_free": (None, [handle]),
        "nodestamp_comparison_verdict": (ctypes.c_int, [handle, uint]),
        "nodestamp_comparison_old_state": (uint, [handle, uint]),
        "nodestamp_comparison_new_state": (uint, [handle, uint]),
        "nodestamp_comparison_old_values": (size, [handle, uint]),
        "nodestamp_comparison_new_values": (size, [handle, uint]),
        "nodestamp_comparison_shared": (size, [handle, uint]),
        "nodestamp_comparison_same_platform": (ctypes.c_int, [handle]),
        "nodestamp_comparison_same_architecture": (ctypes.c_int, [handle]),
        "nodestamp_comparison_same_machine": (ctypes.c_int, [handle]),
        "nodestamp_comparison_reason": (ctypes.c_char_p, [handle]),
    }
    for name, (restype, argtypes) in signatures.items():
        function = getattr(lib, name)
        function.restype = restype
        function.argtypes = argtypes
    return lib


_lib = _load()


def _check(status, error):
    """Raises the library's error when a call failed, freeing it."""
    if status == 0:
        return
    if not error.value:
        raise NodestampError("unknown error")
    try:
        message = _lib.nodestamp_error_message(error).decode("utf-8", "replace")
    finally:
        _lib.nodestamp_error_free(error)
    raise NodestampError(message)


def _take_text(pointer):
    """The library's malloc'd text as str, freed."""
    if not pointer:
        raise MemoryError("libnodestamp ran out of memory")
    try:
        return ctypes.string_at(pointer).decode("utf-8")
    finally:
        _lib.nodestamp_free(pointer)


def library_version():
    """The version of the loaded C library, such as "0.1.0"."""
    return _lib.nodestamp_version().decode("ascii")


def generate(key: bytes, full_json: bool = False) -> str:
    """This machine's fingerprint under key (at least 32 bytes): the compact text, or with
    full_json the JSON report; exactly the line nodestamp built with key prints."""
    key = bytes(key)
    text = ctypes.c_void_p()
    error = ctypes.c_void_p()
    status = _lib.nodestamp_generate(
        key,
        len(key),
        FULL_JSON_OUTPUT if full_json else 0,
        ctypes.byref(text),
        ctypes.byref(error),
    )
    _check(status, error)
    return _take_text(text.value)


@dataclass(frozen=True)
class Signal:
    type: int
    state: int
    digests: tuple  # of 16-byte bytes, ascending


class Fingerprint:
    """A decoded and validated fingerprint."""

    def __init__(self, handle):
        self._handle = handle
        self._finalizer = weakref.finalize(self, _lib.nodestamp_fingerprint_free, handle)
        self.text = _lib.nodestamp_fingerprint_text(handle).decode("ascii")
        self.version = _lib.nodestamp_fingerprint_version(handle)
        self.platform = _lib.nodestamp_fingerprint_platform(handle)
        self.architecture = _lib.nodestamp_fingerprint_architecture(handle)
        self.hash = ctypes.string_at(_lib.nodestamp_fingerprint_hash(handle), HASH_SIZE)
        signals = []
        for i in range(_lib.nodestamp_fingerprint_signal_count(handle)):
            digests = tuple(
                ctypes.string_at(_lib.nodestamp_fingerprint_signal_digest(handle, i, j), DIGEST_SIZE)
                for j in range(_lib.nodestamp_fingerprint_signal_digest_count(handle, i))
            )
            signals.append(
                Signal(
                    _lib.nodestamp_fingerprint_signal_type(handle, i),
                    _lib.nodestamp_fingerprint_signal_state(handle, i),
                    digests,
                )
            )
        self.signals = tuple(signals)

    def report(self) -> str:
        """The JSON report line nodestamp --full-json-output prints for this fingerprint."""
        return _take_text(_lib.nodestamp_fingerprint_report(self._handle))

    def __repr__(self):
        return f"nodestamp.Fingerprint({self.text!r})"


def decode(text) -> Fingerprint:
    """Decodes a compact fingerprint text (str or bytes), exactly as nodestamp prints it."""
    data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
    handle = ctypes.c_void_p()
    error = ctypes.c_void_p()
    _check(_lib.nodestamp_decode(data, len(data), ctypes.byref(handle), ctypes.byref(error)), error)
    return Fingerprint(handle.value)


@dataclass(frozen=True)
class SignalComparison:
    type: int
    verdict: str  # one of VERDICTS
    old_state: int
    new_state: int
    old_values: int
    new_values: int
    shared: int


@dataclass(frozen=True)
class Comparison:
    signals: tuple  # one SignalComparison per signal type, 1 to 8
    same_platform: bool
    same_architecture: bool
    same_machine: bool  # the policy's decision
    reason: str

    def verdicts(self):
        """{signal type: verdict}."""
        return {s.type: s.verdict for s in self.signals}


def compare(old, new, min_same=None, never_change=None) -> Comparison:
    """Compares two fingerprints (Fingerprint objects or compact texts) and decides whether they
    come from the same machine: at least min_same signal types the same (default 2) and none of
    the types in never_change changed (default the product UUID 1 and the TPM key 8)."""
    old = old if isinstance(old, Fingerprint) else decode(old)
    new = new if isinstance(new, Fingerprint) else decode(new)
    policy = _lib.nodestamp_policy_new()
    if not policy:
        raise MemoryError("libnodestamp ran out of memory")
    try:
        error = ctypes.c_void_p()
        if min_same is not None:
            if not 0 <= min_same <= 0xFFFFFFFF:
                raise NodestampError(f"min_same must be from 0 to 8, not {min_same}")
            _check(_lib.nodestamp_policy_set_min_same(policy, min_same, ctypes.byref(error)), error)
        if never_change is not None:
            types = [int(t) for t in never_change]
            for t in types:
                if not 0 <= t <= 0xFFFFFFFF:
                    raise NodestampError(f"unknown signal type: {t}")
            array = (ctypes.c_uint * len(types))(*types)
            status = _lib.nodestamp_policy_set_never_changed(
                policy, array, len(types), ctypes.byref(error)
            )
            _check(status, error)
        handle = ctypes.c_void_p()
        status = _lib.nodestamp_compare(
            old._handle, new._handle, policy, ctypes.byref(handle), ctypes.byref(error)
        )
        _check(status, error)
    finally:
        _lib.nodestamp_policy_free(policy)
    c = handle.value
    try:
        signals = tuple(
            SignalComparison(
                t,
                VERDICTS[_lib.nodestamp_comparison_verdict(c, t)],
                _lib.nodestamp_comparison_old_state(c, t),
                _lib.nodestamp_comparison_new_state(c, t),
                _lib.nodestamp_comparison_old_values(c, t),
                _lib.nodestamp_comparison_new_values(c, t),
                _lib.nodestamp_comparison_shared(c, t),
            )
            for t in SIGNAL_TYPES
        )
        return Comparison(
            signals,
            bool(_lib.nodestamp_comparison_same_platform(c)),
            bool(_lib.nodestamp_comparison_same_architecture(c)),
            bool(_lib.nodestamp_comparison_same_machine(c)),
            _lib.nodestamp_comparison_reason(c).decode("utf-8"),
        )
    finally:
        _lib.nodestamp_comparison_free(c)
