# Writes the seed corpus of the capped gunzip: gzip members with every
# header field, each block kind, several members, truncations, bad checks,
# and output at and past the 64 KiB cap the target uses.
#   python3 fuzz/replay_gunzip/make_seeds.py fuzz/replay_gunzip/corpus
import zlib, struct, os, sys
out = sys.argv[1]
os.makedirs(out, exist_ok=True)
CAP = 64 * 1024

def deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 9, strategy)
    return c.compress(data) + c.flush()

def member(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY, extra=None, name=None, comment=None, hcrc=False,
           bad_hcrc=False, crc=None, isize=None, flags_extra=0, method=8, body=None):
    flg = flags_extra
    if extra is not None: flg |= 4
    if name is not None: flg |= 8
    if comment is not None: flg |= 16
    if hcrc: flg |= 2
    h = bytes([0x1f, 0x8b, method, flg]) + struct.pack('<I', 0x5f5e1000) + bytes([2 if level == 9 else 0, 3])
    if extra is not None: h += struct.pack('<H', len(extra)) + extra
    if name is not None: h += name + b'\0'
    if comment is not None: h += comment + b'\0'
    if hcrc:
        v = zlib.crc32(h) & 0xffff
        if bad_hcrc: v ^= 0x5555
        h += struct.pack('<H', v)
    b = body if body is not None else deflate(data, level, strategy)
    t = struct.pack('<II', (zlib.crc32(data) if crc is None else crc) & 0xffffffff,
                    (len(data) if isize is None else isize) & 0xffffffff)
    return h + b + t

text = b'{"tick":1,"aircraft":[{"id":"a1","p":[100,200,300]}]}\n' * 40
noise = bytes((i * 2654435761 >> 13) & 0xff for i in range(3000))
seeds = {
  'stored': member(text[:500], level=0),
  'fixed': member(text, strategy=zlib.Z_FIXED),
  'dynamic': member(text, level=9),
  'huffman_only': member(noise, strategy=zlib.Z_HUFFMAN_ONLY),
  'rle': member(b'a' * 2000 + b'b' * 2000, strategy=zlib.Z_RLE),
  'empty_payload': member(b''),
  'all_header_fields': member(text[:200], extra=b'AB\x04\x00tavu', name=b'chunk_000001.json',
                              comment=b'recorded', hcrc=True),
  'bad_header_crc': member(text[:200], name=b'n', hcrc=True, bad_hcrc=True),
  'extra_only': member(text[:100], extra=b'\x00' * 300),
  'reserved_flags': member(text[:100], flags_extra=0xE0),
  'not_deflate': member(text[:100], method=7),
  'bad_crc': member(text, crc=0xdeadbeef),
  'bad_isize': member(text, isize=len(text) + 1),
  'two_members': member(text[:300]) + member(text[300:700], level=9),
  'member_then_junk': member(text[:300]) + b'\x1f\x8b\x08',
  'at_cap': member(bytes(range(256)) * (CAP // 256), level=9),
  'past_cap': member(b'x' * (CAP + 1), level=9),
  'far_back_reference': member(noise * 12, level=9),
  'stored_then_fixed': member(text[:800], body=(lambda: (lambda c: c.compress(text[:400]) + c.flush(zlib.Z_FULL_FLUSH) + c.compress(text[400:800]) + c.flush())(zlib.compressobj(0, zlib.DEFLATED, -15)))()),
  'bad_block_type': member(b'', body=b'\x07\x00'),
  'stored_bad_length': member(b'abc', body=b'\x01\x03\x00\x00\x00abc'),
  'distance_too_far': member(b'', body=b'\x03\x02\x00'),
}
full = member(text, level=9)
for cut in (2, 9, 11, 20, len(full) // 2, len(full) - 8, len(full) - 3, len(full) - 1):
    seeds[f'truncated_at_{cut}'] = full[:cut]
hdr = member(text[:50], extra=b'xy', name=b'name', comment=b'comment', hcrc=True)
for cut in (12, 15, 19, 27):
    seeds[f'truncated_header_{cut}'] = hdr[:cut]
for k, v in seeds.items():
    with open(os.path.join(out, k), 'wb') as f: f.write(v)
print(len(seeds), 'seeds', max(len(v) for v in seeds.values()), 'bytes at most')
