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
