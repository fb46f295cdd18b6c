"""The Dask recipe of docs/dask.md: velkor.shrink_file mapped over the real files with Dask's
distributed scheduler, on a LocalCluster of four worker processes. The results are the velkor
command's, byte for byte, and the total report is the sum of the files' reports."""

import operator

import pytest

distributed = pytest.importorskip("distributed", reason="Debian's python3-distributed")

import velkor
from conftest import EVERY_RULE

def test_a_local_cluster_shrinks_the_files_as_the_command_does(real_files, velkor_command,
                                                                tmp_path):
    by_command = tmp_path / "command"
    by_dask = tmp_path / "dask"
    by_command.mkdir()
    by_dask.mkdir()
    lines = velkor_command("--all", "-o", str(by_command), *map(str, real_files))
    *files, total = lines

    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 4
        sources = [str(f) for f in real_files]
        results = [str(by_dask / f.name) for f in real_files]
        reports = client.map(velkor.shrink_file, sources, results, rules=EVERY_RULE)
        summed = client.submit(sum, reports).result()
        per_file = client.gather(reports)

    for source, line, report in zip(real_files, files, per_file):
        assert (by_dask / source.name).read_bytes() == (by_command / source.name).read_bytes()
        assert report.bytes_after == line["bytes_after"]
    assert summed == sum(per_file[1:], per_file[0])
    assert summed.bytes_before == total["total"]["bytes_before"]
    assert summed.bytes_after == total["total"]["bytes_after"]
    assert {k: {"bytes": s.bytes, "events": s.events} for k, s in summed.savings.items()} == \
        total["total"]["saved_by_rule"]
