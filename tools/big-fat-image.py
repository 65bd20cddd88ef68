#!/usr/bin/env python3
"""Writes a FAT32 volume of many files directly, field by field: FOLDERS folders under the root, FILES
empty files in each (8.3 names D0000001/F0000001.TXT), every DELETED-th file deleted (its record marked
0xE5). Clusters are one sector; the volume has at least 66,000 clusters so it is FAT32 at any size.
A million files are written in seconds where mtools would take hours; the image is checked by
fsck.fat -n and Sleuth Kit in the tests on a small instance.

  big-fat-image.py OUT.img --folders 1000 --files 1000 [--deleted-every 10] [--empty]
"""
import argparse
import struct
import sys

BPS = 512
RESERVED = 32
NUM_FATS = 2
MIN_CLUSTERS = 66000
DATE = (2023 - 1980) << 9 | 5 << 5 | 17  # 17 May 2023
TIME = 10 << 11 | 30 << 5


def entry(name, ext, attr, cluster, size=0):
    record = bytearray(32)
    record[0:8] = name.ljust(8).encode("ascii")
    record[8:11] = ext.ljust(3).encode("ascii")
    record[11] = attr
    struct.pack_into("<HHHHHHHI", record, 14, TIME, DATE, DATE, cluster >> 16, TIME, DATE, cluster & 0xFFFF,
                     size)
    return record


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out")
    parser.add_argument("--folders", type=int, default=1000)
    parser.add_argument("--files", type=int, default=1000)
    parser.add_argument("--deleted-every", type=int, default=10)
    parser.add_argument("--empty", action="store_true", help="the same volume without folders or files")
    options = parser.parse_args()
    folders = 0 if options.empty else options.folders
    per_folder = options.files
    if folders > 9_999_999 or per_folder > 9_999_999:
        sys.exit("at most 9,999,999 folders and files per folder")

    per_cluster = BPS // 32
    root_clusters = -(-(folders + 1) // per_cluster)  # the folders and the volume label
    dir_clusters = -(-(per_folder + 2) // per_cluster)
    needed = root_clusters + folders * dir_clusters
    clusters = max(needed + 16, MIN_CLUSTERS)
    fat_sectors = -(-((clusters + 2) * 4) // BPS)
    total = RESERVED + NUM_FATS * fat_sectors + clusters
    data_start = RESERVED + NUM_FATS * fat_sectors

    boot = bytearray(BPS)
    boot[0:3] = b"\xEB\x58\x90"
    boot[3:11] = b"MSWIN4.1"
    struct.pack_into("<HBHBHHBHHHII", boot, 11, BPS, 1, RESERVED, NUM_FATS, 0, 0, 0xF8, 0, 63, 255, 0, total)
    struct.pack_into("<IHHIHH", boot, 36, fat_sectors, 0, 0, 2, 1, 6)
    boot[64] = 0x80
    boot[66] = 0x29
    struct.pack_into("<I", boot, 67, 0x20231705)
    boot[71:82] = b"BIGFAT     "
    boot[82:90] = b"FAT32   "
    boot[510:512] = b"\x55\xAA"
    info = bytearray(BPS)
    struct.pack_into("<I", info, 0, 0x41615252)
    struct.pack_into("<III", info, 484, 0x61417272, clusters - needed, 2 + needed)
    struct.pack_into("<I", info, 508, 0xAA550000)

    fat = bytearray((clusters + 2) * 4)
    struct.pack_into("<II", fat, 0, 0x0FFFFFF8, 0x0FFFFFFF)

    def chain(first, count):
        for i in range(count):
            nxt = first + i + 1 if i + 1 < count else 0x0FFFFFFF
            struct.pack_into("<I", fat, (first + i) * 4, nxt)

    data = {}  # cluster -> bytes of the directory clusters from there
    chain(2, root_clusters)
    root = bytearray(root_clusters * BPS)
    next_cluster = 2 + root_clusters
    for f in range(folders):
        first = next_cluster
        next_cluster += dir_clusters
        chain(first, dir_clusters)
        root[(f + 1) * 32:(f + 2) * 32] = entry("D%07d" % (f + 1), "", 0x10, first)
        folder = bytearray(dir_clusters * BPS)
        folder[0:32] = entry(".", "", 0x10, first)
        folder[32:64] = entry("..", "", 0x10, 0)
        for i in range(per_folder):
            record = entry("F%07d" % (i + 1), "TXT", 0x20, 0)
            if options.deleted_every > 0 and (i + 1) % options.deleted_every == 0:
                record[0] = 0xE5
            at = (i + 2) * 32
            folder[at:at + 32] = record
        data[first] = folder
    root[0:32] = entry("BIGFAT", "", 0x08, 0)
    data[2] = root

    with open(options.out, "wb") as out:
        out.truncate(total * BPS)
        for sector, block in ((0, boot), (1, info), (6, boot), (7, info)):
            out.seek(sector * BPS)
            out.write(block)
        for copy in range(NUM_FATS):
            out.seek((RESERVED + copy * fat_sectors) * BPS)
            out.write(fat)
        for cluster, block in sorted(data.items()):
            out.seek((data_start + cluster - 2) * BPS)
            out.write(block)
    print("%s: %d folders, %d files (%d deleted), %d clusters, %d MiB" % (
        options.out, folders, folders * per_folder,
        folders * (per_folder // options.deleted_every if options.deleted_every > 0 else 0), clusters,
        total * BPS >> 20))


if __name__ == "__main__":
    main()
