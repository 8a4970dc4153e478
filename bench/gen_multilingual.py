#!/usr/bin/python3
"""Writes a reproducible file of synthetic multilingual tweets, CR LF lines.

Usage: gen_multilingual.py COUNT [SEED] > tweets.txt

Each tweet is written mostly in one of a dozen scripts (Latin with
diacritics, Turkish, Cyrillic, Greek, Arabic, Hebrew, Devanagari, Hangul,
Chinese, Japanese, Thai) with words drawn by a skewed (Zipf) frequency
from a generated vocabulary per script; Chinese, Japanese and Thai words
are run together without spaces, as those scripts are written.  Tweets
carry hashtags and @-names in their script, emoji (with skin tones, ZWJ
sequences, flags and keycaps), links, HTML entities, a few English words
and digits of their script.  Only the standard library is used.
"""
import random
import sys

from gen_tweets import zipf_cum

SCRIPTS = {
    "latin": ("ca fé ça dé jà vu ét é ü ö ß ñ ão ção ri ma lo ne"),
    "turkish": ("ç ok gü zel ı ş ğ ö ü ka la mı ne de li"),
    "cyrillic": ("мо ск ва при вет ми р го во ря т на ва ль ны й же ща ю"),
    "greek": ("αθ ή να κα λη μέ ρα ελ λά δα λό γος ψυ χή"),
    "arabic": ("مر حب ا بال عا لم سل ام كت اب قل م"),
    "hebrew": ("של ום עו לם יש רא ל ספ ר"),
    "devanagari": ("नम स्ते दु निया भा रत हि न्दी कि ता ब"),
    "hangul": ("안 녕 하 세 요 세 계 서 울 사 랑 한 국"),
    "chinese": ("中 文 我 们 北 京 学 习 天 气 很 好 朋 友 今 日 时 间"),
    "japanese": ("東 京 タ ワ ー す き で す ね こ の 日 本 語 カ タ ナ"),
    "thai": ("ภา ษา ไทย ง่าย นิด เดียว กรุง เทพ สวัส ดี ครับ"),
}
NO_SPACES = {"chinese", "japanese", "thai"}
DIGITS = {"arabic": "٠١٢٣٤٥٦٧٨٩", "devanagari": "०१२३४५६७८९", "thai": "๐๑๒๓๔๕๖๗๘๙"}
EMOJI = ("😂", "❤️", "👍🏽", "🙏", "🔥", "😭", "👨‍👩‍👧", "🇫🇷", "🇯🇵", "1️⃣", "#️⃣",
         "🏳️‍🌈", "✨", "🥺", "👋🏿")
ENGLISH = ("the", "and", "love", "today", "RT", "new", "lol")
ENTITIES = ("&quot;", "&amp;", "&#39;")
PUNCT = ("", "", "", ",", ".", "!", "?", "،", "。", "！")


def make_vocab(rng, syllables, size):
    words = set()
    tries = 0
    while len(words) < size and tries < size * 20:
        tries += 1
        n = rng.choice((1, 2, 2, 3, 3, 4))
        words.add("".join(rng.choice(syllables) for _ in range(n)))
    words = sorted(words)
    rng.shuffle(words)
    return words


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1000
    seed = int(sys.argv[2]) if len(sys.argv) > 2 else 1
    rng = random.Random(seed)
    vocab = {}
    for name, syl in SCRIPTS.items():
        words = make_vocab(rng, syl.split(), 4000)
        vocab[name] = (words, zipf_cum(len(words)))
    names = list(SCRIPTS)
    alnum = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    out = sys.stdout.buffer
    lines = []
    for _ in range(count):
        script = rng.choice(names)
        words, cum = vocab[script]
        n = rng.randint(6, 20)
        parts = []
        run = []
        for w in rng.choices(words, cum_weights=cum, k=n):
            r = rng.random()
            if r < 0.07:
                w = "#" + w
            elif r < 0.11:
                w = "@" + w
            elif r < 0.17:
                w = rng.choice(EMOJI)
            elif r < 0.20:
                w = rng.choice(ENGLISH)
            elif r < 0.21:
                w = rng.choice(ENTITIES) + w
            elif r < 0.23:
                digits = DIGITS.get(script, "0123456789")
                w = "".join(rng.choice(digits) for _ in range(rng.randint(1, 4)))
            if script in NO_SPACES and r >= 0.23 and rng.random() < 0.7:
                run.append(w)
                continue
            if run:
                parts.append("".join(run) + rng.choice(PUNCT))
                run = []
            parts.append(w + rng.choice(PUNCT))
        if run:
            parts.append("".join(run) + rng.choice(PUNCT))
        if rng.random() < 0.25:
            parts.append("http://t.co/" + "".join(rng.choice(alnum) for _ in range(10)))
        lines.append(" ".join(parts).encode("utf-8") + b"\r\n")
        if len(lines) >= 10000:
            out.write(b"".join(lines))
            lines.clear()
    out.write(b"".join(lines))


if __name__ == "__main__":
    main()
