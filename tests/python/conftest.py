"""What the module's tests share: the real MIDI files and the velkor command to hold it to."""

import json
import os
import pathlib
import subprocess

import pytest

REAL_FILES = sorted(pathlib.Path("/usr/share/games/openttd/baseset/openmsx").glob("*.mid"))
EVERY_RULE = ["mac", "delcp", "delkp", "innoteoff", "p", "delmulti", "deltext", "useuex",
              "delnoteoff", "rscc"]


@pytest.fixture(scope="session")
def real_files(tmp_path_factory):
    """Copies of the real files: the velkor command locks what it converts, and other tests
    convert the same files at the same time."""
    assert len(REAL_FILES) >= 10, "the real files of openttd-openmsx are missing"
    folder = tmp_path_factory.mktemp("openmsx")
    copies = []
    for original in REAL_FILES:
        copy = folder / original.name
        copy.write_bytes(original.read_bytes())
        copies.append(copy)
    return copies


def run_velkor(tmp_path, *args):
    """The velkor command, with no settings file; its JSON lines."""
    config = tmp_path / "config"
    config.mkdir(exist_ok=True)
    env = {"PATH": "/usr/bin:/bin", "XDG_CONFIG_HOME": str(config), "TMPDIR": str(tmp_path),
           "LANG": "C"}
    done = subprocess.run([os.environ["VELKOR_PROGRAM"], "--json", "--report", *args],
                          env=env, capture_output=True, text=True, check=True)
    return [json.loads(line) for line in done.stdout.splitlines()]


@pytest.fixture
def velkor_command(tmp_path):
    return lambda *args: run_velkor(tmp_path, *args)
