#!/usr/bin/env python3
"""Writes a deterministic sample game package: the directory layout a real game
client ships, with resources of mixed sizes and kinds.

    make_sample_game.py OUTDIR [--files N] [--seed S] [--client-exe PATH]

Layout:
  vlm.exe, launch.exe                          small stand-ins for the client, or
                                               copies of PATH with --client-exe
                                               (the sample client, demo/sample_client)
  data/GameResources/FirstScene/FirstScene.tresource
  data/GameResources/Characters/...            the character files of the four slots
  data/GameResources/{Scene,Effect,Sound,UI}/...   N other resources, 200 B to 1.5 MB
  data/xml/AdvLoadSceneObjects.xml             scene objects (some resources)
  data/config/*.ini, data/system/*.txt         small start-up files
"""
import argparse
import os
import random

CHARACTER_FILES = {
    "DS": ["player/DS/DSmini.tresource", "player/DS/DS_part/Ds_hair_06.tresource",
           "player/DS/DS_part/Ds_face_00.tresource", "player/DS/DS_part/Ds_leg_06.tresource",
           "player/DS/DS_part/Ds_armor_06.tresource", "weapon/DS/DS_06.tresource"],
    "YX": ["player/YX/YXmini.tresource", "player/YX/YX_part/Yx_hair_06.tresource",
           "player/YX/YX_part/Yx_face_00.tresource", "player/YX/YX_part/Yx_leg_06.tresource",
           "player/YX/YX_part/Yx_armor_06.tresource", "weapon/YX/YX_06.tresource"],
    "LR": ["player/LR/LRmini.tresource", "player/LR/LR_part/Lr_hair_06.tresource",
           "player/LR/LR_part/Lr_face_00.tresource", "player/LR/LR_part/Lr_leg_06.tresource",
           "player/LR/LR_part/Lr_armor_06.tresource", "weapon/LR/LR_06.tresource"],
    "FS": ["player/FS/FSmini.tresource", "player/FS/FS_part/Fs_hair_05.tresource",
           "player/FS/FS_part/Fs_face_00.tresource", "player/FS/FS_part/Fs_leg_05.tresource",
           "player/FS/FS_part/Fs_armor_05.tresource", "weapon/FS/FS_05.tresource"],
}
# Other character parts that no slot needs first.
EXTRA_PARTS = ["hair_01", "hair_02", "face_01", "leg_01", "armor_01", "armor_02"]
KINDS = ["Scene", "Effect", "Sound", "UI", "Terrain", "Monster"]
WORDS = b"mesh texture anim bone vertex index material shader light shadow " \
        b"forest castle river bridge dragon knight scroll potion sword shield "


def payload(rng, size, kind):
    """Bytes that compress like game data: text-like, structured or random."""
    if kind == 0:  # text-like
        out = bytearray()
        while len(out) < size:
            start = rng.randrange(0, len(WORDS) - 12)
            out += WORDS[start:start + rng.randrange(4, 12)]
        return bytes(out[:size])
    if kind == 1:  # structured binary: repeating records with small noise
        record = bytes(rng.randrange(256) for _ in range(rng.randrange(16, 64)))
        out = bytearray()
        while len(out) < size:
            r = bytearray(record)
            r[rng.randrange(len(r))] = rng.randrange(256)
            out += r
        return bytes(out[:size])
    return rng.randbytes(size)  # already compressed media


def write(root, rel, data):
    path = os.path.join(root, *rel.split("/"))
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("outdir")
    ap.add_argument("--files", type=int, default=400, help="number of other resources (default 400)")
    ap.add_argument("--seed", type=int, default=20261212)
    ap.add_argument("--client-exe", help="a client program to publish as vlm.exe and launch.exe")
    args = ap.parse_args()
    rng = random.Random(args.seed)
    root = args.outdir

    # The stand-ins are drawn even when a real client replaces them, so that
    # every other file comes out the same either way.
    stand_ins = {"vlm.exe": payload(rng, 64 * 1024, 1), "launch.exe": payload(rng, 16 * 1024, 1)}
    if args.client_exe:
        with open(args.client_exe, "rb") as f:
            client = f.read()
        stand_ins = {name: client for name in stand_ins}
    for name, data in stand_ins.items():
        write(root, name, data)
    write(root, "data/GameResources/FirstScene/FirstScene.tresource", payload(rng, 900 * 1024, 1))
    for cls, names in CHARACTER_FILES.items():
        for n in names:
            write(root, "data/GameResources/Characters/" + n, payload(rng, rng.randrange(20, 300) * 1024, 1))
        for part in EXTRA_PARTS:
            write(root, "data/GameResources/Characters/player/%s/%s_part/%s_%s.tresource"
                  % (cls, cls, cls.capitalize(), part), payload(rng, rng.randrange(10, 200) * 1024, 1))
    # Names outside ASCII and with spaces travel as they are, end to end.
    for name in ["client.ini", "sound.ini", "graphics.ini", "\u6f14\u793a.ini", "Key Map.ini"]:
        write(root, "data/config/" + name, payload(rng, rng.randrange(300, 3000), 0))
    write(root, "data/system/game_ver.txt", b"1.0.0\r\n")

    scene_objects = []
    for i in range(args.files):
        kind = KINDS[i % len(KINDS)]
        # Mostly small files, some large: like real resource sets.
        size = int(min(1536 * 1024, max(200, rng.lognormvariate(9.5, 1.4))))
        rel = "data/GameResources/%s/%s_%04d.tresource" % (kind, kind.lower(), i)
        write(root, rel, payload(rng, size, rng.randrange(3)))
        if kind == "Scene" and len(scene_objects) < 40:
            scene_objects.append(rel)

    lines = ['<?xml version="1.0" encoding="utf-8"?>', "<Objects>", "  <SceneObjects>"]
    for rel in scene_objects:
        lines.append('    <info f="%s" />' % rel.replace("/", "\\"))
    lines += ["  </SceneObjects>", "</Objects>", ""]
    write(root, "data/xml/AdvLoadSceneObjects.xml", "\r\n".join(lines).encode())


if __name__ == "__main__":
    main()
