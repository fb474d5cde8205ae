#!/usr/bin/env python3
"""Reads a Moodle XML export with xml.etree and compares every question with
the expected items (a JSON list: record, stem, the options in order, the
index of the right one, shuffle). Prints each difference; exits 1 on any."""
import json
import sys
import xml.etree.ElementTree as ET

path, expected_path = sys.argv[1], sys.argv[2]
expected = json.load(open(expected_path, encoding="utf-8"))
root = ET.parse(path).getroot()
problems = []
if root.tag != "quiz":
    problems.append(f"root is {root.tag}")
# The category question, when there is one, says where the others go.
questions = [q for q in root.findall("question") if q.get("type") != "category"]
if len(questions) != len(expected):
    problems.append(f"{len(questions)} questions, {len(expected)} expected")
for q, item in zip(questions, expected):
    where = f"record {item['record']}"
    def check(what, got, want):
        if got != want:
            problems.append(f"{where} {what}: {got!r} != {want!r}"[:400])
    check("type", q.get("type"), "multichoice")
    check("name", q.findtext("name/text"), f"Record {item['record']}")
    check("stem format", q.find("questiontext").get("format"), "plain_text")
    check("stem", q.findtext("questiontext/text") or "", item["stem"])
    answers = q.findall("answer")
    check("answers", [a.findtext("text") or "" for a in answers], item["options"])
    check("fractions", [a.get("fraction") for a in answers],
          ["100" if i == item["right"] else "0" for i in range(len(item["options"]))])
    check("single", q.findtext("single"), "true")
    check("shuffleanswers", q.findtext("shuffleanswers"), item["shuffle"])
for p in problems:
    print(p)
sys.exit(1 if problems else 0)
