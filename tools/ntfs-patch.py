#!/usr/bin/env python3
"""Patches MFT records of an NTFS image in place, for test fixtures that no driver would write.

  ntfs-patch.py IMAGE --parent N --set-parent P[:SEQ]   every file name attribute of record N names
                                                        record P (sequence SEQ) as its parent
  ntfs-patch.py IMAGE --rename N NEWNAME                the record's long name (the POSIX, Win32 or
                                                        Win32-and-DOS one; a DOS name stays) becomes
                                                        NEWNAME, at most as long as the old one
  ntfs-patch.py IMAGE --show N                          prints the record's file name attributes

Both patches may be given together. Without :SEQ the parent reference takes the sequence number record P
had while it was in use: its current one if it is in use, else one less (a deleting driver counts it up),
which is what the references of children deleted together with P hold. The record is read through the
boot sector and the $MFT's own run list, its update sequence fix-up undone, patched, and the fix-up applied
again with the same sequence number. Index entries in the parent are left alone (meant for deleted records).
Only the standard library is used; the module also serves tools/ntfs-fixture.py.
"""

import os
import struct
import sys

ATTR_END = 0xFFFFFFFF
ATTR_FILE_NAME = 0x30
ATTR_DATA = 0x80
ATTR_LIST = 0x20
NAMESPACE_DOS = 2


class NtfsError(Exception):
    pass


def decode_runs(data, offset, end):
    """The run list at data[offset:end] as [(lcn or None for sparse, cluster count)]."""
    runs = []
    lcn = 0
    while offset < end:
        header = data[offset]
        if header == 0:
            break
        length_size, offset_size = header & 0x0F, header >> 4
        if length_size == 0 or length_size > 8 or offset_size > 8 or offset + 1 + length_size + offset_size > end:
            raise NtfsError("bad run list entry")
        count = int.from_bytes(data[offset + 1 : offset + 1 + length_size], "little")
        if offset_size == 0:
            runs.append((None, count))
        else:
            start = offset + 1 + length_size
            lcn += int.from_bytes(data[start : start + offset_size], "little", signed=True)
            runs.append((lcn, count))
        offset += 1 + length_size + offset_size
    return runs


class Attribute:
    def __init__(self, record, offset):
        self.record = record
        self.offset = offset
        data = record.data
        self.type, self.length = struct.unpack_from("<II", data, offset)
        self.non_resident = data[offset + 8]
        name_length = data[offset + 9]
        name_offset = struct.unpack_from("<H", data, offset + 10)[0]
        self.flags = struct.unpack_from("<H", data, offset + 12)[0]
        self.name = data[offset + name_offset : offset + name_offset + 2 * name_length].decode("utf-16-le")
        if self.non_resident:
            self.lowest_vcn, self.highest_vcn = struct.unpack_from("<qq", data, offset + 16)
            runs_offset = struct.unpack_from("<H", data, offset + 32)[0]
            self.runs = decode_runs(data, offset + runs_offset, offset + self.length)
            self.data_size = struct.unpack_from("<q", data, offset + 48)[0]
        else:
            self.value_length, self.value_offset = struct.unpack_from("<IH", data, offset + 16)
            if self.value_offset + self.value_length > self.length:
                raise NtfsError("resident value outside its attribute")

    def value(self):
        start = self.offset + self.value_offset
        return bytes(self.record.data[start : start + self.value_length])


class FileName:
    """A $FILE_NAME attribute's value: parent reference, name and namespace."""

    def __init__(self, attribute):
        self.attribute = attribute
        value = attribute.value()
        if len(value) < 0x42 or 0x42 + 2 * value[0x40] > len(value):
            raise NtfsError("file name outside its attribute")
        reference = struct.unpack_from("<Q", value, 0)[0]
        self.parent = reference & 0xFFFFFFFFFFFF
        self.parent_sequence = reference >> 48
        self.namespace = value[0x41]
        self.name = value[0x42 : 0x42 + 2 * value[0x40]].decode("utf-16-le", "surrogatepass")


class Record:
    def __init__(self, volume, number, data):
        self.volume = volume
        self.number = number
        self.data = bytearray(data)
        if self.data[0:4] != b"FILE":
            raise NtfsError(f"record {number} has no FILE signature")
        self.usa_offset, self.usa_count = struct.unpack_from("<HH", self.data, 4)
        self.sequence = struct.unpack_from("<H", self.data, 16)[0]
        self.flags = struct.unpack_from("<H", self.data, 22)[0]
        self.usn = self.data[self.usa_offset : self.usa_offset + 2]
        stride = 512
        if self.usa_count < 1 or (self.usa_count - 1) * stride > len(self.data):
            raise NtfsError(f"record {number}: bad update sequence array")
        for i in range(1, self.usa_count):
            end = i * stride - 2
            if self.data[end : end + 2] != self.usn:
                raise NtfsError(f"record {number}: torn sector {i - 1} (update sequence mismatch)")
            saved = self.usa_offset + 2 * i
            self.data[end : end + 2] = self.data[saved : saved + 2]

    @property
    def in_use(self):
        return bool(self.flags & 1)

    @property
    def is_directory(self):
        return bool(self.flags & 2)

    def attributes(self):
        offset = struct.unpack_from("<H", self.data, 20)[0]
        while offset + 8 <= len(self.data):
            kind, length = struct.unpack_from("<II", self.data, offset)
            if kind == ATTR_END:
                return
            if length < 24 or offset + length > len(self.data):
                raise NtfsError(f"record {self.number}: attribute at {offset} runs outside the record")
            yield Attribute(self, offset)
            offset += length

    def extension_records(self):
        """The other records an $ATTRIBUTE_LIST of this record names, each once."""
        lists = [a for a in self.attributes() if a.type == ATTR_LIST]
        if not lists:
            return []
        if lists[0].non_resident:
            entries = self.volume.read_runs(lists[0].runs, lists[0].data_size)
        else:
            entries = lists[0].value()
        numbers, offset = [], 0
        while offset + 26 <= len(entries):
            length = struct.unpack_from("<H", entries, offset + 4)[0]
            if length < 26:
                raise NtfsError(f"record {self.number}: bad attribute list entry")
            number = struct.unpack_from("<Q", entries, offset + 16)[0] & 0xFFFFFFFFFFFF
            if number != self.number and number not in numbers:
                numbers.append(number)
            offset += length
        return [self.volume.record(n) for n in numbers]

    def all_attributes(self):
        """The attributes of this record and of its extension records."""
        yield from self.attributes()
        for extension in self.extension_records():
            yield from extension.attributes()

    def file_names(self):
        return [FileName(a) for a in self.all_attributes() if a.type == ATTR_FILE_NAME and not a.non_resident]

    def applied_fixup(self):
        """The record's bytes as stored: the last two bytes of each sector saved, the USN put there."""
        out = bytearray(self.data)
        for i in range(1, self.usa_count):
            end = i * 512 - 2
            saved = self.usa_offset + 2 * i
            out[saved : saved + 2] = out[end : end + 2]
            out[end : end + 2] = self.usn
        return bytes(out)


class Volume:
    def __init__(self, path, writable=False):
        self.file = open(path, "r+b" if writable else "rb")
        boot = self.read(0, 512)
        if boot[3:11] != b"NTFS    ":
            raise NtfsError("no NTFS boot sector")
        self.sector_size = struct.unpack_from("<H", boot, 11)[0]
        spc = boot[13]
        self.cluster_size = self.sector_size * (spc if spc <= 0x80 else 1 << (256 - spc))
        self.mft_lcn = struct.unpack_from("<q", boot, 0x30)[0]
        cpr = struct.unpack_from("<b", boot, 0x40)[0]
        self.record_size = cpr * self.cluster_size if cpr > 0 else 1 << -cpr
        if self.record_size < 512 or self.record_size & (self.record_size - 1):
            raise NtfsError("bad record size")
        first = Record(self, 0, self.read(self.mft_lcn * self.cluster_size, self.record_size))
        data = [a for a in first.attributes() if a.type == ATTR_DATA and not a.name]
        if not data or not data[0].non_resident or data[0].lowest_vcn != 0:
            raise NtfsError("$MFT has no non-resident data attribute in its first record")
        self.mft_runs = data[0].runs
        self.mft_size = data[0].data_size
        covered = sum(count for _, count in self.mft_runs) * self.cluster_size
        if covered < self.mft_size:
            raise NtfsError("the $MFT's runs continue in an extension record (not supported)")

    def read_runs(self, runs, size):
        out = bytearray()
        for lcn, count in runs:
            size_of_run = count * self.cluster_size
            out += bytes(size_of_run) if lcn is None else self.read(lcn * self.cluster_size, size_of_run)
        return bytes(out[:size])

    def read(self, offset, size):
        data = os.pread(self.file.fileno(), size, offset)
        if len(data) != size:
            raise NtfsError(f"short read at {offset}")
        return data

    def record_pieces(self, number):
        """Where record N lies in the image, as (offset, length) pieces: with clusters smaller than a
        record, a record can begin in one run of the $MFT and end in the next."""
        position = number * self.record_size
        if position + self.record_size > self.mft_size:
            raise NtfsError(f"record {number} lies beyond the $MFT's end")
        pieces, wanted, vcn_bytes = [], self.record_size, 0
        for lcn, count in self.mft_runs:
            run_bytes = count * self.cluster_size
            if wanted and position < vcn_bytes + run_bytes:
                if lcn is None:
                    raise NtfsError(f"record {number} lies in a sparse run")
                length = min(wanted, vcn_bytes + run_bytes - position)
                pieces.append((lcn * self.cluster_size + position - vcn_bytes, length))
                position += length
                wanted -= length
            vcn_bytes += run_bytes
        if wanted:
            raise NtfsError(f"record {number} not found in the $MFT's runs")
        return pieces

    def record(self, number):
        data = b"".join(self.read(offset, length) for offset, length in self.record_pieces(number))
        return Record(self, number, data)

    def write_record(self, record):
        data, done = record.applied_fixup(), 0
        for offset, length in self.record_pieces(record.number):
            os.pwrite(self.file.fileno(), data[done : done + length], offset)
            done += length


def set_parent(volume, number, parent, sequence=None):
    record = volume.record(number)
    if sequence is None:
        target = volume.record(parent)
        sequence = target.sequence if target.in_use else (target.sequence - 1 or 0xFFFF)
    names = record.file_names()
    if not names:
        raise NtfsError(f"record {number} has no file name attribute")
    for name in names:
        start = name.attribute.offset + name.attribute.value_offset
        struct.pack_into("<Q", name.attribute.record.data, start, parent | (sequence << 48))
    for changed in {id(n.attribute.record): n.attribute.record for n in names}.values():
        volume.write_record(changed)


def rename(volume, number, new_name):
    record = volume.record(number)
    encoded = new_name.encode("utf-16-le", "surrogatepass")
    done = 0
    for name in record.file_names():
        if name.namespace == NAMESPACE_DOS:
            continue
        old_length = len(name.name.encode("utf-16-le", "surrogatepass")) // 2
        if len(encoded) // 2 > old_length:
            raise NtfsError(f"record {number}: {new_name!r} is longer than {name.name!r}")
        attribute = name.attribute
        data = attribute.record.data
        start = attribute.offset + attribute.value_offset
        data[start + 0x40] = len(encoded) // 2
        data[start + 0x42 : start + 0x42 + 2 * old_length] = encoded + bytes(2 * old_length - len(encoded))
        # The value shrinks to the new name; the attribute keeps its length (the rest is padding).
        struct.pack_into("<I", data, attribute.offset + 16, 0x42 + len(encoded))
        volume.write_record(attribute.record)
        done += 1
    if not done:
        raise NtfsError(f"record {number} has no long name to rename")


def show(volume, number):
    record = volume.record(number)
    state = "in use" if record.in_use else "not in use"
    print(f"record {number}: sequence {record.sequence}, {state}{', folder' if record.is_directory else ''}")
    for name in record.file_names():
        print(f"  name {name.name!r} namespace {name.namespace} parent {name.parent}"
              f" sequence {name.parent_sequence}")


def main(argv):
    if len(argv) < 3:
        sys.exit(__doc__)
    image, args = argv[1], argv[2:]
    volume = Volume(image, writable=True)
    i = 0
    try:
        while i < len(args):
            if args[i] == "--parent" and i + 3 < len(args) and args[i + 2] == "--set-parent":
                target, _, sequence = args[i + 3].partition(":")
                set_parent(volume, int(args[i + 1]), int(target), int(sequence) if sequence else None)
                i += 4
            elif args[i] == "--rename" and i + 2 < len(args):
                rename(volume, int(args[i + 1]), args[i + 2])
                i += 3
            elif args[i] == "--show" and i + 1 < len(args):
                show(volume, int(args[i + 1]))
                i += 2
            else:
                sys.exit(__doc__)
    except NtfsError as error:
        sys.exit(f"ntfs-patch: {error}")


if __name__ == "__main__":
    main(sys.argv)
