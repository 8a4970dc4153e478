#!/usr/bin/python3
"""Writes the same reproducible posts three ways, for bench/inputs_bench.sh.

Usage: gen_posts.py COUNT [SEED] DIR

DIR/posts.txt   one post a line (LF), the texts the readers must give;
DIR/v2.jsonl    the posts as Twitter API v2 pages of 100 (data, includes
                with the authors and the retweeted tweets, meta), links as
                t.co stubs with their entities, retweets cut short in data;
DIR/v1.jsonl    the posts as Twitter API v1.1 tweets, one a line, retweets
                with their retweeted_status.
Words follow a skewed (Zipf) frequency; only the standard library is used.
"""
import itertools
import json
import os
import random
import sys

SYLLABLES = ("ka", "lo", "mi", "ne", "ra", "to", "vi", "sa", "de", "po", "lu", "ti",
             "ba", "ge", "fo", "ri", "an", "el", "or", "us", "en", "ma", "co", "ste")
ALNUM = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
# The languages of the v2 posts, in turn: half of them English.
LANGS = ("en", "es", "en", "pt", "en", "ja", "en", "de", "en", "fr", "en", "und")


def vocab(rng, size):
    words = set()
    while len(words) < size:
        words.add("".join(rng.choice(SYLLABLES) for _ in range(rng.choice((1, 2, 2, 3, 3, 4)))))
    words = sorted(words)
    rng.shuffle(words)
    return words


def main():
    count, seed, out = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    rng = random.Random(seed)
    words, tags, names = vocab(rng, 40000), vocab(rng, 3000), vocab(rng, 5000)
    cum = lambda n: list(itertools.accumulate(1.0 / (k ** 1.07) for k in range(1, n + 1)))
    wcum, tcum, ncum = cum(len(words)), cum(len(tags)), cum(len(names))
    name_id = {n: str(10000 + k) for k, n in enumerate(names)}
    dump = lambda o: json.dumps(o, ensure_ascii=False, separators=(",", ":"))
    originals = []  # (id, author, text, links) of earlier posts, for retweets
    with open(os.path.join(out, "posts.txt"), "w", encoding="utf-8") as txt, \
         open(os.path.join(out, "v2.jsonl"), "w", encoding="utf-8") as v2, \
         open(os.path.join(out, "v1.jsonl"), "w", encoding="utf-8") as v1:
        page, users, refs = [], {}, {}
        for i in range(count):
            pid = str(1600000000000000000 + i)
            lang = LANGS[(i * 7) % len(LANGS)]  # no draw: the texts stay those of every seed
            author = rng.choices(names, cum_weights=ncum)[0]
            uid = name_id[author]
            created = "2023-%02d-%02dT%02d:%02d:%02d.000Z" % (rng.randint(1, 12), rng.randint(1, 28),
                                                              rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
            v1_created = "Wed Oct 10 %02d:%02d:%02d +0000 2018" % (rng.randint(0, 23), rng.randint(0, 59), rng.randint(0, 59))
            users[uid] = author
            if originals and rng.random() < 0.12:
                oid, oauthor, otext, olinks = rng.choice(originals)
                ouid = name_id[oauthor]
                users[ouid] = oauthor
                plain = "RT @" + oauthor + ": " + otext
                short = plain[:70] + "\u2026"
                for url, exp in olinks:
                    short = short.replace(exp, url)
                refs[oid] = {"id": oid, "text": otext_short(otext, olinks), "author_id": ouid,
                             "entities": {"urls": [{"url": u, "expanded_url": e} for u, e in olinks]}}
                tweet = {"id": pid, "text": short, "author_id": uid, "created_at": created, "lang": lang,
                         "conversation_id": pid, "referenced_tweets": [{"type": "retweeted", "id": oid}],
                         "public_metrics": {"retweet_count": 0, "reply_count": 0, "like_count": 0, "quote_count": 0},
                         "edit_history_tweet_ids": [pid]}
                v1t = {"created_at": v1_created, "id": int(pid), "id_str": pid, "text": short, "truncated": False,
                       "entities": {"hashtags": [], "urls": [], "user_mentions": []},
                       "user": {"id_str": uid, "screen_name": author, "followers_count": 10},
                       "retweeted_status": {"created_at": v1_created, "id_str": oid, "text": otext_short(otext, olinks),
                                            "entities": {"urls": [{"url": u, "expanded_url": e} for u, e in olinks]},
                                            "user": {"id_str": ouid, "screen_name": oauthor}, "lang": "en"},
                       "lang": "en", "retweet_count": 0, "favorite_count": 0}
            else:
                toks = []
                for w in rng.choices(words, cum_weights=wcum, k=rng.randint(6, 22)):
                    r = rng.random()
                    if r < 0.06:
                        w = "#" + rng.choices(tags, cum_weights=tcum)[0]
                    elif r < 0.10:
                        w = "@" + rng.choices(names, cum_weights=ncum)[0]
                    elif r < 0.2:
                        w = w.capitalize()
                    toks.append(w)
                links = []
                if rng.random() < 0.3:
                    url = "https://t.co/" + "".join(rng.choice(ALNUM) for _ in range(10))
                    exp = "https://example.com/" + rng.choices(words, cum_weights=wcum)[0]
                    links.append((url, exp))
                    toks.append(exp)
                plain = " ".join(toks)
                originals.append((pid, author, plain, links))
                if len(originals) > 5000:
                    originals.pop(0)
                tweet = {"id": pid, "text": otext_short(plain, links), "author_id": uid, "created_at": created,
                         "lang": lang, "conversation_id": pid, "possibly_sensitive": False, "reply_settings": "everyone",
                         "public_metrics": {"retweet_count": rng.randint(0, 50), "reply_count": 0,
                                            "like_count": rng.randint(0, 200), "quote_count": 0},
                         "entities": {"urls": [{"start": 0, "end": 23, "url": u, "expanded_url": e,
                                                "display_url": e[8:]} for u, e in links]},
                         "edit_history_tweet_ids": [pid]}
                v1t = {"created_at": v1_created, "id": int(pid), "id_str": pid, "text": otext_short(plain, links),
                       "truncated": False, "entities": {"hashtags": [], "urls": [{"url": u, "expanded_url": e} for u, e in links],
                                                        "user_mentions": []},
                       "user": {"id_str": uid, "screen_name": author, "name": author.capitalize(),
                                "followers_count": 10, "friends_count": 20, "created_at": v1_created},
                       "lang": "en", "retweet_count": 0, "favorite_count": 0, "source": "<a href=\"x\">web</a>"}
            txt.write(plain + "\n")
            v1.write(dump(v1t) + "\n")
            page.append(tweet)
            if len(page) == 100 or i + 1 == count:
                inc_users = [{"id": k, "username": n, "name": n.capitalize(), "public_metrics":
                              {"followers_count": 10, "following_count": 20, "tweet_count": 30}} for k, n in users.items()]
                v2.write(dump({"data": page, "includes": {"users": inc_users, "tweets": list(refs.values())},
                               "meta": {"result_count": len(page), "newest_id": page[-1]["id"], "oldest_id": page[0]["id"]},
                               "__twarc": {"url": "https://api.twitter.com/2/tweets/search/all", "version": "2.13.0",
                                           "retrieved_at": "2023-12-31T00:00:00+00:00"}}) + "\n")
                page, users, refs = [], {}, {}


def otext_short(text, links):
    """The text as the API writes it: each link as its t.co stub."""
    for url, exp in links:
        text = text.replace(exp, url)
    return text


if __name__ == "__main__":
    main()
