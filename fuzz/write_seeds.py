#!/usr/bin/env python3
"""Writes the hand-made seed inputs of the hostile host into fuzz/corpus/<effect>/, and the
host sessions that once broke a promise into fuzz/regressions/<effect>/, for every effect of
the build's list (by short name, as generated/effects.txt in a configured build tree holds it).

usage: write_seeds.py [BUILD_DIR]   (default: build beside this folder)

Each seed is a typical host session spelled in the byte language that fuzz/host_sequence.cpp
decodes (one opcode byte, then its arguments). The fuzzer grows the corpus from these; inputs
it finds interesting are merged in beside them with `make fuzz-merge`."""
import os
import struct
import sys

# Opcodes of the top-level operations.
CREATE, FREE, FORMAT, SET, GET, STARTSTOP, TRANSFORM, _, DIRTY, SIZE, EDITOR, CONNECT, CHOOSE, \
    FOCUS, DESTROY, READ, NULLS, IDENTITY, SHORT = range(19)

# The hostile host's operation and what it does: set the rounding mode, misalign the blocks,
# make an editor with a parent that is no window, connect a freed form, free an effect with its
# editor connected.
HOSTILE = 19
ROUNDING, MISALIGN, PARENT, STALE, FREE_WITH_EDITOR = range(5)
UPWARD, DOWNWARD, TOWARD_ZERO = 1, 2, 3

# Format table positions.
FLOAT, PCM = 0, 1
MONO, STEREO = 0, 1
RATES = [44100, 48000, 8000, 11025, 16000, 22050, 24000, 26000, 32000, 88200, 96000, 192000,
         0, 1, 7, 100, 1000, 4294967295, 2147483648]


def fmt(slot, kind, channels, rate, bits=None):
    bits = bits if bits is not None else (0 if kind == FLOAT else 1)
    return bytes([FORMAT, slot, kind, channels, RATES.index(rate), bits, 0, 1])


def value(v):
    """A value in 0 … 1 as a byte fraction, or one of the special values."""
    specials = {"nan": 2, "inf": 3, "-inf": 4, "1e30": 5, "-1e30": 6, "10": 7, "-1": 8}
    if isinstance(v, str):
        return bytes([128 + specials[v]])
    return bytes([0, round(v * 255)])


def setp(slot, index, v):
    return bytes([SET, slot, index]) + value(v)


def block(slot, frames, mode=1, level=16, injections=()):
    """A transform of frames (1 … 4096) of a sine (mode 1) or noise (mode 2)."""
    out = bytes([TRANSFORM, slot, 9]) + struct.pack("<H", frames - 1) + bytes([0])
    out += bytes([mode, level, 7, 20, len(injections)])
    for pos, which in injections:
        out += struct.pack("<H", pos) + bytes([which])
    return out


def blocks(slot, count, frames=4096, **kw):
    return b"".join(block(slot, frames, **kw) for _ in range(count))


SEEDS = {
    "session_float_stereo": bytes([CREATE]) + fmt(0, FLOAT, STEREO, 44100)
    + setp(0, 0, 0.7) + setp(0, 1, 0.3) + setp(0, 2, 0.9) + blocks(0, 6)
    + bytes([STARTSTOP, 0, 1, STARTSTOP, 0, 0]) + blocks(0, 4, mode=2) + bytes([FREE, 0]),
    "session_pcm16_mono": bytes([CREATE]) + fmt(0, PCM, MONO, 48000) + setp(0, 3, 0.25)
    + blocks(0, 8, frames=1024, level=40) + bytes([FREE, 0]),
    "low_rate": bytes([CREATE]) + fmt(0, FLOAT, MONO, 8000) + blocks(0, 10, frames=2048),
    "high_rate": bytes([CREATE]) + fmt(0, FLOAT, STEREO, 192000) + blocks(0, 12),
    "bad_samples": bytes([CREATE]) + fmt(0, FLOAT, STEREO, 44100)
    + block(0, 512, injections=[(10, 0), (300, 3)]) + blocks(0, 14, mode=2),
    "hostile_values": bytes([CREATE]) + fmt(0, FLOAT, STEREO, 44100) + setp(0, 0, "nan")
    + setp(0, 1, "inf") + setp(0, 2, "1e30") + blocks(0, 3) + setp(0, 0, 0.5) + setp(0, 1, 0.5)
    + setp(0, 2, 0.5) + blocks(0, 12),
    "refused_formats": bytes([CREATE]) + bytes([FORMAT, 0, 0, 7, 0, 0, 0, 1]) + block(0, 100)
    + bytes([FORMAT, 0, 1, 0, 0, 5, 0, 1]) + block(0, 100) + bytes([FORMAT, 0, 8, 1, 0, 0, 0, 1])
    + block(0, 100),
    "editor_session": bytes([CREATE, SIZE, 0, EDITOR, 3, CONNECT, 0, 3]) + setp(0, 1, 0.5)
    + bytes([CHOOSE, 3, 0, 2, CHOOSE, 3, 1, 5, FOCUS, 0, READ, 3, 3, 0, 1, 0, 1])
    + fmt(0, FLOAT, STEREO, 44100) + blocks(0, 2) + bytes([DESTROY, 0, FREE, 0]),
    "editor_two_effects": bytes([CREATE, CREATE, EDITOR, 3, CONNECT, 0, 3, CONNECT, 1, 3,
                                 CHOOSE, 3, 0, 1, DESTROY, 1]) + setp(0, 0, 0.2)
    + bytes([FREE, 0, FREE, 1]),
    "editor_window": bytes([CREATE, EDITOR, 0, CONNECT, 0, 3, 8, 8, 8, 8, 8, 8, 8, 8])
    + setp(0, 0, 0.9) + bytes([8, 8, CHOOSE, 3, 0, 4, 8, 8]),
    "null_handles": bytes([CREATE, NULLS, 0, 0, IDENTITY, 2, IDENTITY, 0, IDENTITY, 5]),
    "misaligned_blocks": bytes([CREATE]) + fmt(0, FLOAT, STEREO, 44100)
    + bytes([HOSTILE, MISALIGN, 1]) + blocks(0, 2, frames=1023)
    + bytes([HOSTILE, MISALIGN, 3]) + block(0, 517) + fmt(0, FLOAT, MONO, 44100)
    + bytes([HOSTILE, MISALIGN, 2]) + blocks(0, 2, frames=333) + fmt(0, PCM, STEREO, 48000)
    + bytes([HOSTILE, MISALIGN, 1]) + blocks(0, 2, frames=700) + fmt(0, PCM, MONO, 48000)
    + bytes([HOSTILE, MISALIGN, 3]) + block(0, 301),
    # Parents that are numbers (kinds 0, 3, … 21), objects of 1 to 3 bytes holding the start of
    # the protocol's first word or not (kinds 1, 4, 7) and records off their alignment (2, 5).
    "parent_numbers": bytes([CREATE]) + b"".join(
        bytes([HOSTILE, PARENT, kind, CONNECT, 0, 3]) + setp(0, 0, 0.9)
        + bytes([CHOOSE, 3, 0, 1, DESTROY, 0]) for kind in range(0, 24, 3)),
    "parent_small_objects": bytes([CREATE]) + b"".join(
        bytes([HOSTILE, PARENT]) + head + bytes([CONNECT, 0, 3]) + setp(0, 1, 0.2)
        + bytes([CHOOSE, 3, 1, 2, DESTROY, 0])
        for head in (bytes([1, 0x00]), bytes([1, 0x01]), bytes([4, 0x01, 0x57]),
                     bytes([7, 0x01, 0x57, 0x44]), bytes([7, 0x44, 0x44, 0x57]), bytes([2]),
                     bytes([5]))),
}
for name, mode in (("upward", UPWARD), ("downward", DOWNWARD), ("toward_zero", TOWARD_ZERO)):
    SEEDS["rounding_" + name] = bytes([HOSTILE, ROUNDING, mode, CREATE, SIZE, 0, EDITOR, 3,
                                       CONNECT, 0, 3]) \
        + fmt(0, FLOAT, STEREO, 44100) + setp(0, 0, 0.7) + setp(0, 1, 0.3) + blocks(0, 3) \
        + bytes([CHOOSE, 3, 0, 2, CHOOSE, 3, 1, 5, FOCUS, 0, READ, 3, 3, 0, 1, 0, 1]) \
        + fmt(0, PCM, STEREO, 44100) + blocks(0, 2, frames=1024) + bytes([DESTROY, 0, FREE, 0])

# Window 0 callbacks read one operation each: 0 sets a parameter, 3 destroys an editor, 8 does
# nothing.
NOTHING = bytes([8])

REGRESSIONS = {
    # A form replaced by another, then its effect freed, then a user's choice in it.
    "replaced_form_then_free": bytes([CREATE, EDITOR, 3, EDITOR, 3, CONNECT, 0, 3, CONNECT, 0, 2,
                                      FREE, 0, CHOOSE, 3, 0, 1, CHOOSE, 3, 1, 2]),
    # A choice in a replaced form must not reach the effect that now shows another form.
    "replaced_form_choice": bytes([CREATE]) + b"".join(setp(0, i, 0.7) for i in range(20))
    + bytes([EDITOR, 3, EDITOR, 3, CONNECT, 0, 3, CONNECT, 0, 2, CHOOSE, 3, 0, 1, CHOOSE, 3, 1, 0,
             CHOOSE, 3, 2, 1]),
    # One form connected to two effects, destroyed through the first, pushed into by the second.
    "form_on_two_effects": bytes([CREATE, CREATE, EDITOR, 3, CONNECT, 0, 3, CONNECT, 1, 3,
                                  DESTROY, 0]) + setp(1, 0, 0.2) + setp(1, 1, 0.9),
    # The host destroys the editor from inside its change callback while the form is showing a
    # value.
    "destroy_in_callback": bytes([CREATE]) + setp(0, 0, 8 / 255) + setp(0, 1, 0.9)
    + bytes([EDITOR, 0, CONNECT, 0, 3, 3, 0]) + NOTHING * 8 + setp(0, 2, 0.1),
    # The host sets a parameter from its callback while the editor is being connected: the values
    # not yet shown must stay the host's.
    "set_in_callback_during_connect": bytes([CREATE])
    + b"".join(setp(0, i, 0.93 - 0.041 * i) for i in range(20))
    + bytes([EDITOR, 0, CONNECT, 0, 3, 0, 0, 0, 0, 128]) + NOTHING * 40,
    # Absurd rates: refused, or served with finite output.
    "rate_1_hz": bytes([CREATE]) + fmt(0, FLOAT, STEREO, 1) + blocks(0, 6),
    "rate_7_hz": bytes([CREATE]) + fmt(0, FLOAT, MONO, 7) + blocks(0, 6),
    "rate_4294967295_hz": bytes([CREATE]) + fmt(0, FLOAT, STEREO, 4294967295) + blocks(0, 26),
    # The host frees an effect whose editor is still connected, then hands the freed form to
    # another effect and destroys that one's editor.
    "free_with_editor_connected": bytes([CREATE, EDITOR, 3, CONNECT, 0, 3, CHOOSE, 3, 0, 2,
                                         FREE, 0, CREATE, HOSTILE, STALE, 0, 0, EDITOR, 3,
                                         CONNECT, 0, 3, HOSTILE, STALE, 0, 0, DESTROY, 0,
                                         HOSTILE, FREE_WITH_EDITOR, 0, CREATE,
                                         HOSTILE, STALE, 0, 1, DESTROY, 0]),
    # A long mono block.
    "mono_block_over_256": bytes([CREATE]) + fmt(0, FLOAT, MONO, 44100) + block(0, 1000)
    + block(0, 257),
}


def short_names(build):
    """The short names of the effects, the third field of each line of the build's list."""
    path = os.path.join(build, "generated", "effects.txt")
    try:
        with open(path, encoding="utf-8") as f:
            return [line.split("\t")[2] for line in f if line.strip()]
    except OSError as e:
        sys.exit(f"write_seeds.py: cannot read the list of effects ({e}); configure the build first")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "build")
    for folder, prefix, inputs in (("corpus", "seed_", SEEDS), ("regressions", "", REGRESSIONS)):
        for effect in short_names(build):
            os.makedirs(os.path.join(here, folder, effect), exist_ok=True)
            for name, data in inputs.items():
                with open(os.path.join(here, folder, effect, prefix + name), "wb") as f:
                    f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main())
