#!/usr/bin/env python3
"""Writes a dBASE III question bank of N records for the benchmark.

The fields are those of examples/items.dbf: STEM C254, OPT_A..OPT_E C100,
USE L1, ANSWER C1. Stems and options have varied lengths, most long enough to
wrap, some options are empty, a few records are not selected. The same N
always gives the same file: the random generator starts from a fixed state.

Usage: gen_table.py OUT.DBF [N]
"""

import random
import struct
import sys

FIELDS = [
    ("STEM", "C", 254),
    ("OPT_A", "C", 100),
    ("OPT_B", "C", 100),
    ("OPT_C", "C", 100),
    ("OPT_D", "C", 100),
    ("OPT_E", "C", 100),
    ("USE", "L", 1),
    ("ANSWER", "C", 1),
]

WORDS = (
    "the of and a to in is was that for it as with be on by at this had not are but from or "
    "have an they which one you were her all she there would their we him been has when who "
    "will more no if out so said what up its about into than them can only other new some "
    "could time these two may then do first any my now such like our over man me even most "
    "made after also did many before must through back years where much your way well down "
    "should because each just those people how too little state good very make world still "
    "own see men work long get here between both life being under never day same another "
    "know while last might us great old year off come since against go came right used take "
    "three photosynthesis temperature government parliament equation molecule hemisphere "
    "constitution approximately civilisation interpretation characteristic Mediterranean "
    "electromagnetic responsibility Shakespeare Copernicus Amazon Himalaya oxygen nitrogen "
    "velocity acceleration probability mitochondria revolution democracy economy literature"
).split()

STEM_OPENINGS = (
    "Which of the following", "What is the", "Who was the", "In which year did the",
    "Why does the", "How many", "Which statement best describes the", "What happens when the",
    "According to the passage, what", "Which one of these",
)


def words(rng, count):
    return " ".join(rng.choice(WORDS) for _ in range(count))


def stem(rng):
    # Mostly one to four lines; now and then a stem that fills the field.
    kind = rng.random()
    if kind < 0.15:
        n = rng.randint(2, 6)
    elif kind < 0.85:
        n = rng.randint(6, 28)
    else:
        n = rng.randint(28, 45)
    text = rng.choice(STEM_OPENINGS) + " " + words(rng, n) + "?"
    if rng.random() < 0.02:
        text = "   " + text  # leading blanks are part of the text
    if rng.random() < 0.02:
        text = text.replace(" ", "   ", 1)  # a run of blanks inside a line
    return text


def option(rng):
    kind = rng.random()
    if kind < 0.45:
        return words(rng, rng.randint(1, 4))
    if kind < 0.85:
        return words(rng, rng.randint(4, 10))
    return words(rng, rng.randint(10, 16))


def fit(text, width):
    raw = text.encode("latin-1")[:width]
    return raw + b" " * (width - len(raw))


def record(rng):
    texts = [stem(rng)]
    count = rng.choices((2, 3, 4, 5), weights=(5, 15, 40, 40))[0]
    for i in range(5):
        texts.append(option(rng) if i < count else "")
    if rng.random() < 0.05:
        texts[rng.randint(1, 5)] = ""  # a gap among the options
    use = rng.choices("TYtyNF ?", weights=(70, 10, 5, 5, 4, 3, 2, 1))[0]
    answer = "abcde"[rng.randrange(count)]
    parts = [b" "]
    for (_, _, width), value in zip(FIELDS, texts + [use, answer]):
        parts.append(fit(value, width))
    return b"".join(parts)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    path = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) == 3 else 200_000
    record_length = 1 + sum(w for _, _, w in FIELDS)
    header_length = 32 + 32 * len(FIELDS) + 1
    rng = random.Random(20240601)
    with open(path, "wb") as f:
        f.write(struct.pack("<BBBBIHH20x", 0x03, 124, 6, 1, count, header_length, record_length))
        for name, kind, width in FIELDS:
            f.write(struct.pack("<11sc4xBB14x", name.encode(), kind.encode(), width, 0))
        f.write(b"\r")
        batch = []
        for _ in range(count):
            batch.append(record(rng))
            if len(batch) == 4096:
                f.write(b"".join(batch))
                batch.clear()
        f.write(b"".join(batch))
        f.write(b"\x1a")


if __name__ == "__main__":
    main()
