"""nodestamp for Python: machine fingerprints through libnodestamp.so.1, with ctypes.

    import nodestamp
    text = nodestamp.generate(key)               # this machine, under the application's key
    fingerprint = nodestamp.decode(text)         # checked and decoded
    result = nodestamp.compare(old, fingerprint)  # verdicts per signal and the decision
    inventory = nodestamp.Inventory.read("enrolled.txt")
    found = inventory.match(text)                # which enrolled machine this is
    groups = inventory.clones()                  # names that share one machine's identifiers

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
    "Match",
    "CloneMember",
    "CloneGroup",
    "Inventory",
    "library_version",
]

__version__ = "0.1.0"

FULL_JSON_OUTPUT = 1
HASH_SIZE = 32
DIGEST_SIZE = 16
# SIGNAL_TYPES and VERDICTS are read from the library, below.
OUTCOMES = ("match", "no match", "ambiguous")  # by NODESTAMP_MATCHED, _NO_MATCH, _AMBIGUOUS
SKIP_INVALID = 1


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
        "nodestamp_signal_type_count": (uint, []),
        "nodestamp_policy_make": (ctypes.c_int, [uint, ctypes.POINTER(uint), size, out, out]),
        "nodestamp_policy_new": (handle, []),
        "nodestamp_policy_min_same": (uint, [handle]),
        "nodestamp_policy_never_changed_count": (size, [handle]),
        "nodestamp_policy_never_changed": (uint, [handle, size]),
        "nodestamp_verdict_name": (ctypes.c_char_p, [ctypes.c_int]),
        "nodestamp_comparison_count": (size, [handle, ctypes.c_int]),
        "nodestamp_inventory_read": (ctypes.c_int, [ctypes.c_char_p, uint, out, out]),
        "nodestamp_inventory_parse": (ctypes.c_int, [ctypes.c_char_p, size, uint, out, out]),
        "nodestamp_inventory_entry_count": (size, [handle]),
        "nodestamp_inventory_skipped_count": (size, [handle]),
        "nodestamp_inventory_free": (None, [handle]),
        "nodestamp_inventory_match": (
            ctypes.c_int,
            [handle, ctypes.c_char_p, size, handle, out, out],
        ),
        "nodestamp_match_outcome": (ctypes.c_int, [handle]),
        "nodestamp_match_name_count": (size, [handle]),
        "nodestamp_match_name": (ctypes.c_char_p, [handle, size]),
        "nodestamp_match_line": (size, [handle, size]),
        "nodestamp_match_comparison": (handle, [handle]),
        "nodestamp_match_closest_name": (ctypes.c_char_p, [handle]),
        "nodestamp_match_closest_line": (size, [handle]),
        "nodestamp_match_free": (None, [handle]),
        "nodestamp_inventory_clones": (ctypes.c_int, [handle, handle, out, out]),
        "nodestamp_clones_group_count": (size, [handle]),
        "nodestamp_clones_same_machine": (ctypes.c_int, [handle, size]),
        "nodestamp_clones_shared_count": (size, [handle, size]),
        "nodestamp_clones_shared_type": (uint, [handle, size, size]),
        "nodestamp_clones_member_count": (size, [handle, size]),
        "nodestamp_clones_member_name": (ctypes.c_char_p, [handle, size, size]),
        "nodestamp_clones_member_line": (size, [handle, size, size]),
        "nodestamp_clones_member_same_machine": (ctypes.c_int, [handle, size, size]),
        "nodestamp_clones_summarized": (ctypes.c_int, [handle, size]),
        "nodestamp_clones_member_total": (size, [handle, size]),
        "nodestamp_clones_member_reason": (ctypes.c_char_p, [handle, size, size]),
        "nodestamp_clones_free": (None, [handle]),
        "nodestamp_policy_free": (None, [handle]),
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


def _verdict_names():
    """The library's names of the verdicts, by number."""
    names = []
    while (name := _lib.nodestamp_verdict_name(len(names))) is not None:
        names.append(name.decode("ascii"))
    return tuple(names)


def _default_policy():
    """The library's default policy: (min_same, never_change)."""
    policy = _lib.nodestamp_policy_new()
    if not policy:
        raise MemoryError("libnodestamp ran out of memory")
    try:
        types = range(_lib.nodestamp_policy_never_changed_count(policy))
        return (
            _lib.nodestamp_policy_min_same(policy),
            [_lib.nodestamp_policy_never_changed(policy, i) for i in types],
        )
    finally:
        _lib.nodestamp_policy_free(policy)


SIGNAL_TYPES = range(1, _lib.nodestamp_signal_type_count() + 1)
VERDICTS = _verdict_names()
_DEFAULT_MIN_SAME, _DEFAULT_NEVER_CHANGE = _default_policy()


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
    signals: tuple  # one SignalComparison per signal type, in SIGNAL_TYPES
    same_platform: bool
    same_architecture: bool
    same_machine: bool  # the policy's decision
    reason: str

    def verdicts(self):
        """{signal type: verdict}."""
        return {s.type: s.verdict for s in self.signals}


def _verdict(number):
    """The name of a verdict number; raises on a number this module cannot name."""
    if not 0 <= number < len(VERDICTS):
        raise NodestampError(f"unknown verdict {number} from libnodestamp")
    return VERDICTS[number]


def _policy(min_same, never_change):
    """A complete policy handle (the caller frees it), or None for the default policy."""
    if min_same is None and never_change is None:
        return None
    min_same = _DEFAULT_MIN_SAME if min_same is None else int(min_same)
    types = _DEFAULT_NEVER_CHANGE if never_change is None else [int(t) for t in never_change]
    # What the library cannot be given gets the library's own message.
    if not 0 <= min_same <= 0xFFFFFFFF:
        raise NodestampError(f"min_same must be from 0 to {SIGNAL_TYPES[-1]}, not {min_same}")
    for t in types:
        if not 0 <= t <= 0xFFFFFFFF:
            raise NodestampError(f"unknown signal type: {t}")
    array = (ctypes.c_uint * len(types))(*types)
    policy = ctypes.c_void_p()
    error = ctypes.c_void_p()
    status = _lib.nodestamp_policy_make(
        min_same, array, len(types), ctypes.byref(policy), ctypes.byref(error)
    )
    _check(status, error)
    return policy.value


def _comparison(c) -> Comparison:
    """The Comparison of a comparison handle, which stays the caller's."""
    signals = tuple(
        SignalComparison(
            t,
            _verdict(_lib.nodestamp_comparison_verdict(c, t)),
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


def compare(old, new, min_same=None, never_change=None) -> Comparison:
    """Compares two fingerprints (Fingerprint objects or compact texts) and decides whether they
    come from the same machine: at least min_same signal types the same (default 2) and none of
    the types in never_change changed (default the product UUID 1 and the TPM key 8)."""
    old = old if isinstance(old, Fingerprint) else decode(old)
    new = new if isinstance(new, Fingerprint) else decode(new)
    policy = _policy(min_same, never_change)
    try:
        handle = ctypes.c_void_p()
        error = ctypes.c_void_p()
        status = _lib.nodestamp_compare(
            old._handle, new._handle, policy, ctypes.byref(handle), ctypes.byref(error)
        )
        _check(status, error)
    finally:
        _lib.nodestamp_policy_free(policy)
    try:
        return _comparison(handle.value)
    finally:
        _lib.nodestamp_comparison_free(handle.value)


@dataclass(frozen=True)
class Match:
    outcome: str  # one of OUTCOMES
    names: tuple  # the names ranked first: one for "match", all tied for "ambiguous"
    lines: tuple  # the line of each name's deciding entry, from 1
    # The comparison with the best entry, or with the closest refused one for "no match" (None
    # when no entry shares a digest with the query).
    comparison: object
    closest: object  # for "no match": (name, line) of the closest entry, else None


@dataclass(frozen=True)
class CloneMember:
    name: str
    line: int  # the name's first line
    # None for the first member and in a summarized group, else whether it is the first's machine
    same_machine: object
    reason: object  # None for the first member


@dataclass(frozen=True)
class CloneGroup:
    shared: tuple  # signal types with a digest held by two or more members
    same_machine: bool  # one machine under several names; else a cloned identity
    members: tuple  # of CloneMember, by first line (only the first few when summarized)
    # A group of more names than the shared limit (50) is summarized: its first members are
    # listed, none is judged, and member_count counts them all.
    summarized: bool = False
    member_count: int = 0


def _judged(answer):
    """A member's answer: None when it was not judged (the first member, a summarized group)."""
    return None if answer < 0 else answer == 1


class Inventory:
    """A decoded and indexed inventory: one fingerprint a line, as nodestamp-inspect reads it."""

    def __init__(self, handle):
        self._handle = handle
        self._finalizer = weakref.finalize(self, _lib.nodestamp_inventory_free, handle)

    @classmethod
    def read(cls, path, skip_invalid=False):
        """Reads the inventory file path; a bad line raises "PATH:LINE: message" unless
        skip_invalid."""
        handle = ctypes.c_void_p()
        error = ctypes.c_void_p()
        status = _lib.nodestamp_inventory_read(
            os.fsencode(path),
            SKIP_INVALID if skip_invalid else 0,
            ctypes.byref(handle),
            ctypes.byref(error),
        )
        _check(status, error)
        return cls(handle.value)

    @classmethod
    def parse(cls, text, skip_invalid=False):
        """Reads an inventory held in text (str or bytes); messages name "inventory:LINE"."""
        data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
        handle = ctypes.c_void_p()
        error = ctypes.c_void_p()
        status = _lib.nodestamp_inventory_parse(
            data,
            len(data),
            SKIP_INVALID if skip_invalid else 0,
            ctypes.byref(handle),
            ctypes.byref(error),
        )
        _check(status, error)
        return cls(handle.value)

    def __len__(self):
        return _lib.nodestamp_inventory_entry_count(self._handle)

    @property
    def skipped(self):
        """How many invalid lines skip_invalid left out."""
        return _lib.nodestamp_inventory_skipped_count(self._handle)

    def match(self, text, min_same=None, never_change=None) -> Match:
        """Which enrolled machine the query text is (any inventory line form, or a bare compact
        text or JSON report), under the policy of compare()."""
        data = text.encode("utf-8") if isinstance(text, str) else bytes(text)
        policy = _policy(min_same, never_change)
        try:
            handle = ctypes.c_void_p()
            error = ctypes.c_void_p()
            status = _lib.nodestamp_inventory_match(
                self._handle, data, len(data), policy, ctypes.byref(handle), ctypes.byref(error)
            )
            _check(status, error)
        finally:
            _lib.nodestamp_policy_free(policy)
        m = handle.value
        try:
            outcome = _lib.nodestamp_match_outcome(m)
            if not 0 <= outcome < len(OUTCOMES):
                raise NodestampError(f"unknown match outcome {outcome} from libnodestamp")
            count = _lib.nodestamp_match_name_count(m)
            names = tuple(_lib.nodestamp_match_name(m, i).decode("utf-8") for i in range(count))
            lines = tuple(_lib.nodestamp_match_line(m, i) for i in range(count))
            c = _lib.nodestamp_match_comparison(m)
            closest = _lib.nodestamp_match_closest_name(m)
            return Match(
                OUTCOMES[outcome],
                names,
                lines,
                _comparison(c) if c else None,
                (closest.decode("utf-8"), _lib.nodestamp_match_closest_line(m))
                if closest is not None
                else None,
            )
        finally:
            _lib.nodestamp_match_free(m)

    def clones(self, min_same=None, never_change=None) -> list:
        """The clone groups, as nodestamp-inspect clones finds them, under the policy of
        compare()."""
        policy = _policy(min_same, never_change)
        try:
            handle = ctypes.c_void_p()
            error = ctypes.c_void_p()
            status = _lib.nodestamp_inventory_clones(
                self._handle, policy, ctypes.byref(handle), ctypes.byref(error)
            )
            _check(status, error)
        finally:
            _lib.nodestamp_policy_free(policy)
        c = handle.value
        try:
            groups = []
            for g in range(_lib.nodestamp_clones_group_count(c)):
                members = []
                for i in range(_lib.nodestamp_clones_member_count(c, g)):
                    reason = _lib.nodestamp_clones_member_reason(c, g, i)
                    members.append(
                        CloneMember(
                            _lib.nodestamp_clones_member_name(c, g, i).decode("utf-8"),
                            _lib.nodestamp_clones_member_line(c, g, i),
                            _judged(_lib.nodestamp_clones_member_same_machine(c, g, i)),
                            None if reason is None else reason.decode("utf-8"),
                        )
                    )
                shared = tuple(
                    _lib.nodestamp_clones_shared_type(c, g, i)
                    for i in range(_lib.nodestamp_clones_shared_count(c, g))
                )
                groups.append(
                    CloneGroup(
                        shared,
                        _lib.nodestamp_clones_same_machine(c, g) == 1,
                        tuple(members),
                        _lib.nodestamp_clones_summarized(c, g) == 1,
                        _lib.nodestamp_clones_member_total(c, g),
                    )
                )
            return groups
        finally:
            _lib.nodestamp_clones_free(c)
