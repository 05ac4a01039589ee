"""Korvanote's cipher written plainly, to check the programs' ciphertexts."""


def hash_rol(data, r):
    h = 0
    for b in data:
        h = (((h << r) | (h >> (32 - r))) + b) & 0xFFFFFFFF
    return h


# Four keyed XOR passes, then the six-bit text.
def encrypt(key, text, salts):
    data = bytearray(text)
    for salt, r in zip(salts, (7, 5, 7, 5)):
        state = hash_rol(key + salt, r)
        for i in range(len(data)):
            state = (state * 134775813 + 1) & 0xFFFFFFFF
            data[i] ^= state >> 24
    out = bytearray()
    high = 0
    for j, b in enumerate(data, 1):
        out.append(59 + (b & 63))
        high |= (b >> 6) << (2 * (3 - (j - 1) % 3) - 2)
        if j % 3 == 0:
            out.append(59 + high)
            high = 0
    if len(data) % 3:
        out.append(59 + high)
    return out.decode("ascii")


def windows_bytes(text):
    return text.replace("\n", "\r\n").encode("cp1252")


def parse_salts(text):
    """The four salts' bytes as CMake passes them: "0x6B,0x37,0x23/..."."""
    return [bytes(int(b, 16) for b in part.split(",")) for part in text.split("/")]


# The key's fingerprint: 16 bits, a colour out of 16 and a mirrored grid of
# 4 rows by 5 cells.
FINGERPRINT_PALETTE = (0xC62828, 0xAD1457, 0x6A1B9A, 0x4527A0, 0x283593, 0x1565C0, 0x00838F, 0x00695C,
                       0x2E7D32, 0x558B2F, 0x9E9D24, 0xEF6C00, 0xD84315, 0x4E342E, 0x37474F, 0x000000)


def fingerprint(key):
    """(code, colour as 0xRRGGBB, rows of 5 booleans) of the key's bytes."""
    mask = (1 << 64) - 1
    h = 0xCBF29CE484222325
    for b in b"KN-FP" + key:
        h = ((h ^ b) * 0x100000001B3) & mask
    h ^= h >> 33
    h = (h * 0xFF51AFD7ED558CCD) & mask
    h ^= h >> 33
    h = (h * 0xC4CEB9FE1A85EC53) & mask
    h ^= h >> 33
    value = h >> 48
    rows = []
    for row in range(4):
        half = [bool((value >> (row * 3 + column)) & 1) for column in range(3)]
        rows.append(half + half[1::-1])
    return "%04X" % value, FINGERPRINT_PALETTE[value >> 12], rows
