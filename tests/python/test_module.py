"""The Python module against the velkor command, mido and itself on many threads."""

import concurrent.futures
import io
import pathlib
import pickle

import mido
import pytest

import velkor
from conftest import EVERY_RULE


def savings_of(report):
    return {name: {"bytes": s.bytes, "events": s.events} for name, s in report.savings.items()}


@pytest.mark.parametrize("rules", [[], EVERY_RULE, ["innoteoff", "delnoteoff"]])
def test_shrink_gives_the_commands_bytes_and_report(real_files, velkor_command, tmp_path, rules):
    out = tmp_path / "out"
    out.mkdir()
    options = ["--on=" + ",".join(rules)] if rules else []
    lines = velkor_command(*options, "-o", str(out), *map(str, real_files))
    for source, line in zip(real_files, lines):
        result = velkor.shrink(source.read_bytes(), rules=rules)
        assert result.data == (out / source.name).read_bytes(), source.name
        assert result.report.bytes_before == line["bytes_before"]
        assert result.report.bytes_after == line["bytes_after"] == len(result.data)
        assert savings_of(result.report) == line["saved_by_rule"]


def sounding_notes(data):
    """Each track's notes as mido reads them: tick, channel, key and velocity, a note-off
    being a note-on of velocity 0, as it sounds."""
    tracks = []
    for track in mido.MidiFile(file=io.BytesIO(data)).tracks:
        tick, notes = 0, []
        for msg in track:
            tick += msg.time
            if msg.type in ("note_on", "note_off"):
                notes.append((tick, msg.channel, msg.note,
                              msg.velocity if msg.type == "note_on" else 0))
        tracks.append(notes)
    return tracks


def test_results_read_in_mido_as_the_same_notes(real_files):
    for source in real_files[::4]:
        data = source.read_bytes()
        result = velkor.shrink(bytearray(data), rules=["delmulti", "delnoteoff", "useuex"],
                               verify=True)
        assert sounding_notes(result.data) == sounding_notes(data), source.name
        assert len(result.data) < len(data)


def test_reports_add_up(real_files):
    reports = [velkor.shrink(f.read_bytes(), rules=EVERY_RULE).report for f in real_files[:5]]
    total = sum(reports)
    assert total == sum(reports, velkor.Report())
    assert total.bytes_before == sum(r.bytes_before for r in reports)
    for name, saving in total.savings.items():
        assert saving.bytes == sum(r.savings[name].bytes for r in reports)
    assert sum(s.bytes for s in total.savings.values()) == total.bytes_before - total.bytes_after


def test_shrink_file_in_place_and_to_a_new_file(real_files, tmp_path):
    data = real_files[0].read_bytes()
    expected = velkor.shrink(data, best=True)
    song = tmp_path / "song.mid"
    song.write_bytes(data)
    report = velkor.shrink_file(song, tmp_path / "new.mid", best=True)
    assert (tmp_path / "new.mid").read_bytes() == expected.data
    assert song.read_bytes() == data
    assert report == expected.report
    assert velkor.shrink_file(str(song), str(song), best=True) == expected.report
    assert song.read_bytes() == expected.data
    assert sorted(p.name for p in tmp_path.iterdir()) == ["new.mid", "song.mid"]


def test_failures_raise_with_the_librarys_code(tmp_path):
    with pytest.raises(velkor.Error) as raised:
        velkor.shrink(b"RIFF, not MIDI")
    assert raised.value.code == -2
    assert "not valid" in str(raised.value)
    assert raised.value.track is None and raised.value.tick is None
    with pytest.raises(velkor.Error) as raised:
        velkor.shrink_file(tmp_path / "missing.mid", tmp_path / "out.mid")
    assert raised.value.code == -1
    assert not (tmp_path / "out.mid").exists()
    with pytest.raises(ValueError):
        velkor.shrink(b"MThd", rules=["nosuchrule"])
    with pytest.raises(TypeError):
        velkor.shrink("a text, not bytes")


def test_compare_finds_the_same_music_and_where_it_differs(real_files, tmp_path):
    data = real_files[1].read_bytes()
    result = velkor.shrink(data, rules=EVERY_RULE).data
    assert velkor.compare(data, result, rules=EVERY_RULE) is None
    difference = velkor.compare(data, result)  # what the rules removed is missed
    assert isinstance(difference, velkor.Difference) and difference
    assert difference.startswith(f"track {difference.track}, tick {difference.tick}: ")
    assert pickle.loads(pickle.dumps(difference)).tick == difference.tick
    (tmp_path / "a.mid").write_bytes(data)
    (tmp_path / "b.mid").write_bytes(result)
    assert velkor.compare(tmp_path / "a.mid", str(tmp_path / "b.mid"), rules=EVERY_RULE) is None
    assert velkor.compare(tmp_path / "a.mid", tmp_path / "b.mid") == difference
    with pytest.raises(TypeError):
        velkor.compare(data, tmp_path / "b.mid")
    with pytest.raises(velkor.Error):
        velkor.compare(tmp_path / "a.mid", tmp_path / "none.mid")
    # The check cannot read a source cut short: the error says from where on.
    with pytest.raises(velkor.Error) as raised:
        velkor.shrink(data[: len(data) // 2], best=True, verify=True)
    assert raised.value.code == -1
    assert raised.value.track is not None and raised.value.tick is not None
    assert f"track {raised.value.track}, tick {raised.value.tick}: " in str(raised.value)


def test_a_thread_pool_converts_as_one_thread_does(real_files):
    sources = [f.read_bytes() for f in real_files] * 4
    expected = [velkor.shrink(s, best=True).data for s in sources]
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        got = list(pool.map(lambda s: velkor.shrink(s, best=True).data, sources))
    assert got == expected


def test_the_stubs_name_what_the_module_has():
    import ast
    import velkor._velkor as compiled

    stub = ast.parse(pathlib.Path(compiled.__file__).with_name("_velkor.pyi").read_text())
    stubbed = {node.name for node in stub.body if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    stubbed |= {node.target.id for node in stub.body if isinstance(node, ast.AnnAssign)}
    public = {name for name in dir(compiled) if not name.startswith("_")} | {"__version__"}
    assert stubbed == public
    assert pathlib.Path(compiled.__file__).with_name("py.typed").exists()
    for name in velkor.__all__:
        assert getattr(velkor, name) is not None
