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


def test_values_read_from_the_library_are_the_published_ones():
    assert type(nodestamp.SIGNAL_TYPES) is range
    assert nodestamp.SIGNAL_TYPES == range(1, 9)
    assert nodestamp.VERDICTS == ("same", "changed", "appeared", "vanished", "absent")


@pytest.mark.parametrize(
    "min_same, never_change, want",
    [(0, None, (0, [1, 8])), (None, [], (2, [])), (None, [3], (2, [3]))],
)
def test_a_policy_given_in_part_takes_the_rest_from_the_default(min_same, never_change, want):
    lib = nodestamp._lib
    policy = nodestamp._policy(min_same, never_change)
    try:
        types = range(lib.nodestamp_policy_never_changed_count(policy))
        got = (
            lib.nodestamp_policy_min_same(policy),
            [lib.nodestamp_policy_never_changed(policy, i) for i in types],
        )
    finally:
        lib.nodestamp_policy_free(policy)
    assert got == want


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



# Two fingerprints made to give every verdict, OLD as old and NEW as new: product UUID (1) and
# chassis serial (6) the same, machine identifier (2) changed, system disk (3) vanished, board
# serial (5) appeared, the rest absent.
OLD = (
    "QX1-00C4-52QI-VV90-DLKG-6054-000G-2082-041O-H0O1-060L-040H-289H-858M-2SC1-I6GR-3GEH-S7S3-"
    "080O-2K10-44H2-6915-4OJI-GA9A-5CM2-QBHF-GC1G-30AG-60OJ-4CPK-6KR3-EE1P-78TJ-OF9U-7U1G-80K0-"
    "GC2G-5043-0O0O-2K30-C5H6-6P35-CPJM-GQBA-DDM6-QRJF-GC3G-5043-1018-1FM7-TT80"
)
NEW = (
    "QX1-00C4-52QI-VV90-DLKG-6054-000G-2082-041O-H0O1-060L-040H-289H-858M-2SC1-I6GR-3GEH-S7S3-"
    "080O-2K11-48HI-8996-4SK2-IAHB-5GMI-SBPG-GC1G-5043-0G18-10O5-060L-0K2H-A99L-8LAM-ATC5-IMIR-"
    "BHEL-SNS3-0O0O-2K30-C5H6-6P35-CPJM-GQBA-DDM6-QRJF-GC3G-5043-1018-0QIC-OH4G"
)
EVERY_VERDICT = {
    1: "same",
    2: "changed",
    3: "vanished",
    4: "absent",
    5: "appeared",
    6: "same",
    7: "absent",
    8: "absent",
}


def test_every_verdict_is_named_as_the_library_names_it():
    result = nodestamp.compare(OLD, NEW)
    assert result.verdicts() == EVERY_VERDICT
    assert result.same_machine  # two the same, neither UUID nor TPM key changed
    for number, name in enumerate(nodestamp.VERDICTS):
        assert nodestamp._lib.nodestamp_verdict_name(number).decode() == name
    assert nodestamp._lib.nodestamp_verdict_name(len(nodestamp.VERDICTS)) is None


@pytest.mark.parametrize("number", [-1, 5, 99])
def test_a_verdict_the_module_cannot_name_raises(number):
    with pytest.raises(nodestamp.NodestampError, match=f"unknown verdict {number}"):
        nodestamp._verdict(number)


INVENTORY = f"# enrolled\nold {OLD}\nnew {NEW}\ncopy {OLD}\nworked {WORKED_EXAMPLE}\n"


def test_inventory_read_and_parse(tmp_path):
    path = tmp_path / "enrolled.txt"
    path.write_text(INVENTORY)
    for inventory in (nodestamp.Inventory.read(path), nodestamp.Inventory.parse(INVENTORY)):
        assert len(inventory) == 4
        assert inventory.skipped == 0
    path.write_text(INVENTORY + "bad QX1-\n")
    with pytest.raises(nodestamp.NodestampError) as caught:
        nodestamp.Inventory.read(path)
    assert caught.value.message == (
        f"{path}:6: length field is not four upper-case hexadecimal digits"
    )
    assert nodestamp.Inventory.read(path, skip_invalid=True).skipped == 1
    with pytest.raises(nodestamp.NodestampError, match="inventory:6: "):
        nodestamp.Inventory.parse(INVENTORY + "bad QX1-\n")
    with pytest.raises(nodestamp.NodestampError, match="cannot open"):
        nodestamp.Inventory.read(tmp_path / "missing")


def test_inventory_match_outcomes():
    inventory = nodestamp.Inventory.parse(INVENTORY)
    # NEW matches itself best: all its signals the same.
    found = inventory.match(NEW)
    assert (found.outcome, found.names, found.lines) == ("match", ("new",), (3,))
    assert found.comparison.same_machine
    assert found.closest is None
    # OLD is enrolled twice under two names, equally well.
    tied = inventory.match("host " + OLD)
    assert (tied.outcome, tied.names, tied.lines) == ("ambiguous", ("old", "copy"), (2, 4))
    assert tied.comparison.verdicts()[2] == "same"
    # The worked example has one signal only: the default policy wants two, min_same=1 does not.
    refused = inventory.match(WORKED_EXAMPLE)
    assert (refused.outcome, refused.names) == ("no match", ())
    assert refused.closest == ("worked", 5)
    assert not refused.comparison.same_machine
    assert inventory.match(WORKED_EXAMPLE, min_same=1).names == ("worked",)
    # A product UUID nobody has shares nothing: no closest entry, no comparison.
    lonely = nodestamp.Inventory.parse(f"worked {WORKED_EXAMPLE}\n").match(OLD)
    assert (lonely.outcome, lonely.comparison, lonely.closest) == ("no match", None, None)
    with pytest.raises(nodestamp.NodestampError, match="no fingerprint"):
        inventory.match("# a comment")
    with pytest.raises(nodestamp.NodestampError, match="min_same must be from 0 to 8, not 9"):
        inventory.match(OLD, min_same=9)


def test_inventory_clones():
    inventory = nodestamp.Inventory.parse(INVENTORY)
    groups = inventory.clones()
    assert len(groups) == 1
    group = groups[0]
    assert [m.name for m in group.members] == ["old", "new", "copy"]
    assert group.members[0] == nodestamp.CloneMember("old", 2, None, None)
    assert all(m.same_machine and m.reason for m in group.members[1:])
    assert group.same_machine
    assert (group.summarized, group.member_count) == (False, 3)
    assert 1 in group.shared and 6 in group.shared
    # Under a policy that wants more than they share, new is another machine: a cloned identity.
    strict = inventory.clones(min_same=3)[0]
    assert not strict.same_machine
    assert [m.same_machine for m in strict.members] == [None, False, True]
