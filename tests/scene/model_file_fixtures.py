# Model file fixtures for the model file tests, assembled field by field with struct (binary)
# and printf-style lines (text), independently of the engine's writers.
#
# Usage: model_file_fixtures.py OUTDIR   writes NAME.3dd (binary) and some NAME_text.3dd files.
import os
import struct
import sys

VERSIONS = ["V7.7.96", "V6.2.97", "V6.17.97", "V6.32.97", "V7.5.97", "V7.6.97",
            "V7.13.97", "V7.30.97", "V8.1.97", "V8.14.97"]
CUR = "V8.14.97"


def at_least(ver, v):
    return VERSIONS.index(ver) >= VERSIONS.index(v)


def s32(v):
    v &= 0xFFFFFFFF
    return v - (1 << 32) if v >= 1 << 31 else v


class W:
    """A token stream; binary() and text() give its two file forms."""

    def __init__(self):
        self.t = []

    def i(self, v):
        self.t.append(("i", s32(v)))
        return self

    def f(self, v):
        self.t.append(("f", float(v)))
        return self

    def s(self, text):
        self.t.append(("s", text.encode("latin-1")))
        return self

    def ia(self, values):
        self.t.append(("ia", [s32(v) for v in values]))
        return self

    def ba(self, values):
        self.t.append(("ba", list(values)))
        return self

    def v(self, x, y, z):
        return self.f(x).f(y).f(z)

    def va(self, vecs):
        self.i(len(vecs))
        for vec in vecs:
            self.v(*vec)
        return self

    def binary(self):
        out = bytearray()
        for kind, v in self.t:
            if kind == "i":
                out += struct.pack("<i", v)
            elif kind == "f":
                out += struct.pack("<f", v)
            elif kind == "s":
                out += struct.pack("<i", len(v)) + v
            elif kind == "ia":
                out += struct.pack("<i", len(v)) + struct.pack("<%di" % len(v), *v)
            elif kind == "ba":
                out += struct.pack("<i", len(v)) + bytes(v)
        return bytes(out)

    def text(self):
        out = []
        for kind, v in self.t:
            if kind == "i":
                out.append("%d\n" % v)
            elif kind == "f":
                out.append("%.6f\n" % v)
            elif kind in ("s", "ba"):
                out.append("%d\n" % len(v))
                if len(v) > 0:
                    out.append("".join("%d " % (b - 256 if b > 127 else b) for b in v) + "\n")
            elif kind == "ia":
                out.append("%d\n" % len(v))
                if len(v) > 0:
                    out.append("".join("%d " % x for x in v) + "\n")
        return "".join(out).encode("latin-1")


def header(w, magic, version):
    w.s(magic).s(version)


def fac(w, ver, indices, material=-1, flags=0, normal=(0.0, 0.0, 1.0), dist=0.0):
    cur = ver == CUR
    if cur:
        w.i(2)
    w.v(0, 0, 0).v(8, 0, 0).v(0, 8, 0)
    w.ia(indices).i(material).i(flags).i(0xFF7F7F7F)
    if cur:
        w.v(*normal).f(dist)


def light(w, ver, name, pos=(0.0, 0.0, 20.0)):
    if ver == CUR:
        w.i(1)
    w.v(*pos).v(1, 1, 1).f(1.0).f(180.0).f(16.0).f(0.1).i(0x13).i(0xFFFFFFFF).s(name).ia([])


def camera(w, name, pos=(0.0, 0.0, 0.0)):
    w.v(*pos).v(0, 0, 0).i(0).f(1.0).f(160.0).f(120.0).s(name)


def group(w, ver, name, members):
    cur = ver == CUR
    if cur:
        w.i(2)
    w.s(name).i(1).ia(members)
    if not cur:
        w.ia([]).ia([]).ia([])


def obj(w, ver, name, sub, pos, flags=1, typename=""):
    rev = 7 if ver == CUR else 0
    if ver == CUR:
        w.i(rev)
    w.s(name).i(flags).ia([])
    if rev >= 2:
        w.s(typename)
    else:
        w.i(0)
    w.i(sub).i(-1).v(0, 0, 0).v(1, 1, 1).v(*pos).ia([]).i(0)
    if at_least(ver, "V6.17.97"):
        w.i(0)  # surface overrides
    if at_least(ver, "V6.32.97"):
        w.i(0)  # stored vertices
    if rev >= 5:
        w.f(0.0)  # key-frame position
    if rev >= 4:
        w.v(-1, -1, -1).v(1, 1, 1)


def body(w, ver, rev=13, flags=9, submodels=(), name="", vertices=(), faces=(), normals=(),
         stream=(), tcm=10, pairs=0, offsets=(), objectints=(), lights=(), groups=(),
         cameras=(), usertext="", objects=(), shading=2, normalmode=1, keyframe=-1,
         bounds=((0, 0, 0), (0, 0, 0))):
    """One Model3D body; list arguments hold functions that write one item each."""
    cur = ver == CUR
    if cur:
        w.i(rev)
    else:
        rev = 0
    w.i(flags)
    if flags & 8:
        w.i(0)  # materials
        w.i(len(submodels))
        for item in submodels:
            item(w)
        if rev >= 9:
            w.i(0)  # sounds
    w.s(name).va(list(vertices))
    w.i(len(faces))
    for item in faces:
        item(w)
    w.i(0)  # extra faces
    if rev >= 12:
        w.i(0)  # polygon nodes
    if rev >= 11:
        w.v(*bounds[0]).v(*bounds[1])
    if rev >= 4:
        w.i(0)  # light maps
    if ver in ("V8.1.97", "V8.14.97"):
        w.va(list(normals))
    if rev >= 5:
        w.ia([])  # vertex shading
    if rev >= 1:
        w.i(keyframe).i(0)
    if rev >= 2:
        w.ia([]).i(0).ba([]).ia([])
    if at_least(ver, "V7.13.97") or flags & 0x200:
        w.ia(list(stream)).ia([])
        if rev >= 3:
            w.i(tcm).i(pairs)
        w.ia(list(offsets)).i(0)
    if ver not in ("V7.7.96", "V6.2.97"):
        w.ia(list(objectints))
    w.i(len(lights))
    for item in lights:
        item(w)
    w.i(0)  # paths
    if ver != "V7.7.96":
        w.i(len(groups))
        for item in groups:
            item(w)
    w.i(len(cameras))
    for item in cameras:
        item(w)
    w.s(usertext).i(256).i(0xFF000000)
    w.i(len(objects))
    for item in objects:
        item(w)
    if rev >= 5:
        w.i(shading)
    if rev >= 7:
        w.i(normalmode)


def emit(outdir, name, w, with_text=False):
    with open(os.path.join(outdir, name + ".3dd"), "wb") as f:
        f.write(w.binary())
    if with_text:
        with open(os.path.join(outdir, name + "_text.3dd"), "wb") as f:
            f.write(w.text())


def current_file(**kw):
    w = W()
    header(w, "R3DD", CUR)
    body(w, CUR, **kw)
    return w


def main():
    outdir = sys.argv[1]

    # The smallest current file: 20 header bytes, 168 body bytes.
    h = W()
    header(h, "R3DD", CUR)
    b = W()
    body(b, CUR)
    assert len(h.binary()) == 20 and len(b.binary()) == 168
    w = W()
    w.t = h.t + b.t
    emit(outdir, "smallest", w, with_text=True)

    # "V7.7.96": no groups, object integers, face stream or vertex normals.
    w = W()
    header(w, "R3DO", "V7.7.96")
    ver = "V7.7.96"
    body(w, ver, flags=9, name="old world",
         vertices=[(0, 0, 0), (4, 0, 0), (0, 4, 0)],
         faces=[lambda w: fac(w, ver, [0, 1, 2], material=-1)],
         lights=[lambda w: light(w, ver, "Sun", (1, 2, 30))],
         cameras=[lambda w: camera(w, "Cam", (5, 6, 7))],
         usertext="old")
    emit(outdir, "v7_7_96", w, with_text=True)

    # "V8.1.97": no revisions, vertex normals, no light maps, no bounds, no sound library; a
    # sub-model placed by an object far from the vertices, so the bounds must include it.
    ver = "V8.1.97"
    crate = lambda w: body(w, ver, flags=1, name="crate",
                           vertices=[(-1, -1, -1), (1, 1, 1)], normals=[(0, 0, 1), (0, 0, 1)])
    w = W()
    header(w, "R3DW", ver)
    body(w, ver, flags=9, submodels=[crate], name="town",
         vertices=[(0, 0, 0), (10, 0, 0), (0, 10, 0)],
         normals=[(0, 0, 1), (0, 1, 0), (1, 0, 0)],
         objectints=[5, 6],
         groups=[lambda w: group(w, ver, "Default", [0])],
         cameras=[lambda w: camera(w, "Start")],
         usertext="notes",
         objects=[lambda w: obj(w, ver, "box1", 0, (100, 0, 0))])
    emit(outdir, "v8_1_97", w, with_text=True)

    # The seven other old versions, each with one of everything its body carries: a sub-model
    # placed by an object, three vertices, a face, object integers, a light, a group and a
    # camera. From "V7.13.97" on (or with flags 0x200) a one-face stream follows, discarded
    # by the reader as too old to keep.
    def old_world(ver, flags=9):
        sub = lambda w: body(w, ver, flags=1, name="sub", vertices=[(-1, -1, -1), (1, 1, 1)])
        w = W()
        header(w, "R3DO", ver)
        body(w, ver, flags=flags, submodels=[sub], name="world " + ver,
             vertices=[(0, 0, 0), (4, 0, 0), (0, 4, 0)],
             faces=[lambda w: fac(w, ver, [0, 1, 2])],
             stream=[0, 3, 0, 1, 2, 10, 11, 12],
             objectints=[7],
             lights=[lambda w: light(w, ver, "Sun " + ver, (1, 2, 30))],
             groups=[lambda w: group(w, ver, "Group " + ver, [0])],
             cameras=[lambda w: camera(w, "Cam " + ver)],
             usertext="text " + ver,
             objects=[lambda w: obj(w, ver, "object " + ver, 0, (0, 0, 20))])
        return w

    for ver in VERSIONS[1:8]:
        emit(outdir, "old_" + ver.replace(".", "_"), old_world(ver))
    emit(outdir, "old_V6_32_97_flag200", old_world("V6.32.97", flags=9 | 0x200))

    # Revision 6, vertex-shaded, texCoordMode 1, three faces: the old stream
    # [h, a0 a1 a2 x, b0 b1 b2 x, c0 c1 c2 x].
    tri = [[0, 1, 2], [3, 4, 5], [6, 7, 8]]
    verts = [(i, i % 3, 0) for i in range(9)]
    old_stream = [77, 0, 1, 2, 90, 3, 4, 5, 91, 6, 7, 8, 92]
    faces = [lambda w, t=t: fac(w, CUR, t, material=0) for t in tri]
    emit(outdir, "rev6_stream",
         current_file(rev=6, name="mesh", vertices=verts, faces=faces, stream=old_stream,
                      tcm=1, pairs=1, shading=1))
    # The same stream one int short: one group per face is what the file promises.
    emit(outdir, "rev6_short_stream",
         current_file(rev=6, name="mesh", vertices=verts, faces=faces, stream=old_stream[:-1],
                      tcm=1, pairs=1, shading=1))

    # Offsets rebuilt from per-face records of revision 12 (pairs 1: k indices, k coordinates).
    quad = [0, 1, 2, 3]
    verts4 = [(0, 0, 0), (4, 0, 0), (4, 4, 0), (0, 4, 0)]
    emit(outdir, "rev12_offsets",
         current_file(rev=12, vertices=verts4,
                      faces=[lambda w: fac(w, CUR, quad), lambda w: fac(w, CUR, [0, 1, 2])],
                      stream=[3, 4, 0, 1, 2, 3, 10, 11, 12, 13, -1, 3, 0, 1, 2, 20, 21, 22],
                      tcm=10, pairs=1, offsets=[99]))
    emit(outdir, "rev12_negative_count",
         current_file(rev=12, stream=[0, -1], pairs=1))
    emit(outdir, "rev12_past_end",
         current_file(rev=12, stream=[0, 5, 1, 2], pairs=1))
    emit(outdir, "rev12_bad_pairs",
         current_file(rev=12, stream=[0, 1, 7, 8], pairs=-3))
    emit(outdir, "rev12_huge_pairs",
         current_file(rev=12, stream=[0, 1, 7, 8], pairs=0x7FFFFFFF))
    emit(outdir, "rev12_run_past_end",
         current_file(rev=12, stream=[0, 2, 1, 2, 3], shading=1, tcm=2))

    # A sub-model record that claims the libraries.
    emit(outdir, "submodel_claims_libraries",
         current_file(submodels=[lambda w: body(w, CUR, flags=9, name="thief")]))
    # A top-level record without the library bit.
    emit(outdir, "no_libraries", current_file(flags=1, name="bare"))
    # An object whose behaviour no creator makes, followed by one that would read fine.
    emit(outdir, "unknown_behaviour",
         current_file(objects=[lambda w: obj(w, CUR, "a", 0, (0, 0, 0),
                                             typename="No Such Behaviour"),
                               lambda w: obj(w, CUR, "b", 0, (0, 0, 0))]))
    # Revisions up to 9 replace 0x800 by 0x4000; later ones keep it.
    emit(outdir, "rev9_flag800", current_file(rev=9, flags=9 | 0x800))
    emit(outdir, "rev10_flag800", current_file(rev=10, flags=9 | 0x800))

    # Headers that must be refused.
    for name, magic, version in (("bad_magic", "R3DX", CUR), ("bad_version", "R3DD", "V9.9.99")):
        w = W()
        header(w, magic, version)
        body(w, CUR)
        emit(outdir, name, w)
    with open(os.path.join(outdir, "bad_first_byte.3dd"), "wb") as f:
        f.write(b"\x05" + W().binary() + current_file().binary()[1:])


main()
