"""Reads the networks an analysis wrote back with networkx and igraph.

Usage: read_networks.py DIR EXPECTED.  EXPECTED holds one line per edge,
"hashtags|mentions SOURCE TARGET WEIGHT", counted by the test itself.
hashtags.gexf must be undirected, mentions.gexf directed; both graphs, as
networkx reads them, as igraph takes them over and as igraph reads the
pair CSVs, must hold exactly those edges and weights, and every node must
carry its count.  Exits 1 with the differences otherwise.
"""
import csv
import os
import sys

import igraph
import networkx
from networkx.readwrite.gexf import GEXF

# Releases of networkx that know GEXF 1.2 only read 1.3 files the same
# way: the elements used here are the same, only the namespace differs.
if "1.3" not in GEXF.versions:
    v = dict(GEXF.versions["1.2draft"])
    v.update(NS_GEXF="http://gexf.net/1.3", NS_VIZ="http://gexf.net/1.3/viz",
             SCHEMALOCATION="http://gexf.net/1.3 http://gexf.net/1.3/gexf.xsd", VERSION="1.3")
    GEXF.versions["1.3"] = v

folder, expected_name = sys.argv[1], sys.argv[2]
want = {"hashtags": {}, "mentions": {}}
with open(expected_name, encoding="utf-8") as f:
    for line in f:
        kind, s, t, w = line.split()
        want[kind][(s, t)] = int(w)

bad = []
for kind, pairs, directed in (("hashtags", "hashtag_pairs.csv", False),
                              ("mentions", "mention_pairs.csv", True)):
    g = networkx.read_gexf(os.path.join(folder, kind + ".gexf"), version="1.3")
    if g.is_directed() != directed:
        bad.append("%s: directed is %s" % (kind, g.is_directed()))
    label = {n: d["label"] for n, d in g.nodes(data=True)}
    if any("count" not in d for _, d in g.nodes(data=True)):
        bad.append("%s: a node without its count" % kind)

    def key(s, t):
        return (s, t) if directed else tuple(sorted((s, t)))

    got_nx = {key(label[s], label[t]): int(d["weight"]) for s, t, d in g.edges(data=True)}
    ig = igraph.Graph.from_networkx(g)
    got_ig = {key(ig.vs[e.source]["label"], ig.vs[e.target]["label"]): int(e["weight"])
              for e in ig.es}
    with open(os.path.join(folder, pairs), encoding="utf-8-sig", newline="") as f:
        rows = [(r["source"], r["target"], int(r["weight"])) for r in csv.DictReader(f)]
    ic = igraph.Graph.TupleList(rows, directed=directed, weights=True)
    got_csv = {key(ic.vs[e.source]["name"], ic.vs[e.target]["name"]): int(e["weight"])
               for e in ic.es}
    expect = {key(*k): w for k, w in want[kind].items()}
    for name, got in (("networkx", got_nx), ("igraph", got_ig), ("pairs in igraph", got_csv)):
        if got != expect:
            missing = sorted(set(expect.items()) - set(got.items()))[:5]
            extra = sorted(set(got.items()) - set(expect.items()))[:5]
            bad.append("%s via %s: missing %s, extra %s" % (kind, name, missing, extra))
    if ig.is_directed() != directed:
        bad.append("%s: igraph directed is %s" % (kind, ig.is_directed()))

for b in bad:
    print(b)
sys.exit(1 if bad else 0)
