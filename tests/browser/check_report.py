#!/usr/bin/python3
"""Opens report.html in headless Chromium and checks what a reader sees.

Usage: check_report.py REPORT EXPECT_JSON SCREENSHOT

EXPECT_JSON holds {"title": ..., "bars": {"hashtag": 25, ...},
"summary": {"Lines": "3", ...}, "texts": [...]} : the page title, the
number of bars of each category chart (categories not named have none),
summary cells by their row heading, and texts that must show as text.

The browser is driven over the DevTools protocol on a pipe (file
descriptors 3 and 4, messages ended by NUL).  The page must load without
any request besides its own file and without a console message or
exception of level error, and no script or foreign element may exist in
it.  Exit status 0 when every check holds, 1 with the failures listed,
77 when no chromium is installed.
"""
import base64
import fcntl
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

TIMEOUT = 60


class Browser:
    def __init__(self, exe, profile):
        to_child_r, self.to_child = os.pipe()
        self.from_child, from_child_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--user-data-dir=" + profile,
                 "--remote-debugging-pipe", "--window-size=1200,900"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def fds():
            # Moved out of the way first: a pipe end may itself be 3 or 4.
            a = fcntl.fcntl(to_child_r, fcntl.F_DUPFD, 10)
            b = fcntl.fcntl(from_child_w, fcntl.F_DUPFD, 10)
            os.dup2(a, 3)
            os.dup2(b, 4)

        self.proc = subprocess.Popen([exe] + flags + ["about:blank"], preexec_fn=fds,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL, close_fds=False)
        os.close(to_child_r)
        os.close(from_child_w)
        self.buf = b""
        self.next_id = 0
        self.events = []
        self.deadline = time.monotonic() + TIMEOUT

    def _read_message(self):
        while b"\0" not in self.buf:
            left = self.deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no answer from chromium")
            ready, _, _ = select.select([self.from_child], [], [], left)
            if ready:
                chunk = os.read(self.from_child, 65536)
                if not chunk:
                    raise EOFError("chromium closed its pipe")
                self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def send(self, method, params=None, session=None):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            msg["sessionId"] = session
        os.write(self.to_child, json.dumps(msg).encode() + b"\0")
        while True:
            m = self._read_message()
            if m.get("id") == self.next_id:
                if "error" in m:
                    raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})
            self.events.append(m)

    def wait_event(self, method):
        for i, e in enumerate(self.events):
            if e.get("method") == method:
                return self.events.pop(i)
        while True:
            m = self._read_message()
            if m.get("method") == method:
                return m
            self.events.append(m)

    def close(self):
        try:
            self.send("Browser.close")
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()  # our own child, by its handle
            self.proc.wait()
        os.close(self.to_child)
        os.close(self.from_child)


PAGE_FACTS = r"""(() => {
  const bars = {};
  for (const svg of document.querySelectorAll('svg.bars'))
    bars[svg.dataset.category] = svg.querySelectorAll('rect').length;
  const summary = {};
  for (const tr of document.querySelectorAll('table.summary tr'))
    summary[tr.querySelector('th').textContent.trim()] = tr.querySelector('td').textContent;
  const plot = document.querySelector('svg.plot path.points');
  const box = s => { const r = s.getBoundingClientRect(); return [r.width, r.height]; };
  return JSON.stringify({
    title: document.title,
    bars,
    summary,
    text: document.body.innerText,
    scripts: document.scripts.length,
    elements: [...new Set([...document.querySelectorAll('*')].map(e => e.localName))],
    attributes: [...document.querySelectorAll('*')].flatMap(
        e => [...e.attributes].map(a => a.name)).filter(n => n.startsWith('on')),
    plot_points: plot ? (plot.getAttribute('d').match(/M/g) || []).length : -1,
    plot_box: plot ? box(plot.ownerSVGElement) : null,
    top_rows: document.querySelectorAll('table.top tbody tr').length,
  });
})()"""

ALLOWED = {"html", "head", "meta", "title", "style", "body", "h1", "h2", "p", "table",
           "thead", "tbody", "tr", "th", "td", "svg", "g", "rect", "text", "line", "path",
           "h3", "polyline"}


def main():
    report, expect_file, screenshot = sys.argv[1:4]
    exe = shutil.which("chromium") or shutil.which("chromium-browser")
    if not exe:
        print("SKIP: chromium is not installed (apt-get install chromium)")
        return 77
    with open(expect_file) as f:
        expect = json.load(f)
    url = "file://" + os.path.abspath(report)
    failures = []
    with tempfile.TemporaryDirectory(prefix="zb-chromium-") as profile:
        b = Browser(exe, profile)
        try:
            target = next(t for t in b.send("Target.getTargets")["targetInfos"]
                          if t["type"] == "page")
            session = b.send("Target.attachToTarget",
                             {"targetId": target["targetId"], "flatten": True})["sessionId"]
            for domain in ("Page", "Network", "Runtime", "Log"):
                b.send(domain + ".enable", session=session)
            b.events.clear()
            b.send("Page.navigate", {"url": url}, session=session)
            b.wait_event("Page.loadEventFired")
            facts = json.loads(b.send("Runtime.evaluate", {"expression": PAGE_FACTS,
                                                           "returnByValue": True},
                                      session=session)["result"]["value"])
            shot = b.send("Page.captureScreenshot", {"format": "png",
                                                     "captureBeyondViewport": True},
                          session=session)["data"]
            # Events that came while the page was read.
            b.send("Runtime.evaluate", {"expression": "1"}, session=session)
        finally:
            b.close()

    png = base64.b64decode(shot)
    with open(screenshot, "wb") as f:
        f.write(png)
    if png[:8] != b"\x89PNG\r\n\x1a\n" or len(png) < 2000:
        failures.append("screenshot is not a real picture (%d bytes)" % len(png))

    for e in b.events:
        m, p = e.get("method"), e.get("params", {})
        if m == "Network.requestWillBeSent" and p["request"]["url"] != url:
            failures.append("request left the page: " + p["request"]["url"])
        if m == "Runtime.exceptionThrown":
            failures.append("exception: " + json.dumps(p)[:300])
        if m == "Runtime.consoleAPICalled" and p.get("type") in ("error", "assert"):
            failures.append("console error: " + json.dumps(p)[:300])
        if m == "Log.entryAdded" and p["entry"].get("level") == "error":
            failures.append("console error: " + p["entry"].get("text", "")[:300])

    if facts["title"] != expect["title"]:
        failures.append("title %r, expected %r" % (facts["title"], expect["title"]))
    if facts["bars"] != expect["bars"]:
        failures.append("bars %r, expected %r" % (facts["bars"], expect["bars"]))
    for k, v in expect.get("summary", {}).items():
        if facts["summary"].get(k) != v:
            failures.append("summary %s: %r, expected %r" % (k, facts["summary"].get(k), v))
    for t in expect.get("texts", []):
        if t not in facts["text"]:
            failures.append("text %r does not show" % t)
    if "top_rows" in expect and facts["top_rows"] != expect["top_rows"]:
        failures.append("table rows %d, expected %d" % (facts["top_rows"], expect["top_rows"]))
    if facts["scripts"] or facts["attributes"]:
        failures.append("scripts %d, handler attributes %r" % (facts["scripts"],
                                                                facts["attributes"]))
    foreign = sorted(set(facts["elements"]) - ALLOWED)
    if foreign:
        failures.append("elements not written by the report: %r" % foreign)
    if expect["bars"] and facts["plot_points"] < 1:
        failures.append("the rank-frequency plot has no points")
    if facts["plot_box"] and min(facts["plot_box"]) < 100:
        failures.append("the plot is not laid out: %r" % facts["plot_box"])

    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("report checks passed: %s (%d plot points)" % (facts["title"], facts["plot_points"]))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
