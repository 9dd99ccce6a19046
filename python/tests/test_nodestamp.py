"""The Python module over the built library (NODESTAMP_LIBRARY names it)."""

import json

import pytest

import nodestamp

KEY = bytes(range(32))
OTHER_KEY = bytes(range(100, 140))

# Version 1, Linux, x86-64, the product UUID available with the digest 00 01 .. 0F, types 2 to 8
# unavailable; its record's SHA-256 as the codec tests give it.
WORKED_EXAMPLE = (
    "QX1-0072-52QI-VV90-7B8G-2054-000G-2082-041O-H0O1-060L-0001-081G-8186-0S40-I2GB-1G6G-S3S3-"
    "0818-10O3-0A08-6102-G21G-A0K0-GC30-5043-0S18-10O8-0A02-TUKE-LC"
)
WORKED_EXAMPLE_HASH = bytes.fromhex(
    "C3E4BCD21E6E2E5C10A4E2AF832644D3F17FD09E65565E6C92AFCBFEF02A05B2"
)


def test_version_of_module_and_library_agree():
    assert nodestamp.library_version() == nodestamp.__version__


def test_decode_reads_every_field():
    fp = nodestamp.decode(WORKED_EXAMPLE)
    assert (fp.version, fp.platform, fp.architecture) == (1, 1, 1)
    assert fp.hash == WORKED_EXAMPLE_HASH
    assert fp.text == WORKED_EXAMPLE
    assert fp.signals[0] == nodestamp.Signal(1, 1, (bytes(range(16)),))
    assert [(s.type, s.state, s.digests) for s in fp.signals[1:]] == [
        (t, 2, ()) for t in range(2, 9)
    ]
    report = json.loads(fp.report())
    assert report["f"] == WORKED_EXAMPLE
    assert report["h"] == WORKED_EXAMPLE_HASH.hex().upper()
    assert nodestamp.decode(WORKED_EXAMPLE.encode()).hash == fp.hash


def test_generate_matches_decode_and_report():
    compact = nodestamp.generate(KEY)
    full = nodestamp.generate(KEY, full_json=True)
    fp = nodestamp.decode(compact)
    assert fp.report() == full
    assert all(len(d) == 16 for s in fp.signals for d in s.digests)
    assert [s.type for s in fp.signals] == sorted(s.type for s in fp.signals)


@pytest.mark.parametrize(
    "key, message",
    [
        (bytes(31), "fingerprint namespace key must contain at least 32 bytes"),
        (b"", "fingerprint namespace key must contain at least 32 bytes"),
    ],
)
def test_generate_refuses_short_keys(key, message):
    with pytest.raises(nodestamp.NodestampError) as caught:
        nodestamp.generate(key)
    assert caught.value.message == message
    assert str(caught.value) == message


@pytest.mark.parametrize(
    "text, message",
    [
        ("QX1-", "length field is not four upper-case hexadecimal digits"),
        ("", None),
        (WORKED_EXAMPLE + "\n", None),
        (WORKED_EXAMPLE.lower(), None),
        ("QX1-0072-\u00e9", None),
    ],
)
def test_decode_refuses_damaged_texts(text, message):
    with pytest.raises(nodestamp.NodestampError) as caught:
        nodestamp.decode(text)
    assert caught.value.message
    if message is not None:
        assert caught.value.message == message


def test_compare_verdicts_and_policies():
    mine = nodestamp.decode(nodestamp.generate(KEY))
    same = nodestamp.compare(mine, nodestamp.generate(KEY))
    available = {s.type for s in mine.signals if s.state == 1}
    assert {t for t, v in same.verdicts().items() if v == "same"} == available
    assert same.same_platform and same.same_architecture

    # Under another key no digest is shared: every available signal changed.
    other = nodestamp.compare(mine, nodestamp.generate(OTHER_KEY))
    assert {t for t, v in other.verdicts().items() if v == "changed"} == available
    assert not other.same_machine
    assert other.reason
    relaxed = nodestamp.compare(mine, nodestamp.generate(OTHER_KEY), min_same=0, never_change=[])
    assert relaxed.same_machine

    worked = nodestamp.compare(WORKED_EXAMPLE, WORKED_EXAMPLE)
    assert worked.signals[0] == nodestamp.SignalComparison(1, "same", 1, 1, 1, 1, 1)
    assert worked.verdicts() == {1: "same", **{t: "absent" for t in range(2, 9)}}
    assert not worked.same_machine  # one signal the same, two wanted
    assert nodestamp.compare(WORKED_EXAMPLE, WORKED_EXAMPLE, min_same=1).same_machine


@pytest.mark.parametrize(
    "policy, message",
    [
        ({"min_same": 9}, "min_same must be from 0 to 8, not 9"),
        ({"min_same": -1}, "min_same must be from 0 to 8, not -1"),
        ({"never_change": [1, 9]}, "unknown signal type: 9"),
        ({"never_change": [0]}, "unknown signal type: 0"),
    ],
)
def test_compare_refuses_bad_policies(policy, message):
    with pytest.raises(nodestamp.NodestampError) as caught:
        nodestamp.compare(WORKED_EXAMPLE, WORKED_EXAMPLE, **policy)
    assert caught.value.message == message

