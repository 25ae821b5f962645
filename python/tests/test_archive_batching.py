"""How nqx.archive cuts the plan's jobs into batches: every job once and in
order, a folder kept whole where sizes allow, a folder too large for that
split and marked for the client to sync, small batches at the start and at
the end."""

import types

import pytest

from nqx.archive.batching import BATCH_BYTES, FOLDER_SLACK, LOCAL, TASKS, Batches, folder_of
from nqx.archive.work import Job


def jobs(folders, size=1000):
    """Jobs of folders {name: count}, in that order."""
    return [Job("/src", "/out", f"{folder}/{i:05d}.trc".lstrip("/"), "trace", f"{folder}/{i:05d}.nqx".lstrip("/"),
                None, [], size=size)
            for folder, count in folders.items() for i in range(count)]


def cut(all_jobs, workers, sizes=LOCAL):
    batches = list(Batches(iter(all_jobs), types.SimpleNamespace(workers=workers, sizes=sizes)))
    assert [job for batch in batches for job in batch] == all_jobs  # each once, in the walk's order
    return batches


def folders_split(batches):
    seen = {}
    for number, batch in enumerate(batches):
        for job in batch:
            seen.setdefault(folder_of(job), set()).add(number)
    return {folder for folder, numbers in seen.items() if len(numbers) > 1}


@pytest.mark.parametrize("sizes", [LOCAL, TASKS], ids=["local", "tasks"])
@pytest.mark.parametrize("workers", [1, 4, 15])
@pytest.mark.parametrize("layout", [
    {f"f{i:03d}": 100 for i in range(200)},                 # folders of 100
    {"": 3, "big": 1000, "a/b": 7, "a/c": 130, "tail": 5},   # one folder far larger than a batch
    {f"f{i:04d}": 1 for i in range(3000)},                   # folders of one
])
def test_folders_whole_where_sizes_allow_and_split_ones_marked(layout, workers, sizes):
    all_jobs = jobs(layout)
    batches = cut(all_jobs, workers, sizes)
    split = folders_split(batches)
    # A job is marked exactly when its folder is written by more than one batch.
    assert {folder_of(job) for job in all_jobs if job.folder_shared} == split
    assert all(job.folder_shared for job in all_jobs if folder_of(job) in split)
    assert max(map(len, batches)) <= FOLDER_SLACK * sizes.sources
    if layout.get("big"):
        assert "big" in split
    # Once batches are full-sized, a folder of 100 is never split: the small
    # batches of the start and the end may split a few.
    assert len(split) <= 4 * workers + 4


@pytest.mark.parametrize("sizes, most_tasks", [(LOCAL, 450), (TASKS, 200)], ids=["local", "tasks"])
def test_small_batches_at_the_start_and_at_the_end(sizes, most_tasks):
    batches = cut(jobs({f"f{i:03d}": 100 for i in range(200)}), 15, sizes)
    lengths = [len(b) for b in batches]
    assert max(lengths[:15]) <= 2 * sizes.least  # every worker busy at once
    assert max(lengths) >= sizes.sources
    assert max(lengths[-15:]) <= 2 * sizes.least + 8  # the workers finish together
    assert len(batches) < most_tasks  # few tasks to send and gather


def test_batches_are_cut_by_bytes():
    big = BATCH_BYTES // 4
    batches = cut(jobs({"x": 40}, size=big), 2)
    assert all(sum(job.size for job in batch) <= FOLDER_SLACK * BATCH_BYTES + big for batch in batches)
    assert max(map(len, batches)) <= 2 * FOLDER_SLACK * BATCH_BYTES // big
    # The last ones spread what is left over the workers.
    assert [len(b) for b in batches[-2:]] == [1, 1]
