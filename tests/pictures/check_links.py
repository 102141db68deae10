#!/usr/bin/env python3
"""Every relative link in README.md and docs/*.md names a file that exists and, after a #, a
heading that file has (as GitHub makes anchors of headings).

    check_links.py SOURCE
"""

import os
import re
import sys

LINK = re.compile(r"\[[^\]]*\]\(([^)\s]+)\)|<img\s[^>]*src=\"([^\"]+)\"")


def anchor(heading):
    """GitHub's anchor of a heading: lower case, punctuation but - and _ dropped, spaces to -."""
    text = re.sub(r"`", "", heading.strip()).lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def anchors(path):
    found, seen, fenced = set(), {}, False
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.startswith("```"):
                fenced = not fenced
            m = None if fenced else re.match(r"#{1,6}\s+(.*?)\s*#*\s*$", line)
            if m:
                a = anchor(m.group(1))
                n = seen.get(a, 0)
                seen[a] = n + 1
                found.add(a if n == 0 else f"{a}-{n}")
    return found


def main():
    source = sys.argv[1]
    files = ["README.md"] + sorted(os.path.join("docs", n) for n in os.listdir(
        os.path.join(source, "docs")) if n.endswith(".md"))
    errors, count = [], 0
    for name in files:
        path = os.path.join(source, name)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        for m in LINK.finditer(text):
            target = m.group(1) or m.group(2)
            if re.match(r"[a-z]+:", target):
                continue
            count += 1
            file_part, _, fragment = target.partition("#")
            linked = os.path.normpath(os.path.join(os.path.dirname(path), file_part)) \
                if file_part else path
            if not os.path.exists(linked):
                errors.append(f"{name}: the link {target} names no file")
            elif fragment and linked.endswith(".md") and fragment not in anchors(linked):
                errors.append(f"{name}: the link {target}: {file_part or name} has no heading "
                              f"#{fragment}")
    for e in errors:
        print(e)
    print(f"{count} links, {len(errors)} broken")
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
