#!/bin/sh
# shellcheck disable=SC2086 # lists of hexadecimal words are split on purpose
# Writes the seed corpus, fuzz/corpus/<target>/, from the frames, images, lists
# and settings files the unit tests use. The files are committed; run this
# only to change them.
#
# The two handler targets read their input with FuzzedDataProvider: stream and
# image bytes from the front, control bytes from the end, last byte first. A
# seed for them is written as its front bytes and its control bytes in the
# order the harness takes them (see the comment at the top of each harness).
set -eu
mkdir -p "$(dirname "$0")/corpus"
cd "$(dirname "$0")/corpus"

# Writes the bytes given as hexadecimal words.
bytes() {
    for h in "$@"; do
        # shellcheck disable=SC2059
        printf "\\$(printf %03o "0x$h")"
    done
}

# seed FILE "FRONT HEX" "CONTROL HEX IN THE ORDER TAKEN"
seed() {
    reversed=""
    for h in $3; do
        reversed="$h $reversed"
    done
    { bytes $2; bytes $reversed; } >"$1"
}

START="02 01 03"
TIME="02 03 03"
SERIAL_DATA="02 34 03"
ERASE_DATA="02 44 03"

rm -rf download_frames serial_frames segment_table serial_list settings_file
mkdir download_frames serial_frames segment_table serial_list settings_file

# download_frames. First control byte: 0 = the worked-example image, n = an
# image of n front bytes. Then per step: n = n bytes arrive, 0 = a quiet line.
# Boot, the time, a data request, and one split in two passes.
seed download_frames/boot-and-requests \
    "6F 6B $START $TIME 02 02 01 00 00 00 00 00 03 02 02 04 00 0C 00 00 00 03" \
    "00 05 03 09 04 05"
# A damaged time request after the start: held, then answered by the recovery.
seed download_frames/recovery-after-start "$START 02 03 05 7A" "00 03 04 00"
# Two requests, then a damaged one: the recovery sends the next segment unasked.
seed download_frames/recovery-sends-next-segment \
    "$START $TIME 02 02 01 00 00 00 00 00 03 02 02 01 00 01 00 00 00 03 02 02 03 00 02 00 00 00 07" \
    "00 06 09 09 09 00"
# An image of the input's own, and a request inside it.
seed download_frames/own-image "11 00 33 00 01 5A 00 00 $START 02 02 01 00 05 00 00 00 03" \
    "08 03 09"
# Console text, an unknown command, and an STX alone at the end.
seed download_frames/text-and-damage "62 6F 6F 74 0D 0A 02 07 03 02" "00 09 00 01 00"

# serial_frames. First control byte: the list (0 numbers, 1 edges, 2 bad,
# 3 missing). Then per step: bit 0 the erase flag, (byte >> 1) + 1 bytes
# arrive. A question for a list takes one byte: 0 give up, 1 cancel, 2.. a list.
seed serial_frames/start-data-erase "41 42 $START 43 44 $SERIAL_DATA $ERASE_DATA" "00 0C 04 04"
seed serial_frames/erase-flag "$START $ERASE_DATA" "00 05 04"
# The list stops after one record; the user chooses the numbers list.
seed serial_frames/list-runs-out "$START $SERIAL_DATA $START $SERIAL_DATA" "02 04 04 04 02 04"
# A frame split over three passes, then a damaged one.
seed serial_frames/split-and-damaged "02 01 03 02 34 03 02 34 05 58 59" "00 00 06 00 08"
# No list: cancelled once, then given up.
seed serial_frames/missing-list "$START" "03 04 01 00"

# segment_table: the image itself.
WORKED="11 03 A1 A2 A3 22 02 B1 B2 33 00 04 C1 C2 C3 C4 D1 D2 33 00 02 E1 E2 F1 F2"
bytes $WORKED >segment_table/worked-example
bytes $WORKED 00 >segment_table/missing-data-tag
bytes 11 03 A1 A2 A3 22 02 B1 B2 33 00 04 C1 C2 >segment_table/truncated
bytes 11 00 >segment_table/header-only
{
    bytes 11 00
    i=0
    while [ $i -lt 2100 ]; do # four fields a block: more than the table's 8192
        bytes 33 00 00 EE EE
        i=$((i + 1))
    done
} >segment_table/table-full

# serial_list: the list file itself.
printf '1000001,7\n1000002,7\n1000003,7\n' >serial_list/three-records
printf '1000001,7\r\n\r\n1000002,7\r\n' >serial_list/crlf-and-blank-lines
printf '2147483647,-2147483648\n-1,0\n+5 ,2\n' >serial_list/edges
printf '1,2\n2147483648,1\n' >serial_list/out-of-range
printf '1,2\nabc\n' >serial_list/not-a-record
printf '42\n7,8\n' >serial_list/one-number

# settings_file: LCom.cfg itself (port, baud, data bits, flow, parity, stop bits).
bytes 00 00 00 00 0D 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \
    >settings_file/defaults
bytes 01 00 00 00 06 00 00 00 03 00 00 00 01 00 00 00 02 00 00 00 02 00 00 00 \
    >settings_file/com2-9600
bytes 01 00 00 00 00 00 00 00 00 00 >settings_file/short
bytes 00 00 00 00 0D 00 00 00 03 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 \
    FF FF FF FF FF FF >settings_file/long
bytes FF FF FF FF 0E 00 00 00 63 00 00 00 03 00 00 00 00 00 01 00 00 00 00 80 \
    >settings_file/out-of-range
