#!/usr/bin/python3
"""Renders the same MIDI through a cross build (Windows under Wine, Linux on
ARM under qemu-user) and through this machine's x86-64 Linux build, and
compares the two sample by sample.

  1. The demo and held-note cases through each build's render tool and VST3
     module, at 44.1, 48 and 96 kHz in odd block sizes, on the "B3" organ.
  2. The engines' fixed scenarios (engine_render): every organ type, the voice
     organs with seeded draws, through drive, output saturation and the rotary
     speaker. These run once per --engine-run, each on the instruction set it
     names (the ARM build: one emulated processor per set), or once under the
     runner on the instruction set the x86-64 build runs.

Prints the worst difference of each and fails if any sample is not finite, or
differs by more than the limit, or if a render is silent.

  compare_renders.py --reference-build DIR --platform NAME --runner "COMMAND..."
                     [--path-prefix Z:] --render EXE --vst3 PATH --engine-render EXE
                     [--engine-run SET=COMMAND...]... [--limit L] --source DIR --out DIR
"""
import argparse
import os
import shlex
import subprocess
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "audiofiles"))
from audiofiles import read_wav, write_midi  # noqa: E402

TARGET = 1e-6


def midi_file(path, notes, hold_seconds, controllers=()):
    """A type-0 Standard MIDI File: controllers at 0, the notes held from 0.01 s
    for hold_seconds (120 beats a minute, 480 ticks a beat)."""
    ticks_per_second = 960
    events = [(0, bytes([0xB0, c, v])) for c, v in controllers]
    events += [(10, bytes([0x90, n, 100])) for n in notes]
    events += [(10 + int(hold_seconds * ticks_per_second), bytes([0x80, n, 0])) for n in notes]
    write_midi(path, events, ticks_per_beat=480)


def read_render(path):
    """The samples of a 32-bit float WAV file, a column per channel."""
    return read_wav(path)[0]


def read_raw(path):
    """The engines' raw stereo renders (engine_render): 32-bit floats, interleaved."""
    return np.fromfile(path, dtype="<f4").astype(np.float64).reshape(-1, 2)


def compare(a, b, limit):
    """Worst difference, the frame where it is, peak level; problems as a list of texts."""
    problems = []
    if a.shape != b.shape:
        problems.append(f"{a.shape[0]} frames of {a.shape[1]} channels on x86-64, {b.shape[0]} of {b.shape[1]} here")
    frames, channels = min(len(a), len(b)), min(a.shape[1], b.shape[1])
    a, b = a[:frames, :channels], b[:frames, :channels]
    finite = np.isfinite(a) & np.isfinite(b)
    if not finite.all():
        problems.append(f"frame {int(np.argwhere(~finite)[0][0])} is not finite")
        a, b = np.where(finite, a, 0.0), np.where(finite, b, 0.0)
    difference = np.abs(a - b)
    where = int(np.unravel_index(np.argmax(difference), difference.shape)[0]) if difference.size else 0
    worst = float(difference.max()) if difference.size else 0.0
    peak = float(np.abs(a).max()) if a.size else 0.0
    if peak < 1e-3:
        problems.append("silent")
    if worst > limit:
        problems.append(f"differs by more than {limit:g}")
    return worst, where, peak, problems


def run(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} exited {result.returncode}:\n{result.stdout}{result.stderr}")
    return result.stdout


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--reference-build", required=True, help="this machine's x86-64 Linux build")
    p.add_argument("--platform", required=True, help="the cross build's name in the report")
    p.add_argument("--runner", required=True, help="the command that runs the cross build's programs")
    p.add_argument("--path-prefix", default="", help="what the cross build's programs see before a path here")
    p.add_argument("--render", required=True)
    p.add_argument("--vst3", required=True)
    p.add_argument("--engine-render", required=True)
    p.add_argument("--engine-run", action="append", default=[], metavar="SET=COMMAND")
    p.add_argument("--limit", type=float, default=1e-5)
    p.add_argument("--source", required=True)
    p.add_argument("--out", required=True)
    args = p.parse_args()

    reference_render = os.path.join(args.reference_build, "render")
    reference_vst3 = os.path.join(args.reference_build, "BrassgateOrgan_artefacts/Release/VST3/Brassgate Organ.vst3")
    reference_engine = os.path.join(args.reference_build, "tests/engine_render")
    for needed in (reference_render, reference_vst3, reference_engine):
        if not os.path.exists(needed):
            print(f"compare_renders: no {needed}: build x86-64 Linux first (scripts/build.sh render engine_render)")
            return 1

    out = os.path.abspath(args.out)
    for side in ("x86-64", "here"):
        os.makedirs(os.path.join(out, side), exist_ok=True)
    runner = shlex.split(args.runner)

    def here(path):  # as the cross build's programs see it
        return args.path_prefix + os.path.abspath(path)

    # (name, MIDI, rate, block, channels, parameters)
    full = [f"{n}=1" for n in ("16'", "5-1/3'", "8'", "4'", "2-2/3'", "2'", "1-3/5'", "1-1/3'", "1'")]
    midi_file(os.path.join(out, "chord.mid"), [48, 55, 60, 64, 67], 3.0)
    midi_file(os.path.join(out, "note.mid"), [60], 2.0)
    midi_file(os.path.join(out, "ten-keys.mid"), [36, 43, 48, 55, 60, 64, 67, 72, 84, 96], 3.0, [(1, 127)])
    cases = [
        ("demo", os.path.join(args.source, "demo/demo.mid"), 48000, 512, 2, []),
        ("chord at 44.1 kHz", os.path.join(out, "chord.mid"), 44100, 441, 2, []),
        ("ten keys, every drawbar, fast rotor, crunch", os.path.join(out, "ten-keys.mid"), 48000, 37, 2,
         full + ["Drive=0.6", "Drive Type=1", "Key Click=1"]),
        ("note, vibrato, percussion second, 96 kHz", os.path.join(out, "note.mid"), 96000, 1023, 2,
         ["Chorus/Vibrato=0.9", "Perc Harmonic=0", "Perc Soft=1", "Reverb=0.8"]),
        ("chord, mono, 96 kHz", os.path.join(out, "chord.mid"), 96000, 1, 1, ["Leslie Speed=1"]),
    ]

    rows, failed = [], False
    for i, (name, midi, rate, block, channels, settings) in enumerate(cases):
        options = ["--rate", str(rate), "--block", str(block), "--channels", str(channels), "--quiet"]
        for s in settings:
            options += ["--set", s]
        reference_wav = os.path.join(out, "x86-64", f"case{i}.wav")
        wav = os.path.join(out, "here", f"case{i}.wav")
        run([reference_render, "--plugin", reference_vst3, "--midi", midi, "--out", reference_wav] + options)
        run(runner + [args.render, "--plugin", args.vst3, "--midi", here(midi), "--out", here(wav)] + options)
        worst, where, peak, problems = compare(read_render(reference_wav), read_render(wav), args.limit)
        rows.append((f"{name} ({rate} Hz, blocks of {block})", worst, where, peak, problems))

    def instruction_set(listing):
        return next(line.split(":", 1)[1].strip() for line in listing.splitlines()
                    if line.startswith("instruction set:"))

    reference_set = instruction_set(run([reference_engine, os.path.join(out, "x86-64")]))
    engine_runs = [run_spec.split("=", 1) for run_spec in args.engine_run] or [[reference_set, args.runner]]
    used = []
    for expected, command in engine_runs:
        folder = os.path.join(out, "here", expected)
        os.makedirs(folder, exist_ok=True)
        listed = run(shlex.split(command) + [args.engine_render, here(folder)])
        used.append(instruction_set(listed))
        if used[-1] != expected:
            print(f"FAILED: the engines ran {used[-1]} where {expected} was wanted")
            failed = True
        for line in listed.splitlines():
            file = os.path.basename(line.strip().replace("\\", "/"))
            if not file.endswith(".f32"):
                continue
            worst, where, peak, problems = compare(read_raw(os.path.join(out, "x86-64", file)),
                                                   read_raw(os.path.join(folder, file)), args.limit)
            rows.append((f"engines on {used[-1]}: {file[:-4].replace('-', ' ')} (48000 Hz)", worst, where, peak,
                         problems))

    heading = f"render, {args.platform} against x86-64 Linux"
    report = [f"{heading:72} {'worst |difference|':>18} {'at frame':>9} {'peak':>6}"]
    for name, worst, where, peak, problems in rows:
        report.append(f"{name:72} {worst:18.3g} {where:9d} {peak:6.3f}" + ("   " + "; ".join(problems) if problems else ""))
        failed = failed or bool(problems)
    overall = max(r[1] for r in rows)
    report.append(f"worst difference overall: {overall:.3g} (target {TARGET:g}, limit {args.limit:g}); "
                  f"engines' instruction sets: {reference_set} on x86-64, {', '.join(used)} on {args.platform}")
    print("\n".join(report))
    with open(os.path.join(out, "report.txt"), "w") as f:
        f.write("\n".join(report) + "\n")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
