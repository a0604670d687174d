#!/usr/bin/env python3
"""Regenerates the seed corpora of the fuzz targets (fuzz/corpus/<target>/)
from short runs of the programs.

    fuzz/make_seeds.py <directory with varmokd and varmokw-host>

Every seed is a valid input: parameter files of lattice runs in several
shapes, start files written by varmokd and by the Windows configuration,
and restart files written by varmokd in start mode 3 (with and without
triples and stored trajectory rows). The files named finding-* are not made
here: they are the reproducers of earlier findings, kept so that every run
of the fuzzer tries them again.
"""
import os
import shutil
import subprocess
import sys
import tempfile

I5 = {7, 21, 26, 27, 28, 29, 33, 35, 36, 41, 49, 50}
I12 = {23, 24, 25, 30, 31, 32, 34}

DEFAULT = {
    1: "2.0", 2: "2.0", 3: "2.0", 4: "0.0", 5: "0.0", 6: "0.0", 7: 2,
    8: "1.0", 9: "1.0", 10: "1.0", 11: "1.0", 12: "1.0",
    13: "0.0", 14: "0.0", 15: "0.0", 16: "0.0", 17: "0.5", 18: "0.5",
    19: "1.0", 20: "100.0", 21: 0, 22: "0.01", 23: 10000, 24: 10, 25: 1,
    26: 0, 27: 0, 28: 0, 29: 0, 30: 27, 31: 5, 32: 0, 33: 0, 34: 1,
    35: 0, 36: 0, 37: "0.0", 38: "0.0", 39: "0.0", 40: "0.5", 41: 0,
    42: "30.0", 43: "60.0", 44: "0.0", 45: "0.0", 46: "0.0", 47: "0.0",
    48: "start.dat", 49: 0, 50: 0,
}


def param_file(changes, triples=()):
    p = dict(DEFAULT)
    p.update(changes)
    p[49] = len(triples)
    out = []
    for n in range(1, 51):
        label = ("parameter %d" % n).ljust(59, ".")
        v = p[n]
        if n == 48:
            field = str(v).ljust(12)
        elif n in I5:
            field = str(v).rjust(5)
        elif n in I12:
            field = str(v).rjust(12)
        else:
            field = str(v).rjust(11)
        out.append(label + field)
    for t in triples:
        for v in t:
            out.append("triple value".ljust(59, ".") + str(v).rjust(5))
    return ("\n".join(out) + "\n").encode()


def run(exe, params, extra=None):
    d = tempfile.mkdtemp(prefix="varmok-seeds-")
    with open(os.path.join(d, "kesvol17.dat"), "wb") as f:
        f.write(params)
    for name, data in (extra or {}).items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)
    subprocess.run([exe], cwd=d, stdout=subprocess.DEVNULL, check=True)
    return d


def read(d, name):
    with open(os.path.join(d, name), "rb") as f:
        return f.read()


def main():
    bindir = sys.argv[1]
    varmokd = os.path.join(bindir, "varmokd")
    varmokw = os.path.join(bindir, "varmokw-host")
    top = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
    seeds = {"params": {}, "startfile": {}, "restart": {}}

    shapes = {
        "lattice27": ({}, ()),
        "rotating125": ({1: "4.0", 2: "4.0", 3: "4.0", 7: 4, 10: "2.0", 11: "2.0",
                         12: "2.0", 16: "0.3", 30: 125, 28: 5, 33: 1, 34: 3, 50: 1},
                        ((7, 1, 3), (8, 1, 60))),
        "layer150": ({1: "4.0", 2: "4.0", 3: "4.0", 7: 4, 10: "6.0", 11: "2.0",
                      12: "2.0", 30: 150, 33: 1, 34: 2}, ((1, 2, 138), (3, 4, 1), (5, 6, 2), (7, 8, 150))),
        "cube8": ({1: "1.0", 2: "1.0", 3: "1.0", 7: 1, 10: "0.0", 11: "0.0", 12: "0.0",
                   16: "0.5", 30: 8, 28: 2, 33: 1, 34: 2}, ((1, 0, 2), (2, 0, 8), (3, 0, 5))),
        "plane294": ({1: "5.0", 2: "5.0", 3: "0.4", 7: 5, 10: "2.0", 11: "2.0",
                      12: "0.0", 30: 294, 29: 1}, ()),
    }
    for name, (changes, triples) in shapes.items():
        seeds["params"][name] = param_file(changes, triples)
    seeds["params"]["mode2-named"] = param_file({26: 2, 48: "kesvol17.dat"})

    # Start files: the final result file of lattice runs, from both
    # conventions, read back in start modes 1 and 2.
    for name in ("lattice27", "cube8"):
        changes, triples = shapes[name]
        n = changes.get(30, 27)
        d = run(varmokd, param_file(changes, triples))
        seeds["startfile"][name + "-d"] = b"1 %d 0\n" % n + read(d, "tolvi28.dat")
        shutil.rmtree(d)
    d = run(varmokw, param_file({}))
    seeds["startfile"]["lattice27-w"] = b"2 27 1\n" + read(d, "tolvi28.dat")
    shutil.rmtree(d)

    # Restart files of start mode 3 runs, which start from the final result
    # file of a lattice run.
    for name in ("lattice27", "cube8", "rotating125", "layer150"):
        changes, triples = dict(shapes[name][0]), shapes[name][1]
        d = run(varmokd, param_file(changes, triples))
        changes.update({26: 3, 24: 7, 31: 3})
        with open(os.path.join(d, "kesvol17.dat"), "wb") as f:
            f.write(param_file(changes, triples))
        subprocess.run([varmokd], cwd=d, stdout=subprocess.DEVNULL, check=True)
        seeds["restart"][name] = read(d, "pirmex4")
        shutil.rmtree(d)

    for target, files in seeds.items():
        os.makedirs(os.path.join(top, target), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(top, target, name), "wb") as f:
                f.write(data)
    print("seeds written under", top)


if __name__ == "__main__":
    main()
