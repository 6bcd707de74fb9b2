#!/usr/bin/env python3
"""Compares the engine's compressed streams with the reference model.

usage: check.py CODEC_TOOL [--full] [--corpus DIR] [--fuzz N] [--jobs N]
                           [--only NAME] [--methods 0,1,2,3]

For every input of the table and every method the stream written by
`CODEC_TOOL c METHOD` must equal the model's byte for byte, and
`CODEC_TOOL d` must give the input back. Without --full a quick subset runs
(the ctest); --full adds the larger inputs and the corpus cuts, --fuzz N adds
N random inputs built from repeats, --generated N adds N inputs mixed from
all generators (seeds from --seed on). On a difference the first differing bit
is located and both streams are decoded to name the first differing token.
Before comparing, the model is run on the worked examples of the written
rules. variants.py shows that the table tells the chosen readings of the
rules from their rivals. Exit status 0 when everything agrees, 1 otherwise.
"""
import argparse
import os
import random
import subprocess
import sys
import time
from concurrent.futures import ProcessPoolExecutor

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import refmodel  # noqa: E402

WORDS = ("the of and to in is that it was for on are with as his they be at one have "
         "this from or had by hot word but what some we can out other were all there "
         "when up use your how said an each she which do their time if will way about "
         "many then them write would like so these her long make thing see him two has "
         "look more day could go come did number sound no most people my over know "
         "water than call first who may down side been now find any new work part take "
         "get place made live where after back little only round man year came show "
         "every good me give our under name very through just form sentence great think "
         "say help low line differ turn cause much mean before move right boy old too "
         "same tell does set three want air well also play small end put home read hand "
         "port large spell add even land here must big high such follow act why ask men "
         "change went light kind off need house picture try us again animal point mother "
         "world near build self earth father head stand own page should country found "
         "answer school grow study still learn plant cover food sun four between state "
         "keep eye never last let thought city tree cross farm hard start might story "
         "saw far sea draw left late run don't while press close night real life few "
         "north").split()


def text(n, seed):
    """Text-like bytes: words, punctuation, CRLF line ends."""
    rng = random.Random(seed)
    out = []
    size = 0
    col = 0
    while size < n:
        w = rng.choice(WORDS)
        if rng.random() < 0.08:
            w = w.capitalize()
        if rng.random() < 0.1:
            w += rng.choice(",.;:")
        col += len(w) + 1
        if col > 70:
            w += "\r\n"
            col = 0
        else:
            w += " "
        out.append(w)
        size += len(w)
    return "".join(out).encode("ascii")[:n]


def random_bytes(n, seed):
    return random.Random(seed).randbytes(n)


def far_repeat(distance, n=40000, chunk=24, seed=7):
    """Random bytes with one chunk repeated `distance` bytes after itself."""
    b = bytearray(random_bytes(n, seed))
    src = 3000
    b[src + distance:src + distance + chunk] = b[src:src + chunk]
    return bytes(b)


def periodic(n, period, seed):
    """Random block repeated: long matches everywhere, across every refill."""
    block = random_bytes(period, seed)
    return (block * (n // period + 1))[:n]


def repeats(n, seed):
    """Random mixture of fresh bytes and copies from near and far back."""
    rng = random.Random(seed)
    alpha = rng.choice([2, 4, 16, 256])
    out = bytearray()
    while len(out) < n:
        r = rng.random()
        if r < 0.35 or len(out) < 8:
            out.extend(rng.randrange(alpha) for _ in range(rng.randrange(1, 12)))
        else:
            length = rng.choice([rng.randrange(2, 10), rng.randrange(3, 40),
                                 rng.randrange(200, 300)])
            back = rng.choice([rng.randrange(1, 8), rng.randrange(1, 300),
                               rng.randrange(1, 40000)])
            back = min(back, len(out))
            for _ in range(length):
                out.append(out[-back])
    return bytes(out[:n])


def generated(seed):
    """A mixture of the generators above in pieces of random sizes, some
    inputs long enough for several window slides: every search path, refill
    and slide meets varied data."""
    rng = random.Random(seed)
    n = rng.choice([rng.randrange(1, 600), rng.randrange(600, 20000),
                    rng.randrange(20000, 60000), rng.randrange(60000, 160000)])
    out = bytearray()
    while len(out) < n:
        k = min(n - len(out), rng.choice([rng.randrange(1, 64), rng.randrange(64, 4000),
                                          rng.randrange(4000, 40000)]))
        kind = rng.randrange(6)
        sub = rng.randrange(1 << 30)
        if kind == 0:
            out += text(k, sub)
        elif kind == 1:
            out += random_bytes(k, sub)
        elif kind == 2:
            out += periodic(k, rng.choice([1, 2, 3, 7, 255, 256, 257, 1000]), sub)
        elif kind == 3:
            out += repeats(k, sub)
        elif kind == 4:
            out += bytes([rng.randrange(256)]) * k
        else:
            # A copy of earlier input, near or far back, slightly changed.
            if not out:
                continue
            start = rng.randrange(max(1, len(out) - 33000), len(out))
            piece = bytearray(out[start:start + k])
            for _ in range(rng.randrange(4)):
                if piece:
                    piece[rng.randrange(len(piece))] = rng.randrange(256)
            out += piece
    return bytes(out[:n])


def fibonacci_literals(seed):
    """Literal counts in Fibonacci proportions: trees deeper than 16."""
    fib = [1, 1]
    while len(fib) < 19:
        fib.append(fib[-1] + fib[-2])
    pool = bytearray()
    for sym, count in enumerate(fib):
        pool.extend([0x41 + sym] * count)
    rng = random.Random(seed)
    rng.shuffle(pool)
    return bytes(pool)


def flag_boundary(seed, copies, n=16000):
    """Random bytes with short copies: with the right mixture a drain finds
    the token buffer at exactly 14960 bytes counting the flag byte of an
    unfinished group of eight (seed 1, 53 copies: method 3)."""
    rng = random.Random(seed)
    b = bytearray(rng.randbytes(n))
    for _ in range(copies):
        length = rng.randrange(4, 9)
        src = rng.randrange(0, 12000)
        dst = rng.randrange(src + 8, 13000)
        b[dst:dst + length] = b[src:src + length]
    return bytes(b)


def deep_tree(filler=1320, seed=1, region=12000):
    """A second block whose main-alphabet counts are the Fibonacci numbers
    1, 1, 2, ..., 2584 over 18 symbols, so that its unlimited code tree is 17
    deep and the 16-bit length limit must act (methods 0-2).

    The first block is random bytes (below 0xE0): `filler` bytes, then a
    region of 3-byte pieces. The second block is units of one literal from
    0xE0-0xEB (counts 1, 1, 3, ..., 1597) followed by a copy of an unused
    piece; each copy's distance is picked for its class so that classes
    10-15 take the counts 2, 8, 34, 610, 2584 and 143 (the end-of-block
    marker adds the 144th). A literal's 3-byte string never repeats, so
    every unit codes as a literal and a 3-byte match; `filler` places the
    block boundary just before the units."""
    rng = random.Random(seed)
    lit_counts = [1, 1, 3, 5, 13, 21, 55, 89, 233, 377, 987, 1597]
    units = []
    for i, c in enumerate(lit_counts):
        units += [0xE0 + i] * c
    rng.shuffle(units)
    # Short distances first (the region lies just behind the units), the
    # longest last.
    classes = [10] * 2 + [11] * 8 + [12] * 34
    mid = [14] * 2584
    for _ in range(610):
        classes += [13, mid.pop()]
    classes += mid + [15] * 143
    head = rng.randbytes(filler)
    pieces = bytes(rng.randrange(0xE0) for _ in range(region))
    nslots = region // 3
    oldest = set(range(200))  # kept for class 15
    free = set(range(200, nslots))
    base = len(head)
    p = base + region
    out = bytearray(head + pieces)
    used = set()
    for lit, j in zip(units, classes):
        lo = 1 << (j - 1)
        hi = (1 << j) - 1 if j < 15 else 32766
        smin, smax = p - hi, p - lo  # the match starts at p + 1
        pool = oldest if j == 15 else free
        pick = None
        for k in sorted(pool):
            src = base + 3 * k
            if smin <= src <= smax and (lit, pieces[3 * k], pieces[3 * k + 1]) not in used:
                pick = k
                break
        assert pick is not None, "no piece for class %d" % j
        pool.discard(pick)
        used.add((lit, pieces[3 * pick], pieces[3 * pick + 1]))
        src = base + 3 * pick
        out.append(lit)
        out += out[src:src + 3]
        p += 4
    return bytes(out)


# Lazy evaluation: at the last "a" a 3-byte string repeats, at the "b" after
# it a 6-byte one (LAZY6: literal, then the 6-byte match) or only a 3-byte one
# (LAZY3: the 3-byte match at "a" is taken).
LAZY6 = b"abcQQQ bcdefg--- abcdefg"
LAZY3 = b"abcQQQ bcdRRR--- abcdQ"


def model_examples():
    """The worked examples of the written rules, run on the model itself:
    a model that drifts from them would make every comparison moot."""
    bad = []

    def expect(what, got, want):
        if got != want:
            bad.append("%s: got %r, want %r" % (what, got, want))
    w = refmodel.BitWriter()
    w.put(3, 5)
    w.put(2, refmodel.reverse_bits(0b10, 2))
    expect("bit packing", w.finish(), b"\x0d")
    expect("canonical codes", refmodel.canonical_codes([2, 2, 1]), [0b11, 0b10, 0b0])
    expect("build_code 1,1,2,4", refmodel.build_code([1, 1, 2, 4]), [3, 3, 2, 1])
    fib = [1, 1]
    while len(fib) < 18:
        fib.append(fib[-1] + fib[-2])
    lengths = refmodel.build_code(fib)
    expect("Fibonacci lengths", (max(lengths), sum(2.0 ** -l for l in lengths)), (16, 1.0))
    m = refmodel.ChainMatcher(b"ABC", 2)
    expect("rolling hash", m.hash_at(256), 0x563)
    expect("bucket", refmodel.bucket_of(b"ABCD", 0), 0x1F81)
    empty = bytes.fromhex("1E 90 00 A8 8F 07 24 00 44 C7 FF 1F")
    for method in range(4):
        stream, blocks = refmodel.compress(b"", method)
        expect("empty stream, method %d" % method, stream, empty)
        _, blocks = refmodel.compress(b"\x61" * 1000, method)
        want = ([0x61, (256, 0), (256, 255), (256, 255), (231, 255)] if method == 3
                else [0x61, (256, 0), (256, 0), (256, 0), (231, 0)])
        expect("1000 copies, method %d" % method, blocks, [want + [refmodel.MARKER]])
        _, blocks = refmodel.compress(bytes(6) + b"x", method)
        want = [0, (5, 0), 0x78] if method == 3 else [(6, 0), 0x78]
        expect("leading zeros, method %d" % method, blocks, [want + [refmodel.MARKER]])
    _, blocks = refmodel.compress(LAZY6, 2)
    expect("lazy, 6-byte match follows", blocks[0][-3:-1], [0x61, (6, 10)])
    _, blocks = refmodel.compress(LAZY3, 2)
    expect("lazy, 3-byte match taken", blocks[0][-4], (3, 16))
    return bad


def corpus_cases(corpus):
    files = [("canterbury", "alice29.txt", 200000), ("canterbury", "asyoulik.txt", 120000),
             ("canterbury", "cp.html", 24603), ("canterbury", "fields.c", 11150),
             ("canterbury", "grammar.lsp", 3721), ("canterbury", "xargs.1", 4227),
             ("canterbury", "kennedy.xls", 150000), ("canterbury", "lcet10.txt", 100000),
             ("canterbury", "plrabn12.txt", 80000), ("canterbury", "ptt5", 200000),
             ("canterbury", "sum", 38240), ("canterbury-large", "bible.txt", 180000),
             ("canterbury-large", "world192.txt", 160000)]
    out = []
    for sub, name, cut in files:
        path = os.path.join(corpus, sub, name)
        if os.path.exists(path):
            with open(path, "rb") as f:
                out.append(("corpus/%s[:%d]" % (name, cut), f.read(cut)))
    return out


def quick_cases():
    c = [("empty", b""), ("1 byte", b"\x41"), ("2 bytes", b"\x41\x42"),
         ("1000 x 'a'", b"a" * 1000), ("1000 x 00", bytes(1000)),
         ("leading zeros", bytes(5) + b"zeros first, then text, then text"),
         ("abcabc", b"abcabcabcabcabc"), ("lazy 6", LAZY6), ("lazy 3", LAZY3),
         ("short text", text(300, 1)), ("random 3000", random_bytes(3000, 2)),
         ("text 20000", text(20000, 3)), ("repeats 30000", repeats(30000, 4)),
         ("far repeat 32600", far_repeat(32600)), ("far repeat 32767", far_repeat(32767)),
         ("fibonacci literals", fibonacci_literals(5))]
    for n in (41727, 41728, 41729, 50176, 50177):
        c.append(("periodic %d" % n, periodic(n, 1000, 6)))
    # Lengths at which the drain test before the last step (methods 0-2:
    # 13326) or after the last token (method 3: 13455) closes a block.
    tail = random_bytes(13456, 21)
    for n in (13325, 13326, 13327, 13454, 13455, 13456):
        c.append(("block end %d" % n, tail[:n]))
    # Here the last token is a match and the stack is due for a drain after
    # it (methods 0-2): only the end of the stream drains and closes.
    c.append(("block end, last a match", tail[:13324] + tail[100:112]))
    c.append(("flag byte at 14960", flag_boundary(1, 53)))
    c.append(("tree 17 deep", deep_tree()))
    return c


def full_cases(corpus):
    c = quick_cases()
    c += [("3 bytes", b"abc"), ("4 bytes", b"abcd"), ("5 x 00", bytes(5)),
          ("all byte values", bytes(range(256)) * 3),
          ("random 100", random_bytes(100, 10)), ("random 70000", random_bytes(70000, 11)),
          ("text 5000", text(5000, 12)), ("text 50000", text(50000, 13)),
          ("text 100000", text(100000, 14)), ("text 140000", text(140000, 15)),
          ("repeats 100000", repeats(100000, 16)), ("periodic 70000/257", periodic(70000, 257, 17)),
          ("zeros 70000", bytes(70000)), ("fibonacci literals 2", fibonacci_literals(18))]
    for d in (32511, 32512, 32513, 32514, 32600, 32766, 32768, 32769):
        c.append(("far repeat %d" % d, far_repeat(d)))
    for base in (32768, 33536, 41728, 50176, 65536, 75264, 83712):
        for n in range(base - 2, base + 3):
            c.append(("text %d" % n, text(n, n)))
            c.append(("periodic %d/333" % n, periodic(n, 333, n)))
    c.append(("text 65537+1000", text(66537, 19)))
    c += corpus_cases(corpus)
    return c


def run_tool(tool, args, data):
    p = subprocess.run([tool] + args, input=data, capture_output=True, timeout=300)
    return p.returncode, p.stdout, p.stderr.decode(errors="replace").strip()


def first_bit_difference(a, b):
    for i in range(min(len(a), len(b))):
        if a[i] != b[i]:
            x = a[i] ^ b[i]
            return i, i * 8 + (x & -x).bit_length() - 1
    return min(len(a), len(b)), min(len(a), len(b)) * 8


def show_token(tok):
    if tok is None:
        return "(nothing)"
    if isinstance(tok, int):
        return "literal %02X" % tok
    if tok == refmodel.MARKER:
        return "end-of-block marker"
    return "match length %d D %d" % tok


def explain(model, engine):
    """Text naming the first difference between two streams."""
    byte, bit = first_bit_difference(model, engine)
    lines = ["streams differ from byte %d (bit %d); model %d bytes, engine %d bytes"
             % (byte, bit, len(model), len(engine))]
    mb, _ = refmodel.parse(model)
    try:
        eb, _ = refmodel.parse(engine)
    except refmodel.StreamError as e:
        lines.append("engine stream does not decode: %s" % e)
        return "\n  ".join(lines)
    offset = 0
    for i in range(max(len(mb), len(eb))):
        if i >= len(mb) or i >= len(eb):
            lines.append("block count differs: model %d, engine %d" % (len(mb), len(eb)))
            break
        ms, mlm, mll, mt = mb[i]
        es, elm, ell, et = eb[i]
        for j in range(max(len(mt), len(et))):
            a = mt[j][1] if j < len(mt) else None
            b = et[j][1] if j < len(et) else None
            if a != b:
                ctx = ", ".join(show_token(t) for _, t in mt[max(0, j - 3):j])
                lines.append("block %d token %d (input offset %d): model %s, engine %s"
                             % (i, j, offset, show_token(a), show_token(b)))
                lines.append("preceding tokens: %s" % (ctx or "(none)"))
                return "\n  ".join(lines)
            if isinstance(a, int):
                offset += 1
            elif a != refmodel.MARKER:
                offset += a[0]
        if (mlm, mll) != (elm, ell):
            lines.append("block %d (bit %d): same tokens, different code lengths" % (i, ms))
            for name, x, y in (("main", mlm, elm), ("length", mll, ell)):
                diff = [(s, x[s], y[s]) for s in range(len(x)) if x[s] != y[s]]
                if diff:
                    lines.append("%s lengths (symbol, model, engine): %s" % (name, diff[:12]))
            return "\n  ".join(lines)
    lines.append("same tokens and code lengths; difference in the table or bit coding")
    return "\n  ".join(lines)


def check_one(job):
    tool, name, data, method = job
    t0 = time.time()
    problems = []
    model, blocks = refmodel.compress(data, method)
    _, back = refmodel.parse(model)
    if back != data:
        problems.append("model's own stream does not decode to the input")
    rc, engine, err = run_tool(tool, ["c", str(method)], data)
    if rc != 0:
        problems.append("codec_tool c %d exit %d: %s" % (method, rc, err))
    elif engine != model:
        problems.append(explain(model, engine))
    if rc == 0:
        rc, restored, err = run_tool(tool, ["d"], engine)
        if rc != 0 or restored != data:
            problems.append("codec_tool d does not restore the input (exit %d, %d of %d bytes)"
                            % (rc, len(restored), len(data)))
    return name, method, len(data), len(model), len(blocks), problems, time.time() - t0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    ap = argparse.ArgumentParser()
    ap.add_argument("tool")
    ap.add_argument("--full", action="store_true")
    ap.add_argument("--corpus", default=os.path.join(here, "..", "..", "..", "..", "shared",
                                                     "corpus"))
    ap.add_argument("--fuzz", type=int, default=0)
    ap.add_argument("--generated", type=int, default=0,
                    help="add N mixed generated inputs (see generated())")
    ap.add_argument("--seed", type=int, default=1,
                    help="first seed of the generated inputs")
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 1)
    ap.add_argument("--only", default=None, help="run the cases whose name contains this")
    ap.add_argument("--methods", default="0,1,2,3")
    ap.add_argument("-v", "--verbose", action="store_true")
    a = ap.parse_args()

    bad = model_examples()
    if bad:
        print("the model disagrees with the written examples:")
        for b in bad:
            print("  " + b)
        return 1
    cases = full_cases(a.corpus) if a.full else quick_cases()
    for i in range(a.fuzz):
        n = random.Random(1000 + i).choice([50, 500, 5000, 40000, 90000])
        cases.append(("fuzz %d" % i, repeats(n, 1000 + i)))
    for i in range(a.generated):
        cases.append(("generated %d" % (a.seed + i), generated(a.seed + i)))
    if a.only:
        cases = [c for c in cases if a.only in c[0]]
    methods = [int(m) for m in a.methods.split(",")]
    jobs = [(a.tool, name, data, m) for name, data in cases for m in methods]
    # Largest first keeps the pool busy to the end.
    jobs.sort(key=lambda j: -len(j[2]) * (3 if j[3] < 2 else 1))

    t0 = time.time()
    failed = 0
    with ProcessPoolExecutor(max_workers=max(1, a.jobs)) as pool:
        results = list(pool.map(check_one, jobs))
    order = {(n, m): i for i, (n, m) in enumerate((n, m) for n, _ in cases for m in methods)}
    results.sort(key=lambda r: order[(r[0], r[1])])
    for name, method, size, out, nblocks, problems, secs in results:
        if problems:
            failed += 1
            print("FAIL %s, method %d (%d bytes)" % (name, method, size))
            for p in problems:
                print("  " + p)
        elif a.verbose:
            print("ok   %-28s method %d  %7d -> %7d bytes, %d block(s), %.2fs"
                  % (name, method, size, out, nblocks, secs))
    print("%d streams compared (%d inputs x %d methods), %d differ; %.1fs"
          % (len(results), len(cases), len(methods), failed, time.time() - t0))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
