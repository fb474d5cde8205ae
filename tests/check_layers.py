#!/usr/bin/env python3
"""Checks the program's structure: each folder includes only itself and the
folders below it (so there is no circle of includes between folders or
files), no folder holds more than a quarter of the code, and only cli/
writes to the console."""
import os
import re
import sys

# Lowest first: a folder may include only itself and those before it.
LAYERS = ["table", "text", "model", "formats", "walk", "forms", "score", "cli"]
CONSOLE = re.compile(r"(^|[^a-z_])(printf|puts|putchar)\s*\(|std::(cout|cerr|clog)|"
                     r"f(printf|puts|write)\s*\([^;]*\b(stdout|stderr)\b")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def code_lines(text):
    """Lines that are neither blank nor only a comment."""
    return sum(1 for line in text.splitlines()
               if line.strip() and not line.strip().startswith("//"))


def main(root):
    problems = []
    files = {}
    for layer in LAYERS:
        for name in sorted(os.listdir(os.path.join(root, layer))):
            if name.endswith((".cpp", ".h", ".inc")):
                path = f"{layer}/{name}"
                with open(os.path.join(root, path), encoding="utf-8") as f:
                    files[path] = f.read()
    # Includes by folder, and a graph of files for circles.
    graph = {}
    for path, text in files.items():
        layer = LAYERS.index(path.split("/")[0])
        graph[path] = []
        for inc in INCLUDE.findall(text):
            target = inc if "/" in inc else f"{path.split('/')[0]}/{inc}"
            top = target.split("/")[0]
            if top in LAYERS and LAYERS.index(top) > layer:
                problems.append(f"{path} includes {inc}, from a folder above it")
            if target in files:
                graph[path].append(target)
    state = {}

    def visit(node, trail):
        state[node] = 1
        for nxt in graph[node]:
            if state.get(nxt) == 1:
                problems.append("circle of includes: " + " -> ".join(trail + [node, nxt]))
            elif nxt not in state:
                visit(nxt, trail + [node])
        state[node] = 2

    for node in graph:
        if node not in state:
            visit(node, [])
    sizes = {layer: 0 for layer in LAYERS}
    for path, text in files.items():
        sizes[path.split("/")[0]] += code_lines(text)
    total = sum(sizes.values())
    for layer, size in sizes.items():
        if size * 4 > total:
            problems.append(f"{layer}/ holds {size} of {total} lines of code, over a quarter")
    for path, text in files.items():
        if path.startswith("cli/"):
            continue
        for number, line in enumerate(text.splitlines(), 1):
            if CONSOLE.search(line) and not line.strip().startswith("//"):
                problems.append(f"{path}:{number} writes to the console outside cli/")
    for p in problems:
        print(p)
    print(", ".join(f"{layer} {sizes[layer]}" for layer in LAYERS) + f" of {total} lines")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else "."))
