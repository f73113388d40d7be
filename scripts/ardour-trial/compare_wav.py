# Compares the sample data of two WAV files (headers may differ) and shows
# the level at the start and end of the first, where the automation moves.
import sys, struct
def data(path):
    b = open(path, 'rb').read()
    i = 12
    while i + 8 <= len(b):
        cid, size = b[i:i+4], struct.unpack('<I', b[i+4:i+8])[0]
        if cid == b'data':
            return b[i+8:i+8+size]
        i += 8 + size + (size & 1)
    raise SystemExit('no data chunk in ' + path)
a, b = data(sys.argv[1]), data(sys.argv[2])
n = len(a) // 4
fa = struct.unpack('<%df' % n, a[:n*4]); fb = struct.unpack('<%df' % (len(b)//4), b[:(len(b)//4)*4])
peak = max(abs(x) for x in fa) if fa else 0
diff = sum(1 for x, y in zip(fa, fb) if x != y)
tenth = max(1, len(fa) // 10)
rms = lambda xs: (sum(x * x for x in xs) / max(1, len(xs))) ** 0.5
print('frames %d/%d peak %.4f rms first/last tenth %.4f/%.4f differing samples %d identical %s' %
      (len(fa), len(fb), peak, rms(fa[:tenth]), rms(fa[-tenth:]), diff, a == b))
