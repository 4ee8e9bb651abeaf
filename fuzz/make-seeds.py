#!/usr/bin/env python3
"""Writes the seed corpus of each fuzz target into fuzz/corpus/<target>/ from the
texts that the unit tests already use. Inputs that a fuzz run found and that showed
a fault are kept beside these seeds under names starting with "found-"; this script
leaves them alone. Run it again after changing the lists below.
   make-seeds.py [corpus folder]   (default: fuzz/corpus beside this script)"""

import os
import struct
import sys

CORPUS = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "corpus")

NUMBER_TEXTS = {
    "decimal": b"45", "blanks-before": b"  45", "plus": b"+45", "minus": b"-45",
    "leading-zeros": b"007", "zero": b"0", "minus-zero": b"-0", "largest": b"2147483647",
    "smallest": b"-2147483648", "above-largest": b"2147483648",
    "below-smallest": b"-2147483649", "two-to-32": b"4294967296",
    "far-beyond-64-bits": b"99999999999999999999999999", "zeros-then-largest":
    b"0000000000002147483647", "dollar": b"$2D", "x": b"x2D", "capital-x": b"X2D",
    "zero-x": b"0x2D", "zero-capital-x": b"0X2d", "all-ones": b"$FFFFFFFF",
    "top-bit": b"$80000000", "hex-leading-zeros": b"$00000000FF",
    "hex-zeros-after-prefix": b"0x0000000000FFFFFFFF", "hex-33-bits": b"$100000000",
    "lone-dollar": b"$", "lone-x": b"x", "lone-zero-x": b"0x", "sign-and-prefix": b"-$2D",
    "sign-and-zero-x": b"-0x2D", "double-zero-x": b"00x2D", "hex-without-prefix": b"2D",
    "hex-then-blank": b"$2D ", "empty": b"", "blank": b" ", "lone-minus": b"-",
    "lone-plus": b"+", "trailing-blank": b"45 ", "crlf": b"45\r\n", "tab-before": b"\t5",
    "decimal-point": b"4.5", "zero-byte-inside": b"4\x005", "temperature-91": b"91",
    "temperature-1999": b"1999", "temperature-2469": b"2469", "temperature-minus-3000":
    b"-3000", "temperature-200000": b"200000", "pwm-wraps": b"1073741824",
    "temperature-minus-201": b"-201", "mode-4": b"4", "mode-5": b"5",
    # Beyond 2^24, where the halving rounds to single precision first.
    "float-below-tie": b"33554431", "float-above-tie": b"33554433",
    "float-tie-to-even": b"1201000000", "float-tie-to-even-negative": b"-1201000000",
    "float-rounds-up-to-1e9": b"1999000001", "float-stays-below-1e9": b"1998999999",
}

# Named slots 5..59 in order: temperatures (14), sensor names (14), channel names (4),
# channel maxima (4), channel temperatures (4), PWM (4), flow names (2), flow values
# (2), flow units (2), the alarm, modes (4).
SLOT_COUNT = 55
CONNECTED = 1 << 20
VFD_USABLE = 1 << 21
ALL_ITEMS = (1 << 20) - 1


def answer(text):
    assert len(text) < 255
    return bytes([len(text)]) + text


class Record(bytes):
    """A record already encoded."""


def long_answer(size, pattern):
    """size bytes of pattern repeated; 65536 or more sets the high bit of p."""
    beyond = size >= 65536
    low = size - 65536 if beyond else size
    return Record(bytes([255]) + struct.pack("<H", low) + bytes([len(pattern) | (0x80 if beyond else 0)]) + pattern)


def pass_input(separator, items, flags, answers):
    assert len(answers) == SLOT_COUNT
    bits = items | flags
    head = bytes([separator]) + struct.pack("<I", bits)[:3]
    return head + b"".join(a if isinstance(a, Record) else answer(a) for a in answers)


def slots(temps, names, channel_names, maxima, channel_temps, pwms, flow_names, flow_values,
          flow_units, alarm, modes):
    out = temps + names + channel_names + maxima + channel_temps + pwms + flow_names + \
        flow_values + flow_units + [alarm] + modes
    assert len(out) == SLOT_COUNT, len(out)
    return out


TEMPS = [b"91", b"90", b"1", b"-1", b"19", b"199", b"200", b"201", b"253", b"255", b"-201",
         b"1998", b"1999", b"2401"]
NAMES = [b"CPU", b"GPU", b"Chipset", b"HDD", b"Water in", b"Water out", b"Case", b"PSU",
         b"Analog 1", b"", b"A sensor name longer than sixteen", b"S", b"Radiator", b"Pump"]
CHANNELS = [b"Pump", b"Radiator fans 1", b"ABCDEFGHIJKLM", b""]
MAXIMA = [b"100", b"80", b"", b"255"]
CHANNEL_TEMPS = [b"70", b"71", b"2469", b"-3000"]
PWMS = [b"50", b"-3", b"", b"1073741824"]
FLOW = ([b"Flow 1", b"Flow 2"], [b"120", b"0"], [b"l/h", b"l/h"])
MODES = [b"0", b"1", b"2", b"4"]

SCREEN_INPUTS = {
    "normal-pass": pass_input(ord("."), ALL_ITEMS, CONNECTED | VFD_USABLE, slots(
        TEMPS, NAMES, CHANNELS, MAXIMA, CHANNEL_TEMPS, PWMS, *FLOW, b"0", MODES)),
    "alarm-18-comma": pass_input(ord(","), 0b1010_0000_0000_0011_0001, CONNECTED | VFD_USABLE,
        slots(TEMPS, NAMES, CHANNELS, MAXIMA, CHANNEL_TEMPS, PWMS, *FLOW, b"18",
              [b"3", b"5", b"-1", b""])),
    "unknown-alarm-codes": pass_input(ord("."), 1 << 14, CONNECTED | VFD_USABLE, slots(
        TEMPS, NAMES, CHANNELS, MAXIMA, CHANNEL_TEMPS, PWMS, *FLOW, b" 0", MODES)),
    "no-contact-empty-alarm": pass_input(0, ALL_ITEMS, VFD_USABLE, slots(
        TEMPS, NAMES, CHANNELS, MAXIMA, CHANNEL_TEMPS, PWMS, *FLOW, b"", MODES)),
    "nothing-selected-display-down": pass_input(ord("."), 0, 0, slots(
        TEMPS, NAMES, CHANNELS, MAXIMA, CHANNEL_TEMPS, PWMS, *FLOW, b"0", MODES)),
    "server-sends-anything": pass_input(ord("."), ALL_ITEMS, CONNECTED | VFD_USABLE, slots(
        [b"45 ", b"45\r\n", b"-", b"0x", b"$", b"$FFFFFFFF", b"2147483648", b"\x0045",
         b"99999999999999999999", b"4.5", b"\t5", long_answer(65546, b"12"),
         long_answer(65535, b"9"), b"+"],
        [b"\x01\x02\x1b[2J", b"\xb0\xff\xfe", b"no zero", b"a\x00hidden", b"", b"",
         long_answer(70000, b"ABC"), b"", b"", b"", b"", b"", b"", b""],
        [b"\t", b"", b"ABCDEFGHIJKLMNOP", b"\r\n"], [b"", b"", b"", b""],
        [b"-", b"0x", b"x", b"-2147483648"], [b"$80000000", b"2147483647", b"-0", b" 7"],
        [b"", b""], [b"", b"1\x00"], [b"", b""], b"0\x00junk", [b"5", b"$4", b"0x2", b"007"])),
    "long-alarm": pass_input(ord("."), ALL_ITEMS, CONNECTED | VFD_USABLE, slots(
        TEMPS, NAMES, CHANNELS, MAXIMA, CHANNEL_TEMPS, PWMS, *FLOW,
        long_answer(65536, b"7"), MODES)),
    "no-answers": pass_input(ord("."), ALL_ITEMS, CONNECTED | VFD_USABLE, [b""] * SLOT_COUNT),
}

SETTINGS_VALUES = [b"0", b"1", b"2", b"-1", b"0x10", b"0x0", b"$0", b"yes", b"true", b"",
                   b"abc", b"10 ", b"$1E", b"0x1E", b"100", b"65546", b"-5", b"-2147483648",
                   b"$FFFFFFFF", b"  7", b"\t1"]


def settings_file(items, delay, splash):
    return b"\n".join(items + [delay, splash])


SETTINGS_INPUTS = {
    "all-on": settings_file([b"1"] * 20, b"10", b"1"),
    "item-3-off": settings_file([b"1", b"1", b"0"] + [b"1"] * 17, b"10", b"1"),
    "truth-texts": settings_file(SETTINGS_VALUES[:20], b"$1E", b"0"),
    "delay-beyond-16-bits": settings_file([b"0"] * 20, b"65546", b"yes"),
    "delay-negative": settings_file([b"0x0"] * 20, b"-5", b""),
    "delay-smallest": settings_file([b"2"] * 20, b"-2147483648", b"$0"),
    "missing-keys": b"1\n0\n1",
}
for index, value in enumerate(SETTINGS_VALUES):
    SETTINGS_INPUTS["value-%02d" % index] = value


def write(target, inputs):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    for name, content in inputs.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(content)


write("number_text_fuzz", NUMBER_TEXTS)
write("screen_lines_fuzz", SCREEN_INPUTS)
write("settings_values_fuzz", SETTINGS_INPUTS)
