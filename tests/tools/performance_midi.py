#!/usr/bin/env python3
"""Writes a Standard MIDI File of a short performance that uses every MIDI
message the organ gives a meaning to: notes on two channels, note-offs both
ways, the drawbar controllers direct and inverted, the modulation wheel in both
speed zones, the sustain pedal and controller 80 (the brake), expression, and
all-notes-off, some of them on the same tick as a note.

    performance_midi.py OUT.mid
"""
import struct
import sys

TICKS_PER_SECOND = 960  # 480 ticks per quarter note at 120 beats per minute


def vlq(n):
    out = [n & 0x7F]
    n >>= 7
    while n:
        out.insert(0, (n & 0x7F) | 0x80)
        n >>= 7
    return bytes(out)


def performance():
    events = []

    def at(seconds, *data):
        events.append((round(seconds * TICKS_PER_SECOND), bytes(data)))

    for i, note in enumerate([48, 55, 60, 64, 67]):
        at(0.01 * i, 0x90, note, 100)
    at(0.5, 0xB0, 41, 20)    # drawbar0 direct
    at(0.7, 0xB0, 23, 10)    # drawbar2 inverted
    at(0.9, 0xB0, 45, 127)   # drawbar4 all the way out
    at(1.0, 0xB0, 1, 100)    # modulation wheel: fast
    at(1.5, 0xB0, 11, 70)    # expression
    at(2.0, 0x80, 64, 0)
    at(2.0, 0x90, 72, 90)
    at(2.5, 0xB0, 64, 127)   # sustain pedal: the brake with "B3"
    at(3.0, 0xB0, 64, 0)
    at(3.2, 0xB0, 80, 100)   # the brake with any type
    at(3.6, 0xB0, 80, 0)
    at(3.8, 0xB0, 1, 10)     # modulation wheel: slow
    at(4.0, 0xB1, 48, 64)    # channel 2
    at(4.1, 0x91, 40, 80)
    at(4.4, 0xB0, 29, 0)     # drawbar8 inverted: all the way out
    at(4.6, 0xB0, 11, 127)
    at(4.8, 0x91, 40, 0)     # a note-on of velocity 0 ends the note
    at(5.0, 0xB0, 123, 0)    # all notes off
    at(5.2, 0x90, 60, 110)
    at(5.9, 0x80, 60, 0)
    events.sort(key=lambda e: e[0])
    return events


def main():
    track = b""
    last = 0
    for tick, data in performance():
        track += vlq(tick - last) + data
        last = tick
    track += b"\x00\xff\x2f\x00"
    header = b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480)
    with open(sys.argv[1], "wb") as f:
        f.write(header + b"MTrk" + struct.pack(">I", len(track)) + track)


if __name__ == "__main__":
    main()
