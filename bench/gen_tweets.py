#!/usr/bin/python3
"""Writes a reproducible file of synthetic tweets, one per CR LF line.

Usage: gen_tweets.py COUNT [SEED] > tweets.txt

Words follow a skewed (Zipf) frequency over a generated vocabulary, in
mixed case with punctuation; tweets carry hashtags, @-names, &-words,
links (http://t.co/..., https://...), HTML entities (&quot; &amp; &#39;),
UTF-8 accented words and now and then a blank line.  Only the standard
library is used.
"""
import itertools
import random
import sys

SYLLABLES = ("ka", "lo", "mi", "ne", "ra", "to", "vi", "sa", "de", "po", "lu", "ti",
             "ba", "ge", "fo", "ri", "an", "el", "or", "us", "en", "ma", "co", "ste")
ACCENTED = ("caf\u00e9", "na\u00efve", "Br\u00f6tchen", "se\u00f1or", "\u00e9t\u00e9",
            "fa\u00e7ade", "M\u00fcnchen", "K\u00f8benhavn")
ENTITIES = ("&quot;", "&amp;", "&#39;", "&lt;", "&gt;")
PUNCT = ("", "", "", "", ",", ".", "!", "?", ":", "...", ";")


def make_vocab(rng, size, prefix=""):
    words = set()
    while len(words) < size:
        n = rng.choice((1, 2, 2, 3, 3, 4))
        words.add(prefix + "".join(rng.choice(SYLLABLES) for _ in range(n)))
    words = sorted(words)
    rng.shuffle(words)
    return words


def zipf_cum(n, s=1.07):
    return list(itertools.accumulate(1.0 / (k ** s) for k in range(1, n + 1)))


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    words = make_vocab(rng, 40000)
    tags = make_vocab(rng, 3000)
    names = make_vocab(rng, 5000)
    wcum, tcum, ncum = zipf_cum(len(words)), zipf_cum(len(tags)), zipf_cum(len(names))
    out = sys.stdout.buffer
    lines = []
    alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    for _ in range(count):
        if rng.random() < 0.005:
            lines.append(b"\r\n")
            continue
        n = rng.randint(6, 22)
        toks = rng.choices(words, cum_weights=wcum, k=n)
        parts = []
        if rng.random() < 0.12:
            parts.append("RT @" + rng.choices(names, cum_weights=ncum)[0] + ":")
        for w in toks:
            r = rng.random()
            if r < 0.06:
                w = "#" + rng.choices(tags, cum_weights=tcum)[0]
            elif r < 0.10:
                w = "@" + rng.choices(names, cum_weights=ncum)[0]
            elif r < 0.11:
                w = "&" + w
            elif r < 0.13:
                w = rng.choice(ENTITIES) + w + (rng.choice(ENTITIES) if rng.random() < 0.5 else "")
            elif r < 0.14:
                w = rng.choice(ACCENTED)
            c = rng.random()
            if c < 0.2:
                w = w.capitalize()
            elif c < 0.27:
                w = w.upper()
            parts.append(w + rng.choice(PUNCT))
        r = rng.random()
        if r < 0.25:
            parts.append("http://t.co/" + "".join(rng.choice(alnum) for _ in range(10)))
        elif r < 0.33:
            parts.append("https://example.com/" + rng.choices(words, cum_weights=wcum)[0] +
                         "/" + str(rng.randint(1, 99999)) + ("?s=21" if rng.random() < 0.3 else ""))
        if rng.random() < 0.05:
            parts.append(str(rng.randint(0, 2030)))
        lines.append(" ".join(parts).encode("utf-8") + b"\r\n")
        if len(lines) >= 10000:
            out.write(b"".join(lines))
            lines.clear()
    out.write(b"".join(lines))


if __name__ == "__main__":
    main()
