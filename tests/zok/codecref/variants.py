#!/usr/bin/env python3
"""Shows that the comparison can tell the chosen readings from their rivals.

usage: variants.py [CODEC_TOOL] [--full]

Each variant is the reference model with one rule read the other way (or one
tie broken the other way); a leading number names the item of the codec
readings (/work/shared/codec-readings.md) that the variant contradicts. For every variant the script lists the inputs of
the comparison table on which its stream differs from the model's: a variant
that no input tells apart is a gap in the table. With CODEC_TOOL, it also
checks that the engine's stream never equals a variant's where the variant
differs from the model (that is, the engine follows the chosen reading).
Exit status 1 when some variant goes unnoticed by the table.
"""
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check  # noqa: E402
import refmodel as rm  # noqa: E402


class VariantMatcher(rm.ChainMatcher):
    """The chain search with switches for the rival readings."""
    flags = set()

    def hinted(self, p, L):
        f = self.flags
        link = self.link
        I = p + 255
        h = [link[p + k] for k in range(L - 1)]

        def usable(q):
            if "usable_from_P" in f:
                return q >= 0 and p - q <= 32767
            return q >= 0 and I - q <= 32767
        if "no_early_end" not in f and (not usable(h[L - 2]) or not usable(h[L - 3])):
            return L, -1
        best = None
        for k in range(L - 1):
            if not usable(h[k]):
                continue
            key = h[k] - k if "older_by_start" in f else h[k]
            bkey = None if best is None else (h[best] - best if "older_by_start" in f
                                              else h[best])
            if best is None or key < bkey or ("tie_larger_k" in f and key == bkey):
                best = k
        if best is None:
            return L, -1
        if best == 0:
            if "k0_keeps_L" in f:
                B, M = self.walk(p, False, h[0], 0, L, -1)
                return (B, M) if B > L else (L, -1)
            return self.fresh(p)
        B, M = self.walk(p, True, h[best], best, L, -1)
        return (B, M) if B > L else (L, -1)

    def walk(self, P, offset_chain, cur, d, B, M):
        f = self.flags
        buf, link = self.buf, self.link
        I = P + 255
        R = min(rm.MAX_MATCH, self.end - P)
        if R < 3:
            return 0, -1
        budget = self.budget
        g = 0

        def usable(q):
            if "usable_from_P" in f:
                return q >= 0 and P - q <= 32767
            return q >= 0 and I - q <= 32767

        def older(x, dx, y, dy):
            return x - dx < y - dy if "older_by_start" in f else x < y
        while True:
            if not usable(cur):
                break
            if "budget_test_before_pay" in f:
                if g == 0 and budget < 0:
                    break
                budget -= 1
            elif "budget_every_candidate" in f:
                budget -= 1
                if budget < 0:
                    break
            else:
                budget -= 1
                if g == 0 and budget < 0:
                    break
            g += 1
            e = cur
            if offset_chain:
                s = e - d
                o = B - 1 if "switched_screen_at_B" in f else 0
            else:
                s = e
                o = B - 1
            passed = buf[s + o] == buf[P + o] and buf[s + o + 1] == buf[P + o + 1]
            if not passed:
                if g == 3:
                    g = 0
                cur = link[e]
                continue
            if "group_ignores_screen" not in f:
                g = 0
            n = rm.common_length(buf, s, P, R)
            if n == rm.MAX_MATCH:
                return n, s
            if n < 3 or n <= B:
                cur = link[e]
                continue
            B, M = n, s
            t = link[P + n - 2]
            if not usable(t):
                break
            ed = d if offset_chain else 0
            if older(t, n - 2, e, ed) or ("older_or_equal" in f and t == e):
                offset_chain, d, cur = True, n - 2, t
                g = 0
                continue
            u = link[s + n - 3]
            v = link[e]
            if not usable(u) or not usable(v):
                break
            if older(u, n - 3, v, ed) or ("older_or_equal" in f and u == v):
                offset_chain, d, cur = True, n - 3, u
                g = 0
                continue
            cur = v
        return (B, M) if B >= 3 else (0, -1)


def compress_chain_variant(data, method, flags):
    VariantMatcher.flags = flags
    mt = VariantMatcher(data, method)
    sink = rm.TokenSink()
    buf, E = mt.buf, mt.end
    for p in range(254, 512):
        mt.insert(p)
    prevL, prevM = mt.fresh(256)
    P = 257
    while P - 1 < E:
        last_steps = P >= E - 1
        if sink.entries > 192 and not ("no_drain_test_at_end" in flags and last_steps):
            sink.drain_and_maybe_close()
        I = P + 255
        mt.insert(I)
        L, M = prevL, prevM
        N, NM = mt.hinted(P, L) if L >= 3 else mt.fresh(P)
        if L >= 3 and N <= L:
            sink.push((L, P - 2 - M))
            for q in range(I + 1, I + L):
                mt.insert(q)
            if "drain_before_every_search" in flags and sink.entries > 192:
                sink.drain_and_maybe_close()
            prevL, prevM = mt.fresh(P - 1 + L)
            P += L
        else:
            sink.push(buf[P - 1])
            prevL, prevM = N, NM
            P += 1
    return sink


class LateFlagSink(rm.TokenSink):
    """Counts a group's flag byte only once the group has eight tokens."""

    def drain(self):
        for tok in self.stack:
            self.block_bytes += 1 if isinstance(tok, int) else 3
            self.block.append(tok)
            if len(self.block) % 8 == 0:
                self.block_bytes += 1
        self.stack = []
        self.entries = 0


def greedy_variant(data, flags):
    """Method 3 with rival readings of the slots, the drain test and usable."""
    buf = bytes(data) + bytes(rm.PAD)
    E = len(data)
    slot0 = [-1] * 16384
    slot1 = [-1] * 16384
    sink = LateFlagSink() if "late_flag_byte" in flags else rm.TokenSink()

    def emit(tok, last):
        sink.push(tok)
        if "no_test_after_last" in flags and last:
            return
        if "drain_192" in flags:
            if sink.entries > 192:
                sink.drain_and_maybe_close()
        elif sink.entries > (194 if isinstance(tok, int) else 198):
            sink.drain_and_maybe_close()
    P = 0
    while P < E:
        if E - P < 4:
            emit(buf[P], P + 1 == E)
            P += 1
            continue
        R = min(rm.MAX_MATCH, E - P)
        k = rm.bucket_of(buf, P)
        s0, s1 = slot0[k], slot1[k]
        slot0[k], slot1[k] = P, s0

        def usable(s):
            lim = 32766 if "usable_32766" in flags else 32767
            return s >= 0 and P - s <= lim
        length, src = 0, -1
        if usable(s0):
            if buf[s0:s0 + 4] == buf[P:P + 4]:
                length, src = rm.common_length(buf, s0, P, R), s0
                F = length
                screen = (buf[s1:s1 + 2] == buf[P:P + 2] if "s1_screen_at_0" in flags
                          else buf[s1 + F - 1:s1 + F + 1] == buf[P + F - 1:P + F + 1])
                if usable(s1) and screen and "one_slot" not in flags:
                    n1 = rm.common_length(buf, s1, P, R)
                    if n1 > F or ("s1_wins_ties" in flags and n1 == F):
                        length, src = n1, s1
            elif usable(s1) and "s1_only_with_s0" not in flags and "one_slot" not in flags:
                length, src = rm.common_length(buf, s1, P, R), s1
        if length >= 4:
            emit((length, P - src - 1), P + length >= E)
            P += length
        else:
            emit(buf[P], P + 1 == E)
            P += 1
    return sink


# Block encoder variants: rival tie rules of build_code and of the tables.
def build_code_variant(flags):
    base = rm.build_code

    def build(freq):
        n = len(freq)
        if "order_ties_desc" in flags:
            order = sorted(range(n), key=lambda s: (freq[s], -s))
        else:
            order = sorted(range(n), key=lambda s: (freq[s], s))
        leaves = [s for s in order if freq[s] > 0]
        if len(leaves) < 2:
            leaves = order[-2:] if "single_lowest" not in flags else \
                [s for s in range(n) if freq[s] == 0][:1] + leaves
        m = len(leaves)
        weight = [freq[s] for s in leaves]
        parent = [None] * m
        internal = []
        li = ii = 0
        removed = []
        while li < m or ii < len(internal):
            if ii >= len(internal):
                take_leaf = True
            elif li >= m:
                take_leaf = False
            elif "internal_first" in flags:
                take_leaf = weight[li] < weight[internal[ii]]
            else:
                take_leaf = weight[li] <= weight[internal[ii]]
            node = li if take_leaf else internal[ii]
            if take_leaf:
                li += 1
            else:
                ii += 1
            removed.append(node)
            if len(removed) % 2 == 0:
                new = len(weight)
                weight.append(weight[removed[-2]] + weight[removed[-1]])
                parent.append(None)
                parent[removed[-2]] = parent[removed[-1]] = new
                internal.append(new)
        depths = []
        for leaf in range(m):
            dpt, node = 0, leaf
            while parent[node] is not None:
                node, dpt = parent[node], dpt + 1
            depths.append(dpt)
        lengths = [0] * n
        if "lengths_by_tree" in flags:
            for leaf, dpt in enumerate(depths):
                lengths[leaves[leaf]] = min(dpt, 16)
            return lengths
        count = [0] * 17
        for dpt in depths:
            count[min(dpt, 16)] += 1
        excess = sum(count[x] << (16 - x) for x in range(1, 17)) - 65536
        if excess > 0:
            count[16] -= excess
            for _ in range(excess):
                if "limit_shallowest" in flags:
                    x = 1
                    while count[x] == 0:
                        x += 1
                else:
                    x = 15
                    while count[x] == 0:
                        x -= 1
                count[x] -= 1
                count[x + 1] += 2
        backwards = leaves[::-1]
        if "handout_forwards" in flags:
            backwards = sorted(leaves, key=lambda s: (-freq[s], s))
        i = 0
        for dpt in range(1, 17):
            for _ in range(count[dpt]):
                lengths[backwards[i]] = dpt
                i += 1
        return lengths
    return build if flags else base


def canonical_variant():
    def codes(lengths):
        used = sorted((l, s) for s, l in enumerate(lengths) if l)
        out = [None] * len(lengths)
        code, prev = 0, None
        for l, s in used:
            if prev is not None:
                code = (code + 1) << (l - prev)
            out[s] = code
            prev = l
        return out
    return codes


def items_19_swapped():
    base = rm.code_length_items

    def items(lengths):
        t, it = base(lengths)
        out = []
        i = 0
        while i < len(it):
            if it[i] == (0, 0, 0) and i + 1 < len(it) and it[i + 1] == (1, 4, 15):
                out += [(1, 4, 15), (0, 0, 0)]
                i += 2
            else:
                out.append(it[i])
                i += 1
        return t, out
    return items


CHAIN_VARIANTS = {
    "1 budget tested before paying (one candidate more)": {"budget_test_before_pay"},
    "1 budget tested at every candidate": {"budget_every_candidate"},
    "1 a screen pass does not end the group": {"group_ignores_screen"},
    "2 switched-chain screen at offset B-1": {"switched_screen_at_B"},
    "3 'older' compares candidate starts": {"older_by_start"},
    "3 'older' also on equal positions": {"older_or_equal"},
    "4 hinted k=0 keeps B = L": {"k0_keeps_L"},
    "5 no drain test at the last steps": {"no_drain_test_at_end"},
    "  drain test also before the fresh search after a match": {"drain_before_every_search"},
    "7 usable measured from P": {"usable_from_P"},
}
GREEDY_VARIANTS = {
    "8 search uses only the old s0 (slots after insertion)": {"one_slot"},
    "  method 3: s1 wins equal lengths": {"s1_wins_ties"},
    "  method 3: s1 only tried when s0's 4 bytes match": {"s1_only_with_s0"},
    "9 no drain test after the last token": {"no_test_after_last"},
    "9 method 3 drains at more than 192 entries": {"drain_192"},
    "6 flag byte counted when the group is full": {"late_flag_byte"},
    "  method 3: usable at 32766 back at most": {"usable_32766"},
}
# Rival readings that cannot change a stream, listed with the reason and run
# to confirm it (they must not be told apart).
NEUTRAL_CHAIN = {
    "equal h_k, larger k wins (P + j lies on the chain of P + k, so two h_k "
    "are never equal)": {"tie_larger_k"},
    "hinted search goes on when h_(L-2) or h_(L-3) is unusable (no longer "
    "match can exist then)": {"no_early_end"},
}
NEUTRAL_GREEDY = {
    "second slot screened at offset 0 (only a longer match is taken; the "
    "screen cannot change that)": {"s1_screen_at_0"},
}
ENCODER_VARIANTS = {
    "  build_code: equal frequencies by symbol descending": {"order_ties_desc"},
    "  build_code: internal node first on equal weight": {"internal_first"},
    "  build_code: depths cut at 16, no limiting": {"lengths_by_tree"},
    "  build_code: limit takes from the shallowest depth": {"limit_shallowest"},
    "  build_code: hand-out in frequency order, ties ascending": {"handout_forwards"},
    "  canonical codes: within a length, symbol ascending": "canonical",
    "  19 zeros: symbol 1 (r = 15) before symbol 0": "items19",
}


def variant_stream(kind, flags, data, method):
    if kind == "chain":
        if method == 3:
            return None
        sink = compress_chain_variant(data, method, flags)
        return sink.finish()
    if kind == "greedy":
        if method != 3:
            return None
        return greedy_variant(data, flags).finish()
    saved = (rm.build_code, rm.canonical_codes, rm.code_length_items)
    try:
        if flags == "canonical":
            rm.canonical_codes = canonical_variant()
        elif flags == "items19":
            rm.code_length_items = items_19_swapped()
        else:
            rm.build_code = build_code_variant(flags)
        return rm.compress(data, method)[0]
    finally:
        rm.build_code, rm.canonical_codes, rm.code_length_items = saved


def run(job):
    kind, label, flags, cases, tool = job
    hits = []
    engine_matches = []
    for name, data in cases:
        for method in range(4):
            v = variant_stream(kind, flags, data, method)
            if v is None:
                continue
            model = rm.compress(data, method)[0]
            if v != model:
                hits.append("%s/m%d" % (name, method))
                if tool:
                    e = subprocess.run([tool, "c", str(method)], input=data,
                                       capture_output=True).stdout
                    if e == v:
                        engine_matches.append("%s/m%d" % (name, method))
    return label, hits, engine_matches


def main():
    from concurrent.futures import ProcessPoolExecutor
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    tool = args[0] if args else None
    cases = check.full_cases(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                          "..", "..", "..", "shared", "corpus")) \
        if "--full" in sys.argv else check.quick_cases()
    jobs = []
    for kind, table in (("chain", CHAIN_VARIANTS), ("greedy", GREEDY_VARIANTS),
                        ("encoder", ENCODER_VARIANTS), ("chain", NEUTRAL_CHAIN),
                        ("greedy", NEUTRAL_GREEDY)):
        for label, flags in table.items():
            jobs.append((kind, label, flags, cases, tool))
    neutral = set(NEUTRAL_CHAIN) | set(NEUTRAL_GREEDY)
    unnoticed = 0
    with ProcessPoolExecutor() as pool:
        for label, hits, em in pool.map(run, jobs):
            if label in neutral:
                print("neutral: %s: %s" % (label, "same streams, as expected" if not hits
                                           else "DIFFERS on %d streams" % len(hits)))
                if hits:
                    unnoticed += 1
                continue
            if not hits:
                unnoticed += 1
            print("%-58s told apart by %3d streams%s%s" % (
                label, len(hits), (", e.g. " + ", ".join(hits[:3])) if hits else "  <-- GAP",
                ("; ENGINE EQUALS VARIANT on " + ", ".join(em)) if em else ""))
    return 1 if unnoticed else 0


if __name__ == "__main__":
    sys.exit(main())
