#!/usr/bin/env python3
"""A mutation sweep of pkunzip's fault verdicts, run by hand (not part of the test suite).

It makes ZIP files by hand of each structural class that Info-ZIP unzip refuses although the members
read in full (overlapping members, a member count too high, too low or past 16 bits, a local extra
field of a wrong size, a local header whose method, sizes or CRC differ from the central record, a
ZIP64 end record that disagrees), over deflated and stored members and over bzip2 members; the same
counts and local headers over the imploded and shrunk fixtures; encrypted members (made with
"zip -P pw", alone and beside a bzip2 member) with a wrong count; plain ones; and seeded mutants of
them and of the fixtures' ZIPs (bit flips and byte changes in headers and in data). Each goes through the built pkunzip in a
temporary drive (MORVANE_DRIVES=C=<tmpdir>, "pkunzip -T C:\\X.ZIP"). For every fault verdict (1, 2, 3,
51) it checks that neither 7-Zip ("7zz t") nor Python's zipfile (open, read every member with the
password "pw", CRC checked) reads the archive in full. It prints the counts and exits 1 when any archive that one of them reads in
full was given a fault ("readable but faulted").

    python3 scripts/zip_mutation_sweep.py [--seed N] [--mutants N] [--pkunzip PATH] [--fixtures DIR]
"""
import argparse
import bz2
import concurrent.futures
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile
import zlib

FAULTS = {1, 2, 3, 51}
REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


# ---- Hand-made archives ---------------------------------------------------------------------------

PASSWORD = b"pw"


def member(name, data, method=8):
    if method == 8:
        packer = zlib.compressobj(9, zlib.DEFLATED, -15)
        packed = packer.compress(data) + packer.flush()
    elif method == 12:
        packed = bz2.compress(data)
    else:
        packed = data
    return dict(name=name, data=data, packed=packed, method=method, crc=zlib.crc32(data))


def build(members, local_extra=b"", count=None, overlap=False, local_tweak=None, zip64_disagrees=False,
          prefix=b""):
    """A ZIP of the members, departing from a plain one as the arguments say."""
    out, central, offsets = bytearray(prefix), bytearray(), []
    for i, m in enumerate(members):
        offsets.append(len(out) - len(prefix))
        crc, csize, size, method = m["crc"], len(m["packed"]), len(m["data"]), m["method"]
        if local_tweak and i == 0:
            crc, csize, size, method = local_tweak(crc, csize, size, method)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, method, 0, 0x21, crc, csize, size,
                           len(m["name"]), len(local_extra))
        out += m["name"] + local_extra + m["packed"]
    records = list(range(len(members))) + ([0] if overlap else [])
    for i in records:
        m = members[i]
        central += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, m["method"], 0, 0x21, m["crc"],
                               len(m["packed"]), len(m["data"]), len(m["name"]), 0, 0, 0, 0, 0, offsets[i])
        central += m["name"]
    n = len(records)
    central_offset = len(out) - len(prefix)
    out += central
    if zip64_disagrees:
        at = len(out) - len(prefix)
        out += struct.pack("<IQHHIIQQQQ", 0x06064B50, 44, 45, 45, 0, 0, n, n, len(central), central_offset + 7)
        out += struct.pack("<IIQI", 0x07064B50, 0, at, 1)
    stated = (n if count is None else count) & 0xFFFF
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, stated, stated, len(central), central_offset, 0)
    return bytes(out)


def hand_made():
    a = member(b"A.TXT", b"hello there\r\n" * 50)
    b = member(b"B.TXT", b"second one\r\n" * 3, 0)
    noise = random.Random(7)
    c = member(b"C.BIN", bytes(noise.randrange(256) for _ in range(3000)))
    many = [member(b"%05d" % i, b"", 0) for i in range(0x10001)]
    return {
        "plain": build([a, b, c]),
        "stub": build([a, b, c], prefix=b"MZ self-extractor stub\r\n"),
        "overlap": build([a, b], overlap=True),
        "count_high": build([a, b], count=3),
        "count_low": build([a, b], count=1),
        "count_overflow": build(many),
        "local_extra_size": build([a, b], local_extra=struct.pack("<HH", 0x5455, 9) + b"\x01\0\0\0\0"),
        "local_crc": build([a, b], local_tweak=lambda crc, cs, us, m: (crc ^ 1, cs, us, m)),
        "local_sizes": build([a, b], local_tweak=lambda crc, cs, us, m: (crc, cs + 1, us + 3, m)),
        "local_method": build([a, b], local_tweak=lambda crc, cs, us, m: (crc, cs, us, 0)),
        "zip64_disagrees": build([a, b], zip64_disagrees=True),
    }


def bzip2_made():
    """The structural classes over bzip2 members, which only unzip and 7-Zip decode."""
    a = member(b"A.TXT", b"".join(b"%d\n" % i for i in range(3000)), 12)
    b = member(b"B.TXT", b"second one\r\n" * 40, 12)
    return {
        "bz_plain": build([a, b]),
        "bz_overlap": build([a, b], overlap=True),
        "bz_count_high": build([a, b], count=3),
        "bz_count_low": build([a, b], count=1),
        "bz_local_extra_size": build([a, b], local_extra=struct.pack("<HH", 0x5455, 9) + b"\x01\0\0\0\0"),
        "bz_local_crc": build([a, b], local_tweak=lambda crc, cs, us, m: (crc ^ 1, cs, us, m)),
        "bz_local_sizes": build([a, b], local_tweak=lambda crc, cs, us, m: (crc, cs + 1, us + 3, m)),
        "bz_local_method": build([a, b], local_tweak=lambda crc, cs, us, m: (crc, cs, us, 0)),
        "bz_zip64_disagrees": build([a, b], zip64_disagrees=True),
    }


def with_count(data, delta):
    """The ZIP with both counts of its end record changed by delta."""
    out = bytearray(data)
    end = out.rfind(b"PK\x05\x06")
    if end >= 0:
        n = (struct.unpack_from("<H", out, end + 8)[0] + delta) & 0xFFFF
        struct.pack_into("<HH", out, end + 8, n, n)
    return bytes(out)


def with_local_crc_changed(data):
    out = bytearray(data)
    out[14] ^= 1
    return bytes(out)


def encrypted_made():
    """Encrypted members made with zip -P (alone, and beside a bzip2 member), with wrong counts."""
    zip_program = shutil.which("zip")
    if not zip_program:
        print("note: Info-ZIP zip is not installed; no encrypted archives")
        return {}
    made = {}
    with tempfile.TemporaryDirectory(prefix="zip-sweep-enc-") as stage:
        for name, text in (("a.txt", b"".join(b"%d\n" % i for i in range(3000))), ("b.txt", b"second\r\n" * 60)):
            with open(os.path.join(stage, name), "wb") as f:
                f.write(text)
        commands = {"EN.ZIP": [["-P", "pw", "EN.ZIP", "a.txt", "b.txt"]],
                    "MX.ZIP": [["-Z", "bzip2", "MX.ZIP", "a.txt"], ["-P", "pw", "MX.ZIP", "b.txt"]]}
        for archive, runs in commands.items():
            for arguments in runs:
                subprocess.run([zip_program, "-q", "-X"] + arguments, cwd=stage, check=True)
            with open(os.path.join(stage, archive), "rb") as f:
                data = f.read()
            label = "enc" if archive == "EN.ZIP" else "enc_bz"
            made[label + "_plain"] = data
            made[label + "_count_high"] = with_count(data, 1)
            made[label + "_count_low"] = with_count(data, -1)
    return made


def old_method_made(fixtures):
    """The imploded and shrunk fixtures with a count too high or too low and a local CRC changed."""
    made = {}
    if not os.path.isdir(fixtures):
        return made
    for name in sorted(os.listdir(fixtures)):
        if not name.lower().endswith(".zip") or not ("implod" in name.lower() or "shrunk" in name.lower()):
            continue
        with open(os.path.join(fixtures, name), "rb") as f:
            data = f.read()
        made["old_count_high/" + name] = with_count(data, 1)
        made["old_count_low/" + name] = with_count(data, -1)
        made["old_local_crc/" + name] = with_local_crc_changed(data)
    return made


def python_made(rng):
    """Archives written by zipfile: deflated and stored members, with and without data descriptors."""
    import io
    made = {}
    for name, method in (("py_deflated", zipfile.ZIP_DEFLATED), ("py_stored", zipfile.ZIP_STORED)):
        buffer = io.BytesIO()
        with zipfile.ZipFile(buffer, "w", method) as z:
            for i in range(4):
                z.writestr("M%d.TXT" % i, ("line %d of %d\r\n" % (rng.randrange(999), i)).encode() * (50 + 40 * i))
        made[name] = buffer.getvalue()

    class Unseekable(io.RawIOBase):
        def __init__(self):
            self.data = bytearray()
        def writable(self):
            return True
        def write(self, b):
            self.data += b
            return len(b)

    stream = Unseekable()
    with zipfile.ZipFile(stream, "w", zipfile.ZIP_DEFLATED) as z:
        for i in range(3):
            z.writestr("S%d.TXT" % i, b"streamed member\r\n" * (30 + i))
    made["py_streamed"] = bytes(stream.data)
    return made


# ---- Mutants --------------------------------------------------------------------------------------

def regions(data):
    """The header regions (local headers, central directory to the end) and the data regions."""
    headers, payload = [], []
    central = data.find(b"PK\x01\x02")
    if central < 0:
        return [(0, len(data))], []
    headers.append((central, len(data)))
    at = data.find(b"PK\x03\x04")
    while 0 <= at < central:
        name_len, extra_len = struct.unpack_from("<HH", data, at + 26) if at + 30 <= len(data) else (0, 0)
        end = at + 30 + name_len + extra_len
        headers.append((at, min(end, central)))
        nxt = data.find(b"PK\x03\x04", end)
        if nxt < 0 or nxt > central:
            nxt = central
        if end < nxt:
            payload.append((end, nxt))
        at = nxt if nxt < central else -1
    return headers, payload


def mutants(base, count, rng):
    headers, payload = regions(base)
    for _ in range(count):
        data = bytearray(base)
        kind = rng.random()
        pool = payload if (kind < 0.3 and payload) else headers
        begin, end = rng.choice(pool)
        if end <= begin:
            continue
        at = rng.randrange(begin, end)
        if rng.random() < 0.6:
            data[at] ^= 1 << rng.randrange(8)
        else:
            data[at] = rng.randrange(256)
        yield bytes(data)


# ---- The readers ----------------------------------------------------------------------------------

def python_members(path):
    """How many members zipfile reads in full (open, read to the end, CRC checked); None on a failure."""
    try:
        with zipfile.ZipFile(path) as z:
            z.setpassword(PASSWORD)
            infos = z.infolist()
            if not infos:
                return None
            for info in infos:
                with z.open(info) as f:
                    while f.read(1 << 16):
                        pass
        return len(infos)
    except Exception:
        return None


def python_reads(path, members):
    """zipfile reads in full at least the members the archive was made with: a mutant whose directory
    now hides members (a record's comment length that swallows the records after it) is not read in
    full by a reader that reads only the rest."""
    read = python_members(path)
    return read is not None and (members is None or read >= members)


def seven_zip_reads(path, seven):
    if not seven:
        return False
    try:
        run = subprocess.run([seven, "t", "-tzip", "-bd", "--", path], stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    except subprocess.TimeoutExpired:
        return False
    return run.returncode == 0


def run_case(job):
    label, data, members, pkunzip, seven, root = job
    folder = tempfile.mkdtemp(dir=root)
    try:
        path = os.path.join(folder, "X.ZIP")
        with open(path, "wb") as f:
            f.write(data)
        env = dict(os.environ, MORVANE_DRIVES="C=" + folder, MORVANE_TEST_SECONDS="20")
        run = subprocess.run([pkunzip, "-T", "C:\\X.ZIP"], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, env=env, cwd=folder, timeout=900)
        code = run.returncode
        readable = None
        if code in FAULTS:
            readable = "7-Zip" if seven_zip_reads(path, seven) else ("zipfile" if python_reads(path, members) else None)
            if readable:
                keep = os.path.join(root, "readable-%s-%d.zip" % (label.replace("/", "_"), abs(hash(data)) % 10**8))
                shutil.copyfile(path, keep)
        return label, code, readable, run.stdout.decode(errors="replace").strip().splitlines()[-1:]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def python_members_of(data):
    with tempfile.NamedTemporaryFile(suffix=".zip") as f:
        f.write(data)
        f.flush()
        return python_members(f.name)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--mutants", type=int, default=100, help="mutants of each base archive")
    parser.add_argument("--pkunzip", default=os.path.join(REPO, "build", "bin", "pkunzip"))
    parser.add_argument("--fixtures", default=os.path.join(REPO, "..", "shared", "fixtures", "zip"))
    parser.add_argument("--jobs", type=int, default=4)
    args = parser.parse_args()
    if not os.access(args.pkunzip, os.X_OK):
        sys.exit("pkunzip not found: " + args.pkunzip + " (build first)")
    seven = shutil.which("7zz") or shutil.which("7z")
    if not seven:
        print("note: 7-Zip (7zz) is not installed; only zipfile checks the fault verdicts")
    rng = random.Random(args.seed)

    bases = hand_made()
    bases.update(bzip2_made())
    bases.update(encrypted_made())
    bases.update(old_method_made(args.fixtures))
    bases.update(python_made(rng))
    if os.path.isdir(args.fixtures):
        for name in sorted(os.listdir(args.fixtures)):
            if name.lower().endswith(".zip"):
                with open(os.path.join(args.fixtures, name), "rb") as f:
                    bases["fixture/" + name] = f.read()
    else:
        print("note: no fixtures at " + args.fixtures)
    cases = [(name, data, None) for name, data in bases.items()]
    mutated = ("plain", "stub", "overlap", "count_high", "local_crc", "local_method", "zip64_disagrees",
               "py_deflated", "py_stored", "py_streamed", "bz_plain", "bz_count_high", "bz_local_crc",
               "enc_count_high", "enc_bz_count_high")
    for name in list(bases):
        if name in mutated or name.startswith("fixture/") or name.startswith("old_count_high/"):
            members = python_members_of(bases[name])
            cases += [(name + "~%d" % i, m, members) for i, m in enumerate(mutants(bases[name], args.mutants, rng))]

    counts, faulted, kept, readable_faulted = {}, 0, 0, []
    with tempfile.TemporaryDirectory(prefix="zip-sweep-") as root:
        jobs = [(label, data, members, args.pkunzip, seven, root) for label, data, members in cases]
        with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
            for label, code, readable, last in pool.map(run_case, jobs):
                counts[code] = counts.get(code, 0) + 1
                if code in FAULTS:
                    faulted += 1
                else:
                    kept += 1
                if readable:
                    readable_faulted.append((label, code, readable, last))
                if label in bases:
                    print("%-40s %3d  %s" % (label, code, last[0] if last else ""))
        for label, code, reader, last in readable_faulted:
            print("READABLE BUT FAULTED: %s: code %d, read in full by %s: %s" % (label, code, reader, last))
        if readable_faulted:
            kept_dir = tempfile.mkdtemp(prefix="zip-sweep-readable-")
            for name in os.listdir(root):
                if name.startswith("readable-"):
                    shutil.copy(os.path.join(root, name), kept_dir)
            print("the archives are kept in " + kept_dir)
    print("cases: %d" % len(cases))
    print("fault verdicts: %d" % faulted)
    print("kept: %d" % kept)
    print("by code: " + ", ".join("%d: %d" % (code, n) for code, n in sorted(counts.items())))
    print("readable but faulted: %d" % len(readable_faulted))
    return 1 if readable_faulted else 0


if __name__ == "__main__":
    sys.exit(main())
