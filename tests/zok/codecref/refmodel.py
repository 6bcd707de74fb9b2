"""Reference model of zok's compressed streams.

Written from the written rules of the format, the block encoder and the
compressor alone, as literally as they read, so that comparing its output
with the engine's checks the engine rather than restating it. Clarity comes
before speed: it handles inputs of a few hundred KB in seconds to minutes.

A token is an int 0-255 (a literal) or a tuple (length, D) (a match; D is
distance - 1, and (3, 32767) is the end-of-block marker).
"""

MAX_MATCH = 256
MARKER = (3, 32767)
MAIN_SYMBOLS = 272
LENGTH_SYMBOLS = 254
BLOCK_CLOSE_BYTES = 14960
PAD = 600  # bytes past the input so screens and hashes near the end can read


# ---------------------------------------------------------------- bits

class BitWriter:
    """Fields go in least significant bit first, bytes fill from bit 0."""

    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.nacc = 0
        self.total = 0  # bits written

    def put(self, n, v):
        assert 0 <= v < (1 << n)
        self.acc |= v << self.nacc
        self.nacc += n
        self.total += n
        while self.nacc >= 8:
            self.out.append(self.acc & 0xFF)
            self.acc >>= 8
            self.nacc -= 8

    def finish(self):
        """The stream's bytes; the last one is filled up with zero bits."""
        if self.nacc:
            self.out.append(self.acc & 0xFF)
            self.acc = 0
            self.nacc = 0
        return bytes(self.out)


def reverse_bits(v, n):
    r = 0
    for _ in range(n):
        r = (r << 1) | (v & 1)
        v >>= 1
    return r


def distance_class(d):
    return d.bit_length()


# ---------------------------------------------------------------- codes

def build_code(freq):
    """Code lengths (0 = unused) of a length-limited (16) Huffman code."""
    n = len(freq)
    # 1. frequency ascending, equal frequencies by symbol ascending
    order = sorted(range(n), key=lambda s: (freq[s], s))
    # 2. leaves; with fewer than two counted symbols the last two of the order
    leaves = [s for s in order if freq[s] > 0]
    if len(leaves) < 2:
        leaves = order[-2:]
    m = len(leaves)
    # 3. two queues; node ids 0..m-1 are the leaves in order
    weight = [freq[s] for s in leaves]
    parent = [None] * m
    internal = []  # internal node ids in the order they are made
    li = ii = 0
    removed = []
    while li < m or ii < len(internal):
        take_leaf = ii >= len(internal) or (li < m and weight[li] <= weight[internal[ii]])
        if take_leaf:
            node = li
            li += 1
        else:
            node = internal[ii]
            ii += 1
        removed.append(node)
        if len(removed) % 2 == 0:
            new = len(weight)
            weight.append(weight[removed[-2]] + weight[removed[-1]])
            parent.append(None)
            parent[removed[-2]] = new
            parent[removed[-1]] = new
            internal.append(new)
    assert len(removed) == 2 * m - 1
    # 4. leaves per depth, deeper than 16 counted at 16
    count = [0] * 17
    for leaf in range(m):
        depth = 0
        node = leaf
        while parent[node] is not None:
            node = parent[node]
            depth += 1
        count[min(depth, 16)] += 1
    # 5. limit to 16
    s = sum(count[d] << (16 - d) for d in range(1, 17))
    if s > 65536:
        excess = s - 65536
        count[16] -= excess
        for _ in range(excess):
            d = 15
            while count[d] == 0:
                d -= 1
            count[d] -= 1
            count[d + 1] += 2
    assert sum(count[d] << (16 - d) for d in range(1, 17)) == 65536
    # 6. hand out lengths from the most frequent end of the order
    lengths = [0] * n
    backwards = leaves[::-1]
    i = 0
    for d in range(1, 17):
        for _ in range(count[d]):
            lengths[backwards[i]] = d
            i += 1
    assert i == m
    return lengths


def canonical_codes(lengths):
    """code[s] as the value sent most significant bit first (None if unused)."""
    used = sorted((l, -s) for s, l in enumerate(lengths) if l)
    codes = [None] * len(lengths)
    code = 0
    prev = None
    for l, ns in used:
        if prev is not None:
            code = (code + 1) << (l - prev)
        codes[-ns] = code
        prev = l
    return codes


class Code:
    def __init__(self, lengths):
        self.lengths = lengths
        self.codes = canonical_codes(lengths)
        self.rev = [reverse_bits(c, l) if l else None
                    for c, l in zip(self.codes, lengths)]

    def put(self, w, sym):
        assert self.lengths[sym], "symbol without a code"
        w.put(self.lengths[sym], self.rev[sym])


def code_length_items(lengths):
    """Code-length symbols with their extra fields: (sym, nbits, value)."""
    n = len(lengths)
    t = 0
    while t < n and lengths[n - 1 - t] == 0:
        t += 1
    items = []
    i = 0
    end = n - t
    while i < end:
        if lengths[i]:
            items.append((lengths[i] + 2, 0, 0))
            i += 1
            continue
        run = 0
        while i + run < end and lengths[i + run] == 0:
            run += 1
        if run <= 2:
            items.extend([(0, 0, 0)] * run)
        elif run <= 18:
            items.append((1, 4, run - 3))
        elif run == 19:
            items.append((0, 0, 0))
            items.append((1, 4, 15))
        else:
            assert run <= 531
            items.append((2, 9, run - 20))
        i += run
    return t, items


def write_code_lengths(w, lengths):
    t, items = code_length_items(lengths)
    freq = [0] * 19
    for sym, _, _ in items:
        freq[sym] += 1
    cl = build_code(freq)
    t19 = 0
    while t19 < 19 and cl[18 - t19] == 0:
        t19 += 1
    w.put(5, t19)
    for sym in range(19 - t19):
        l = cl[sym]
        if l <= 6:
            w.put(3, l)
        else:
            w.put(l - 3, (1 << (l - 4)) - 1)
    w.put(9, t)
    code = Code(cl)
    for sym, nbits, value in items:
        code.put(w, sym)
        if nbits:
            w.put(nbits, value)


class BlockEncoder:
    """Closes blocks into one stream's bits."""

    def __init__(self):
        self.w = BitWriter()
        self.w.put(1, 0)  # the stream's leading bit
        self.first = True
        self.blocks = []  # token lists, marker included, for diagnostics

    def close_block(self, tokens):
        if not self.first:
            self.w.put(1, 0)  # another block follows
        self.first = False
        tokens = list(tokens) + [MARKER]
        self.blocks.append(tokens)
        fm = [0] * MAIN_SYMBOLS
        fl = [0] * LENGTH_SYMBOLS
        for tok in tokens:
            if isinstance(tok, int):
                fm[tok] += 1
            else:
                fm[256 + distance_class(tok[1])] += 1
                fl[tok[0] - 3] += 1
        lm = build_code(fm)
        ll = build_code(fl)
        write_code_lengths(self.w, lm)
        write_code_lengths(self.w, ll)
        cm, cl = Code(lm), Code(ll)
        w = self.w
        for tok in tokens:
            if isinstance(tok, int):
                cm.put(w, tok)
                continue
            length, d = tok
            j = distance_class(d)
            cm.put(w, 256 + j)
            if tok == MARKER:
                w.put(14, 0x3FFF)
                break
            if j >= 2:
                w.put(j - 1, d - (1 << (j - 1)))
            cl.put(w, length - 3)

    def finish(self):
        self.w.put(1, 1)  # end of stream
        return self.w.finish()


class TokenSink:
    """Token stack, token buffer and block closing of the compressor."""

    def __init__(self):
        self.enc = BlockEncoder()
        self.stack = []
        self.entries = 0
        self.block = []
        self.block_bytes = 0

    def push(self, tok):
        self.stack.append(tok)
        self.entries += 1 if isinstance(tok, int) else 2

    def drain(self):
        for tok in self.stack:
            if len(self.block) % 8 == 0:
                self.block_bytes += 1  # the group's flag byte
            self.block_bytes += 1 if isinstance(tok, int) else 3
            self.block.append(tok)
        self.stack = []
        self.entries = 0

    def drain_and_maybe_close(self):
        self.drain()
        if self.block_bytes >= BLOCK_CLOSE_BYTES:
            self.close()

    def close(self):
        self.enc.close_block(self.block)
        self.block = []
        self.block_bytes = 0

    def finish(self):
        self.drain()
        self.close()
        return self.enc.finish()


def common_length(buf, a, b, limit):
    """Number of equal bytes at a and b, at most limit."""
    n = 0
    while n < limit and n < 8:
        if buf[a + n] != buf[b + n]:
            return n
        n += 1
    if buf[a:a + limit] == buf[b:b + limit]:
        return limit
    lo, hi = n, limit  # prefix lo equal, prefix hi not
    while hi - lo > 1:
        mid = (lo + hi) // 2
        if buf[a:a + mid] == buf[b:b + mid]:
            lo = mid
        else:
            hi = mid
    return lo


# ---------------------------------------------------------------- methods 0-2

CHAIN_BUDGET = {0: 512, 1: 256, 2: 32}


class ChainMatcher:
    """Methods 0-2: positions 0-255 are the zero preset, input i at 256 + i."""

    def __init__(self, data, method):
        self.budget = CHAIN_BUDGET[method]
        self.buf = bytes(256) + bytes(data) + bytes(PAD)
        self.end = 256 + len(data)
        self.head = [-1] * 4096
        self.link = [-1] * len(self.buf)

    def hash_at(self, p):
        h = 0  # three bytes in: no earlier byte is left in the value
        for x in self.buf[p:p + 3]:
            h = ((h * 16) & 0x0F00) | ((h * 16 + x) & 0x00FF)
        return h

    def insert(self, p):
        h = self.hash_at(p)
        old = self.head[h]
        self.link[p] = old if old >= 0 and p - old <= 32767 else -1
        self.head[h] = p

    def fresh(self, p):
        return self.walk(p, False, self.link[p], 0, 1, -1)

    def hinted(self, p, L):
        link = self.link
        I = p + 255
        h = [link[p + k] for k in range(L - 1)]

        def usable(q):
            return q >= 0 and I - q <= 32767
        if not usable(h[L - 2]) or not usable(h[L - 3]):
            return L, -1
        best = None
        for k in range(L - 1):  # ascending: on equal positions the smaller k wins
            if usable(h[k]) and (best is None or h[k] < h[best]):
                best = k
        if best == 0:
            return self.fresh(p)
        B, M = self.walk(p, True, h[best], best, L, -1)
        return (B, M) if B > L else (L, -1)

    def walk(self, P, offset_chain, cur, d, B, M):
        """One search at P. offset_chain False: P's own chain, candidates q
        screened at offset B - 1; True: a chain whose element e stands for
        the start e - d, screened at offset 0. Returns (B, M), B < 3 = none."""
        buf, link = self.buf, self.link
        I = P + 255
        R = min(MAX_MATCH, self.end - P)
        if R < 3:
            return 0, -1
        budget = self.budget
        g = 0  # candidates in the current group

        def usable(q):
            return q >= 0 and I - q <= 32767
        while True:
            if not usable(cur):
                break
            budget -= 1
            if g == 0 and budget < 0:
                break
            g += 1
            e = cur
            if offset_chain:
                s = e - d
                passed = buf[s] == buf[P] and buf[s + 1] == buf[P + 1]
            else:
                s = e
                o = B - 1
                passed = buf[s + o] == buf[P + o] and buf[s + o + 1] == buf[P + o + 1]
            if not passed:
                if g == 3:
                    g = 0
                cur = link[e]
                continue
            g = 0
            n = common_length(buf, s, P, R)
            if n == MAX_MATCH:
                return n, s
            if n < 3 or n <= B:
                cur = link[e]
                continue
            B, M = n, s
            t = link[P + n - 2]
            if not usable(t):
                break
            if t < e:
                offset_chain, d, cur = True, n - 2, t
                continue
            u = link[s + n - 3]
            v = link[e]
            if not usable(u) or not usable(v):
                break
            if u < v:
                offset_chain, d, cur = True, n - 3, u
                continue
            cur = v  # same chain; own chain now screens at n - 1
        return (B, M) if B >= 3 else (0, -1)


def compress_chain(data, method):
    mt = ChainMatcher(data, method)
    sink = TokenSink()
    buf, E = mt.buf, mt.end
    for p in range(254, 512):
        mt.insert(p)
    prevL, prevM = mt.fresh(256)
    P = 257
    while P - 1 < E:
        if sink.entries > 192:
            sink.drain_and_maybe_close()
        I = P + 255
        mt.insert(I)
        L, M = prevL, prevM
        if L >= 3:
            N, NM = mt.hinted(P, L)
        else:
            N, NM = mt.fresh(P)
        if L >= 3 and N <= L:
            sink.push((L, P - 2 - M))
            for q in range(I + 1, I + L):
                mt.insert(q)
            prevL, prevM = mt.fresh(P - 1 + L)
            P += L
        else:
            sink.push(buf[P - 1])
            prevL, prevM = N, NM
            P += 1
    return sink


# ---------------------------------------------------------------- method 3

def bucket_of(buf, p):
    w0 = buf[p] | (buf[p + 1] << 8)
    w2 = buf[p + 2] | (buf[p + 3] << 8)
    r = ((w2 >> 1) | ((w2 & 1) << 15))
    t = (r - w0) & 0xFFFF
    b = 1 if r < w0 else 0
    hi, lo = t >> 8, t & 0xFF
    return (hi * 256 + ((lo - hi - b) & 0xFF)) % 16384


def compress_greedy(data):
    buf = bytes(data) + bytes(PAD)
    E = len(data)
    slot0 = [-1] * 16384
    slot1 = [-1] * 16384
    sink = TokenSink()

    def emit(tok):
        sink.push(tok)
        if sink.entries > (194 if isinstance(tok, int) else 198):
            sink.drain_and_maybe_close()
    P = 0
    while P < E:
        if E - P < 4:
            emit(buf[P])
            P += 1
            continue
        R = min(MAX_MATCH, E - P)
        k = bucket_of(buf, P)
        s0, s1 = slot0[k], slot1[k]
        slot0[k], slot1[k] = P, s0

        def usable(s):
            return s >= 0 and P - s <= 32767
        length, src = 0, -1
        if usable(s0):
            if buf[s0:s0 + 4] == buf[P:P + 4]:
                length, src = common_length(buf, s0, P, R), s0
                F = length
                if usable(s1) and buf[s1 + F - 1:s1 + F + 1] == buf[P + F - 1:P + F + 1]:
                    n1 = common_length(buf, s1, P, R)
                    if n1 > F:
                        length, src = n1, s1
            elif usable(s1):
                length, src = common_length(buf, s1, P, R), s1
        if length >= 4:
            emit((length, P - src - 1))
            P += length
        else:
            emit(buf[P])
            P += 1
    return sink


def compress(data, method):
    """The whole stream and the list of blocks (token lists, marker last)."""
    if method == 3:
        sink = compress_greedy(data)
    elif method in CHAIN_BUDGET:
        sink = compress_chain(data, method)
    else:
        raise ValueError("method 0-3")
    stream = sink.finish()
    return stream, sink.enc.blocks


# ---------------------------------------------------------------- reading

class StreamError(Exception):
    pass


class BitReader:
    def __init__(self, data):
        self.data = data
        self.pos = 0  # bit position

    def get(self, n):
        v = 0
        for i in range(n):
            byte = self.pos >> 3
            if byte >= len(self.data):
                raise StreamError("stream ends at bit %d" % self.pos)
            v |= ((self.data[byte] >> (self.pos & 7)) & 1) << i
            self.pos += 1
        return v


def read_symbol(r, table):
    code = 0
    for l in range(1, 17):
        code = (code << 1) | r.get(1)
        sym = table.get((l, code))
        if sym is not None:
            return sym
    raise StreamError("no code at bit %d" % r.pos)


def decode_table(lengths):
    if sum(1 << (16 - l) for l in lengths if l) != 65536:
        raise StreamError("incomplete code")
    codes = canonical_codes(lengths)
    return {(l, c): s for s, (l, c) in enumerate(zip(lengths, codes)) if l}


def read_code_lengths(r, n):
    t19 = r.get(5)
    cl = [0] * 19
    for sym in range(19 - min(t19, 19)):
        l = r.get(3)
        if l == 7:
            while r.get(1):
                l += 1
        cl[sym] = l if l <= 16 else 0
    table = decode_table(cl)
    t = min(r.get(9), n)
    lengths = []
    while len(lengths) < n - t:
        sym = read_symbol(r, table)
        if sym == 0:
            lengths.append(0)
        elif sym == 1:
            lengths.extend([0] * (r.get(4) + 3))
        elif sym == 2:
            lengths.extend([0] * (r.get(9) + 20))
        else:
            lengths.append(sym - 2)
    if len(lengths) > n - t:
        raise StreamError("zero run past the table")
    return lengths + [0] * t


def parse(stream):
    """Blocks of a stream as [(bit offset of the block, main lengths, length
    lengths, [(bit offset, token), ...])], plus the decoded bytes."""
    r = BitReader(stream)
    r.get(1)
    blocks = []
    out = bytearray(256)
    while True:
        start = r.pos
        lm = read_code_lengths(r, MAIN_SYMBOLS)
        ll = read_code_lengths(r, LENGTH_SYMBOLS)
        tm, tl = decode_table(lm), decode_table(ll)
        toks = []
        while True:
            at = r.pos
            sym = read_symbol(r, tm)
            if sym < 256:
                toks.append((at, sym))
                out.append(sym)
                continue
            j = sym - 256
            d = j if j <= 1 else (1 << (j - 1)) + r.get(j - 1)
            if j == 15 and d == 32767:
                toks.append((at, MARKER))
                break
            length = read_symbol(r, tl) + 3
            toks.append((at, (length, d)))
            for _ in range(length):
                out.append(out[-d - 1])
        blocks.append((start, lm, ll, toks))
        if r.get(1):
            break
    return blocks, bytes(out[256:])
