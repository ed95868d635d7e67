#!/usr/bin/env python3
"""Reads a save's commit record (the journal NEWSET.JNL with the list of staged files NEWSET.STG
beside it, or the mark NEWSET.OK) with struct and zlib alone, and prints what it names, a line each:

usage: commit_record_oracle.py RECORD CARD_ROOT

  journal VERSION STATE       (a journal: its layout version and state WRTN, PLAY or DONE)
  list                        (a list of the journal's staged files, tied to it, beside it)
  mark VERSION                (a mark: its layout version, 0 for an empty one)
  file NAME SIZE CRC          (a file of the set: its new bytes' size and CRC-32, in hex)
  staged PATH SIZE CRC STAGED (a file staged beside its target; STAGED says whether the staged
                               file at CARD_ROOT holds exactly those bytes: yes, no or missing)
  damaged WHY                 (the record cannot be read; nothing after it)

Little-endian throughout. Journal: magic "GBXJRNL2" or "GBXJRNL3" (8) | state (4) | CRC-32 of magic
and state (4) | count (4) | each file: name length (2), name, old fingerprint (13), new fingerprint
(13), packed size (8), packed bytes | version 3: staged files | CRC-32 of everything from the count on
(4). A fingerprint is kind (1), size (8), CRC-32 (4). Staged files: count (4) | each: path length
(2), path, fingerprint (13). List: magic "GBXSTGD1" (8) | the journal's last CRC (4) | staged files |
CRC-32 of all before (4). Mark: empty, or magic "GBXMARK1" (8) | staged files | CRC-32 of all before
(4), or magic "GBXMARK2" (8) | count (4) | each new copy: name length (2), name, fingerprint (13) |
staged files | CRC-32 of all before (4).
"""
import os
import struct
import sys
import zlib


class Damaged(Exception):
    pass


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, n):
        if self.at + n > len(self.data):
            raise Damaged("cut")
        piece = self.data[self.at:self.at + n]
        self.at += n
        return piece

    def integer(self, fmt):
        return struct.unpack("<" + fmt, self.take(struct.calcsize(fmt)))[0]

    def fingerprint(self):
        return struct.unpack("<BQI", self.take(13))

    def left(self):
        return len(self.data) - self.at


def staged(root, path, size, crc):
    folder, name = os.path.split(path)
    title = name.rsplit(".", 1)[0] if "." in name else name
    file = os.path.join(root + folder, title + ".NEW")
    if not os.path.isfile(file):
        return "missing"
    with open(file, "rb") as f:
        data = f.read()
    return "yes" if len(data) == size and zlib.crc32(data) == crc else "no"


def staged_files(reader, root, out):
    for _ in range(reader.integer("I")):
        path = reader.take(reader.integer("H")).decode("utf-8")
        kind, size, crc = reader.fingerprint()
        if kind != 1:
            raise Damaged("staged kind %d" % kind)
        out.append("staged %s %d %08x %s" % (path, size, crc, staged(root, path, size, crc)))


def staged_list(path, journal_crc, root, out):
    if not os.path.isfile(path):
        return
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"GBXSTGD1":
        raise Damaged("list magic")
    if zlib.crc32(data[:-4]) != struct.unpack("<I", data[-4:])[0]:
        raise Damaged("list crc")
    if struct.unpack("<I", data[8:12])[0] != journal_crc:
        return  # another journal's
    out.append("list")
    reader = Reader(data[12:-4])
    staged_files(reader, root, out)
    if reader.left() != 0:
        raise Damaged("list trailing bytes")


def journal(data, root, out, record):
    magic = data[:8]
    version = {b"GBXJRNL2": 2, b"GBXJRNL3": 3}.get(magic)
    if version is None:
        raise Damaged("magic")
    state = data[8:12]
    if zlib.crc32(data[:12]) != struct.unpack("<I", data[12:16])[0]:
        raise Damaged("state block")
    out.append("journal %d %s" % (version, state.decode("ascii")))
    if state == b"DONE":
        return
    if zlib.crc32(data[16:-4]) != struct.unpack("<I", data[-4:])[0]:
        raise Damaged("crc")
    reader = Reader(data[16:-4])
    for _ in range(reader.integer("I")):
        name = reader.take(reader.integer("H")).decode("utf-8")
        reader.fingerprint()
        kind, size, crc = reader.fingerprint()
        reader.take(reader.integer("Q"))
        out.append("file %s %d %08x" % (name, size, crc))
    if version == 3:
        staged_files(reader, root, out)
    if reader.left() != 0:
        raise Damaged("trailing bytes")
    if version == 2:
        crc = struct.unpack("<I", data[-4:])[0]
        staged_list(os.path.join(os.path.dirname(record), "NEWSET.STG"), crc, root, out)


def mark(data, root, out, record):
    if not data:
        out.append("mark 0")
        return
    version = {b"GBXMARK1": 1, b"GBXMARK2": 2}.get(data[:8])
    if version is None:
        raise Damaged("magic")
    out.append("mark %d" % version)
    if zlib.crc32(data[:-4]) != struct.unpack("<I", data[-4:])[0]:
        raise Damaged("crc")
    reader = Reader(data[8:-4])
    if version == 2:
        for _ in range(reader.integer("I")):
            name = reader.take(reader.integer("H")).decode("utf-8")
            kind, size, crc = reader.fingerprint()
            if kind != 1:
                raise Damaged("file kind %d" % kind)
            out.append("file %s %d %08x" % (name, size, crc))
    staged_files(reader, root, out)
    if reader.left() != 0:
        raise Damaged("trailing bytes")


def main():
    record, root = sys.argv[1], sys.argv[2].rstrip("/")
    with open(record, "rb") as f:
        data = f.read()
    out = []
    try:
        (journal if record.endswith(".JNL") else mark)(data, root, out, record)
    except (Damaged, struct.error, UnicodeDecodeError) as why:
        out.append("damaged %s" % why)
    print("\n".join(out))


if __name__ == "__main__":
    main()
