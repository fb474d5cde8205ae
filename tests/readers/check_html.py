#!/usr/bin/env python3
"""Reads an HTML page of quendal with Python's html.parser and compares it with
the expected items (a JSON list: number, record, stem, columns, letter): each
item's number, stem and options under the letters of their columns, a row of
the answer sheet per item with a circle per option, and with "key" the key
table (item, letter, record). Only the elements and attributes the page is
made of may appear, so a text that became markup is found. A text is
expected as HTML holds it: a control character, a C1 control or a
noncharacter as U+FFFD. With "dom" the file is a browser's serialized DOM,
whose line ends the parser has made line feeds. Prints each difference;
exits 1 on any.

    check_html.py PAGE EXPECTED.json [key] [dom]"""
import html.parser
import json
import sys

ELEMENTS = {"html", "head", "meta", "title", "style", "body", "header", "main", "h1", "h2",
            "p", "div", "span", "ul", "ol", "li", "section", "table", "thead", "tbody", "tr",
            "th", "td"}
ATTRIBUTES = {"class", "lang", "charset", "name", "content"}


def html_text(s, dom):
    out = []
    for ch in s:
        cp = ord(ch)
        if (cp < 0x20 and ch not in "\t\n\f\r") or 0x7F <= cp <= 0x9F or \
                0xFDD0 <= cp <= 0xFDEF or (cp & 0xFFFE) == 0xFFFE:
            out.append("\uFFFD")
        else:
            out.append(ch)
    text = "".join(out)
    if dom:
        text = text.replace("\r\n", "\n").replace("\r", "\n")
    return text


class Page(html.parser.HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.problems = []
        self.stack = []  # (tag, class)
        self.items = []  # [number text, stem, [(label, text)]]
        self.rows = []  # [number, [letters]]
        self.key = []  # [cells]
        self.section = None
        self.target = None  # where text goes: a list and an index

    def classes(self):
        return [c for _, c in self.stack]

    def handle_starttag(self, tag, attrs):
        if tag not in ELEMENTS:
            self.problems.append(f"element <{tag}> in the page")
        for name, _ in attrs:
            if name not in ATTRIBUTES:
                self.problems.append(f"attribute {name} on <{tag}>")
        cls = dict(attrs).get("class", "")
        if tag == "meta":
            return
        self.stack.append((tag, cls))
        if tag == "section":
            self.section = cls
        elif tag == "div" and cls == "item":
            self.items.append(["", "", []])
        elif tag == "span" and cls == "n":
            self.target = ("n",)
        elif tag == "li" and "options" in self.classes():
            self.items[-1][2].append(["", ""])
        elif tag == "li" and "rows" in self.classes():
            self.rows.append(["", []])
        elif tag == "span" and cls == "o":
            self.rows[-1][1].append("")
        elif tag == "tr" and self.section == "key" and "tbody" in [t for t, _ in self.stack]:
            self.key.append([])
        elif tag == "td" and self.section == "key":
            self.key[-1].append("")

    def handle_endtag(self, tag):
        while self.stack:
            top, _ = self.stack.pop()
            if top == tag:
                break
        if tag == "section":
            self.section = None

    def handle_data(self, data):
        if not self.stack:
            return
        path = self.classes()
        # A span that holds blanks to the mark after them is part of its text.
        top = len(self.stack) - 1
        while top > 0 and self.stack[top] == ("span", "nb"):
            top -= 1
        tag, cls = self.stack[top]
        if tag == "span" and cls == "n":
            self.items[-1][0] += data
        elif tag == "span" and cls == "l":
            self.items[-1][2][-1][0] += data
        elif tag == "p" and cls == "stem":
            self.items[-1][1] += data
        elif tag == "li" and "options" in path:
            self.items[-1][2][-1][1] += data
        elif tag == "span" and cls == "q":
            self.rows[-1][0] += data
        elif tag == "span" and cls == "o":
            self.rows[-1][1][-1] += data
        elif tag == "td" and self.section == "key":
            self.key[-1][-1] += data


def main():
    path, expected_path = sys.argv[1], sys.argv[2]
    flags = sys.argv[3:]
    dom = "dom" in flags
    expected = json.load(open(expected_path, encoding="utf-8"))
    page = Page()
    page.feed(open(path, encoding="utf-8", errors="strict", newline="").read())
    page.close()
    problems = page.problems
    want_items, want_rows, want_key = [], [], []
    for e in expected:
        options = [(chr(ord("a") + i) + ")", html_text(t, dom))
                   for i, t in enumerate(e["columns"]) if t]
        want_items.append([f'{e["number"]}.', html_text(e["stem"], dom),
                           [list(o) for o in options]])
        want_rows.append([str(e["number"]), [label[0] for label, _ in options]])
        want_key.append([str(e["number"]), e["letter"], str(e["record"])])
    for name, got, want in (("item", page.items, want_items), ("answer sheet row", page.rows,
                                                                 want_rows)):
        for i, (g, w) in enumerate(zip(got, want)):
            if g != w:
                problems.append(f"{name} {i + 1}: {g!r} != {w!r}"[:600])
        if len(got) != len(want):
            problems.append(f"{len(got)} {name}s, {len(want)} expected")
    if "key" in flags:
        if page.key != want_key:
            problems.append(f"key {page.key!r} != {want_key!r}"[:600])
    elif page.key:
        problems.append("a key without the key switch")
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


main()
